// Traps: the depression tree's answers against hand-derived ones on tiny
// maps, and against a plain flood per crest (the rule as VqTraps.h writes
// it, a priority queue and no tree) on seeded random surfaces; the fault
// barriers against testing every step and every blank node; the exact sums
// against a correctly rounded sum.
#include "grid/VqTraps.h"
#include "grid/traps/depressionTree.h"
#include "grid/traps/exactSum.h"
#include "grid/traps/faultBarriers.h"
#include "grid/traps/levelSort.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <queue>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// One of the two forms a blank node takes in these maps; the other is a value of magnitude above
// 99999999, such as 1e30.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Point
{
    double x, y;
};
using Line = std::vector<Point>;

// A grid written as a map: the northernmost row (largest r) first.
struct Map
{
    int columns = 0;
    int rows = 0;
    double xMin = 0, yMin = 0, dx = 1, dy = 1;
    // Stored row by row from the south, so node (c, r) stands at c + r * columns and the index
    // runs eastward first, then northward. Ties between equal levels are settled by this index.
    std::vector<float> values;

    int node(int c, int r) const { return c + r * columns; }
    // The view points into values without copying them, so the map must outlive it and values must
    // not be resized while it is in use.
    VqSurfaceView view() const
    {
        VqSurfaceView v;
        v.values = values.data();
        v.columns = columns;
        v.rows = rows;
        v.xMin = xMin;
        v.yMin = yMin;
        v.dx = dx;
        v.dy = dy;
        return v;
    }
};

// Rows are read north first but stored south first, so r starts at rows - 1 and falls. In
// twoDomes() the third row listed thus becomes r = 2, and its 10 is node (2, 2), index 2 + 2 * 9 =
// 20. The first row sets the column count: there must be at least one row, and all must be equally
// long.
Map mapOf(std::initializer_list<std::initializer_list<float>> northFirst)
{
    Map m;
    m.rows = int(northFirst.size());
    m.columns = int(northFirst.begin()->size());
    m.values.resize(size_t(m.columns) * m.rows);
    int r = m.rows - 1;
    for (const auto& row : northFirst) {
        int c = 0;
        for (float v : row)
            m.values[m.node(c++, r)] = v;
        --r;
    }
    return m;
}

// One polyline per Line, so that segments run between successive points of a line and not from the
// end of one line to the start of the next.
VqPlineList faultsOf(const std::vector<Line>& lines)
{
    VqPlineList list;
    for (const Line& line : lines) {
        VqPline* p = new VqPline;
        for (const Point& q : line)
            p->addTailPt(q.x, q.y, 0.0);
        list.addPline(p);
    }
    return list;
}

// With larger false the traps fill toward smaller values. Closing levels are not turned here:
// callers pass them to spillOf() in the map's own sign.
VqTrapOptions optionsOf(bool larger, bool seal, double distance = 200.0)
{
    VqTrapOptions o;
    o.fillsTowardLargerValues = larger;
    o.faultsSeal = seal;
    o.faultSearchDistance = distance;
    return o;
}

// Python's math.fsum: the sum of doubles correctly rounded.
double correctlyRoundedSum(const std::vector<double>& terms)
{
    // Terms whose exact sum equals that of the inputs so far, ordered by growing magnitude and not
    // overlapping in their bits. Nothing is lost until the final rounding.
    std::vector<double> partials;
    for (double x : terms) {
        size_t i = 0;
        for (size_t j = 0; j < partials.size(); ++j) {
            double y = partials[j];
            // The error formula below is exact only when x is the larger in magnitude, hence the
            // swap.
            if (std::fabs(x) < std::fabs(y))
                std::swap(x, y);
            // hi is the rounded sum and lo exactly what the rounding dropped. For x = 1e16 and y =
            // 1, hi is 1e16 and lo is 1.
            const double hi = x + y;
            const double lo = y - (hi - x);
            // Zero errors are not kept. At most one entry is written for each one read, so i stays
            // at or behind j and no unread partial is overwritten.
            if (lo != 0.0)
                partials[i++] = lo;
            x = hi;
        }
        partials.resize(i);
        partials.push_back(x);
    }
    size_t n = partials.size();
    if (n == 0)
        return 0.0;
    // Adds from the largest partial down and stops at the first sum that is inexact: what remains
    // is too small to matter except when lo is exactly half a unit in the last place.
    double hi = partials[--n], lo = 0.0;
    while (n > 0) {
        const double x = hi, y = partials[--n];
        hi = x + y;
        lo = y - (hi - x);
        if (lo != 0.0)
            break;
    }
    // Settles a tie that rounded to even although smaller partials lie on the same side as lo. For
    // 1e16 + 1 + 1e-16 the loop leaves hi = 1e16 and lo = 1, half the spacing of 2. Doubling lo
    // gives y = 2 and x = 1e16 + 2, and x - hi equals y, which proves the tie, so hi moves up to
    // 1e16 + 2.
    if (n > 0 && ((lo < 0 && partials[n - 1] < 0) || (lo > 0 && partials[n - 1] > 0))) {
        const double y = lo * 2, x = hi + y;
        if (y == x - hi)
            hi = x;
    }
    return hi;
}

// The plain crossing test, in doubles: on the test's maps nothing lies
// within rounding of a fault without lying on it exactly.
bool plainTouch(Point a, Point b, Point p, Point q)
{
    // Sign of the cross product: 1 when w lies left of the way from u to v, -1 when right, 0 when
    // on their line.
    const auto orient = [](Point u, Point v, Point w) {
        const double d = (v.x - u.x) * (w.y - u.y) - (v.y - u.y) * (w.x - u.x);
        return d > 0 ? 1 : d < 0 ? -1 : 0;
    };
    // Asked only together with a zero orientation. For a point already on the line, lying in the
    // box of u and v is the same as lying on the segment.
    const auto inBox = [](Point u, Point v, Point w) {
        return std::min(u.x, v.x) <= w.x && w.x <= std::max(u.x, v.x) && std::min(u.y, v.y) <= w.y
            && w.y <= std::max(u.y, v.y);
    };
    const int o1 = orient(a, b, p), o2 = orient(a, b, q), o3 = orient(p, q, a), o4 = orient(p, q, b);
    // A proper crossing: the ends of each segment lie strictly on opposite sides of the other.
    // Cases with an end on the other's line have a zero product and fall through.
    if (o1 * o2 < 0 && o3 * o4 < 0)
        return true;
    // Touching counts as crossing. For (0, 0)-(2, 0) and (1, 0)-(1, 3), o1 is 0 and (1, 0) lies in
    // the box, so they touch. A segment of zero length has two zero orientations, and the box test
    // then demands that the point itself be met.
    return (o1 == 0 && inBox(a, b, p)) || (o2 == 0 && inBox(a, b, q)) || (o3 == 0 && inBox(p, q, a))
        || (o4 == 0 && inBox(p, q, b));
}

// Distance from p to the nearest point of the segment, not of its line: t is clamped to the ends.
// For p = (5, 0) and the segment (0, 0)-(2, 0), t = 10 / 4 is cut to 1 and the distance is 3. A
// segment of zero length takes t = 0 and so measures to a, without dividing by zero.
double plainDistance(Point p, Point a, Point b)
{
    const double vx = b.x - a.x, vy = b.y - a.y, len2 = vx * vx + vy * vy;
    const double t = len2 > 0 ? std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - (a.x + t * vx), p.y - (a.y + t * vy));
}

// The rule of VqTraps.h, literally: joins and drains by testing every fault
// segment, and a flood per crest that rises level by level.
class Flood
{
public:
    // The spill in the form the tree returns it, plus the node list that trapNodes() must
    // reproduce in the same order.
    struct Result
    {
        VqSpill spill;
        std::vector<int> nodes; // the trap, ascending
    };

    // Works out once, for the whole grid, which steps are joined and which nodes drain; spillOf()
    // then reads only these tables and the values. The map is held by reference and must outlive
    // the flood, while faults and options are not kept.
    Flood(const Map& map, const std::vector<Line>& faults, const VqTrapOptions& options)
        : m_map(map), m_turned(!options.fillsTowardLargerValues)
    {
        const int n = map.columns * map.rows;
        const auto at = [&](int c, int r) { return Point{map.xMin + c * map.dx, map.yMin + r * map.dy}; };
        m_joined.assign(size_t(n), 0);
        m_drains.assign(size_t(n), 0);
        // Marks the blank nodes near a fault. This has to be finished before the next loop, since
        // whether a node drains depends on the marks of its blank neighbours, some of which have a
        // higher index.
        std::vector<char> seals(size_t(n), 0);
        for (int v = 0; v < n; ++v) {
            if (valid(v) || !options.faultsSeal)
                continue;
            for (const Line& line : faults)
                for (size_t i = 1; i < line.size(); ++i)
                    if (plainDistance(at(v % map.columns, v / map.columns), line[i - 1], line[i])
                        <= options.faultSearchDistance)
                        seals[size_t(v)] = 1;
        }
        for (int v = 0; v < n; ++v) {
            if (!valid(v))
                continue;
            const int c = v % map.columns, r = v / map.columns;
            // A border node drains whatever its neighbours are, so on a map of one row or one
            // column every valid node does.
            if (c == 0 || r == 0 || c == map.columns - 1 || r == map.rows - 1)
                m_drains[size_t(v)] = 1;
            // Direction k is both the index into the neighbour tables and the bit in m_joined, the
            // same numbering as the mask of FaultBarriers::blockedDirections().
            for (int k = 0; k < 8; ++k) {
                const int cc = c + vq::detail::kNeighbourColumn[k], rr = r + vq::detail::kNeighbourRow[k];
                if (cc < 0 || rr < 0 || cc >= map.columns || rr >= map.rows)
                    continue;
                const int m = map.node(cc, rr);
                // A blank neighbour is not joined in any case, so floods cannot run over holes. It
                // makes v drain unless it seals, and this is decided by the blank node's distance
                // to the faults alone, not by a fault crossing the step.
                if (!valid(m)) {
                    if (!seals[size_t(m)])
                        m_drains[size_t(v)] = 1;
                    continue;
                }
                // The loop condition stops at the first touching segment; without it a later
                // segment that does not touch would overwrite the answer with false.
                bool blocked = false;
                if (options.faultsSeal)
                    for (const Line& line : faults)
                        for (size_t i = 1; i < line.size() && !blocked; ++i)
                            blocked = plainTouch(at(c, r), at(cc, rr), line[i - 1], line[i]);
                if (!blocked)
                    m_joined[size_t(v)] |= uint8_t(1 << k);
            }
        }
    }

    // A NaN fails the comparison and so counts as blank. The float 99999992 still passes and 1e8
    // does not; the test is made in double because 99999999 has no exact float.
    bool valid(int v) const { return std::fabs(double(m_map.values[size_t(v)])) <= 99999999.0; }
    // The value with its sign chosen so that the flood rises in f in both fill directions and a
    // crest is a least node. Levels inside this class are in f; spillOf() turns them back on the
    // way out.
    float f(int v) const { return m_turned ? -m_map.values[size_t(v)] : m_map.values[size_t(v)]; }
    // A strict total order of the nodes, level first and index second. It makes the outlet, the
    // receiving crest and the order of the frontier unique even on flats.
    bool before(int a, int b) const { return f(a) < f(b) || (f(a) == f(b) && a < b); }
    bool drains(int v) const { return m_drains[size_t(v)]; }

    // Calls fn for the neighbours joined to v. No bounds test is needed: the constructor sets a
    // bit only for a neighbour that lies on the grid and is valid.
    template <class Fn>
    void joined(int v, Fn&& fn) const
    {
        const int c = v % m_map.columns, r = v / m_map.columns;
        for (int k = 0; k < 8; ++k)
            if (m_joined[size_t(v)] >> k & 1)
                fn(m_map.node(c + vq::detail::kNeighbourColumn[k], r + vq::detail::kNeighbourRow[k]));
    }

    // Nodes joined to the seeds through nodes not flooded (when `flooded` is
    // given) that `takes`.
    template <class Takes>
    std::vector<int> spread(const std::vector<int>& seeds, const std::vector<char>* flooded,
                            Takes&& takes) const
    {
        // A new stamp makes the marks of earlier calls stale without clearing the array; the first
        // call uses 1, as the array starts at 0. The marks are shared by the whole object, so two
        // spreads must not run at the same time, nor one from within the callback of another.
        ++m_stamp;
        m_seen.resize(m_joined.size(), 0);
        const auto fresh = [&](int v) {
            return m_seen[size_t(v)] != m_stamp && !(flooded && (*flooded)[size_t(v)]);
        };
        std::vector<int> out;
        // Seeds are taken without asking takes(), and a seed listed twice enters once, which the
        // frontier's duplicates rely on.
        for (int s : seeds)
            if (fresh(s)) {
                m_seen[size_t(s)] = m_stamp;
                out.push_back(s);
            }
        // out is both the result and the queue. It grows while it is walked, so the loop goes by
        // index and reads the size anew each time; iterators would be invalidated by push_back.
        for (size_t i = 0; i < out.size(); ++i)
            joined(out[i], [&](int m) {
                if (fresh(m) && takes(f(m))) {
                    m_seen[size_t(m)] = m_stamp;
                    out.push_back(m);
                }
            });
        return out;
    }

    // Raises the flood from s one level at a time. Below the closing level it swallows whatever it
    // reaches and stops only where something drains; from the closing level on, each flat is first
    // tested for a way out, by draining or down into another basin. A crest outside the grid or
    // blank gives the default spill and no nodes.
    Result spillOf(int s, double closingLevel) const
    {
        Result out;
        const int n = m_map.columns * m_map.rows;
        if (s < 0 || s >= n || !valid(s))
            return out;
        // Brought into f like the values, so that the comparison with the flood's level holds in
        // both fill directions.
        const double closing = m_turned ? -closingLevel : closingLevel;
        std::vector<char> flooded(size_t(n), 0);
        std::vector<int> trap;
        // The arguments are swapped because a priority_queue hands out its greatest element; this
        // way the top is the first node in the order of before().
        const auto cmp = [&](int a, int b) { return before(b, a); };
        std::priority_queue<int, std::vector<int>, decltype(cmp)> frontier(cmp);
        frontier.push(s);
        // Builds the answer from a level in f. The volume is the sum of level - f(v); the two
        // parts go in as separate terms, so that no difference is rounded before the one rounding
        // at the end. Level, and only level, is turned back to the map's sign, since depth is the
        // same either way.
        const auto finish = [&](VqSpill::Kind kind, float level, int node, int receiving,
                                bool inside, std::vector<int> nodes) {
            std::vector<double> terms;
            for (int v : nodes) {
                terms.push_back(double(level));
                terms.push_back(-double(f(v)));
            }
            std::sort(nodes.begin(), nodes.end());
            out.spill.kind = kind;
            out.spill.level = m_turned ? -level : level;
            out.spill.node = node;
            out.spill.receivingCrest = receiving;
            out.spill.drainsInsideClosure = inside;
            out.spill.nodeCount = int64_t(nodes.size());
            out.spill.area = double(nodes.size()) * m_map.dx * m_map.dy;
            out.spill.volume = correctlyRoundedSum(terms) * m_map.dx * m_map.dy;
            out.nodes = std::move(nodes);
            return out;
        };
        float last = 0;
        for (;;) {
            // A node is pushed once for each flooded neighbour, and a spread may have flooded it
            // since, so stale entries are dropped here.
            while (!frontier.empty() && flooded[size_t(frontier.top())])
                frontier.pop();
            // Nothing is left to flood and nothing drained: the fault block is full to its highest
            // node. In the ring case of FaultsAndBlankNodes that is 46, with nine nodes whose
            // values sum to 287, giving 9 * 46 - 287 = 127.
            if (frontier.empty())
                return finish(VqSpill::Sealed, last, -1, -1, false, trap);
            const float level = f(frontier.top());
            // Levels rise strictly because a round below the closing level takes in everything
            // joined at or under its level, and a later round ends the flood as soon as something
            // lower is joined. What stays on the frontier is therefore higher.
            EXPECT_TRUE(trap.empty() || level > last) << "the flood's levels rise";
            last = level;
            std::vector<int> seeds;
            // Takes the whole level off the frontier at once, so equal nodes that are not joined
            // to each other are judged together, as with the two rim nodes at 60 in TiesAndFlats.
            while (!frontier.empty() && f(frontier.top()) == level) {
                seeds.push_back(frontier.top());
                frontier.pop();
            }
            // Strictly below: a level equal to the closing level is already tested for spilling.
            const bool below = double(level) < closing;
            // Inside the closure the flood runs over a saddle and down into the basins behind it,
            // hence <=. Outside it takes just the flat at this level, so that a lower neighbour
            // remains to be found as a spill.
            const std::vector<int> taken = below
                ? spread(seeds, &flooded, [&](float fm) { return fm <= level; })
                : spread(seeds, &flooded, [&](float fm) { return fm == level; });
            if (below) {
                for (int v : taken) {
                    flooded[size_t(v)] = 1;
                    trap.push_back(v);
                }
                // The least draining node among those just taken, which can lie lower than the
                // level. For A in twoDomes() with closure 61, the round at 60 crosses the saddle
                // and takes in (8, 2) at 58: the outlet is (8, 2) but the level stays 60.
                int outlet = -1;
                for (int v : taken)
                    if (drains(v) && (outlet < 0 || before(v, outlet)))
                        outlet = v;
                if (outlet >= 0)
                    return finish(VqSpill::OffMap, level, outlet, -1, true, trap);
            } else {
                // Index order decides which node of the flat is the spill point, while the trap
                // counts the whole flat whichever node that is.
                std::vector<int> flat = taken;
                std::sort(flat.begin(), flat.end());
                std::vector<int> withFlat = trap;
                withFlat.insert(withFlat.end(), flat.begin(), flat.end());
                for (int p : flat) {
                    // Tested before the way down, so a node that both drains and joins another
                    // basin spills off the map.
                    if (drains(p))
                        return finish(VqSpill::OffMap, level, p, -1, false, withFlat);
                    // The least lower neighbour settles which basin receives when the node joins
                    // more than one.
                    int down = -1;
                    joined(p, [&](int m) {
                        if (f(m) < level && !flooded[size_t(m)] && (down < 0 || before(m, down)))
                            down = m;
                    });
                    if (down >= 0) {
                        // Passing no flooded array is enough: anything below this level that is
                        // joined to the trap has been flooded already, so a basin entered from an
                        // unflooded node cannot reach back into it.
                        const std::vector<int> basin =
                            spread({down}, nullptr, [&](float fm) { return fm < level; });
                        const int crest = *std::min_element(basin.begin(), basin.end(),
                                                            [&](int a, int b) { return before(a, b); });
                        return finish(VqSpill::IntoTrap, level, p, crest, false, withFlat);
                    }
                }
                // No way out at this level, so the flat joins the trap and the flood rises
                // further.
                for (int v : flat) {
                    flooded[size_t(v)] = 1;
                    trap.push_back(v);
                }
            }
            for (int v : taken)
                joined(v, [&](int m) {
                    if (!flooded[size_t(m)])
                        frontier.push(m);
                });
        }
    }

private:
    const Map& m_map;
    bool m_turned;
    // Bit k set: the step in direction k leads to a valid node and touches no sealing fault.
    std::vector<uint8_t> m_joined;
    std::vector<uint8_t> m_drains;
    // The stamp of the last spread that took each node; mutable because spreading is scratch work
    // within const queries.
    mutable std::vector<int> m_seen;
    mutable int m_stamp = 0;
};

// The table is indexed by the kind's number, so its order must follow VqSpill::Kind.
std::string describe(const VqSpill& s)
{
    static const char* kinds[] = {"IntoTrap", "OffMap", "Sealed"};
    return std::string(kinds[s.kind]) + " level " + std::to_string(s.level) + " node "
        + std::to_string(s.node) + " receiving " + std::to_string(s.receivingCrest) + " inside "
        + std::to_string(s.drainsInsideClosure) + " count " + std::to_string(s.nodeCount)
        + " volume " + std::to_string(s.volume);
}

// Compares exactly, floating-point fields included. This is fair because both sides round the
// volume once, from an exact sum, and form the products with dx and dy in the same order.
void expectSame(const VqSpill& got, const VqSpill& want, const std::string& where)
{
    EXPECT_EQ(got.kind, want.kind) << where << "\n got  " << describe(got) << "\n want " << describe(want);
    EXPECT_EQ(got.level, want.level) << where;
    EXPECT_EQ(got.node, want.node) << where;
    EXPECT_EQ(got.receivingCrest, want.receivingCrest) << where;
    EXPECT_EQ(got.drainsInsideClosure, want.drainsInsideClosure) << where;
    EXPECT_EQ(got.nodeCount, want.nodeCount) << where;
    EXPECT_EQ(got.area, want.area) << where;
    EXPECT_EQ(got.volume, want.volume) << where;
}

// A hand-derived answer: the spill point and receiving crest as (c, r).
struct Expected
{
    // Level and volume are written in the map's own units for cells of 1 by 1; expectSpill()
    // applies dx and dy. When c or crestC is negative, the row beside it is ignored.
    VqSpill::Kind kind;
    float level;
    int c, r;           // spill point; c < 0: none
    int crestC, crestR; // receiving crest; crestC < 0: none
    bool inside;
    int64_t count;
    double volume;
};

// Turns the (c, r) pairs into node indices and fills a complete VqSpill, so that hand-written
// answers pass through the same comparison as the flood's.
void expectSpill(const Map& map, const VqSpill& got, const Expected& want, const std::string& where)
{
    VqSpill w;
    w.kind = want.kind;
    w.level = want.level;
    w.node = want.c < 0 ? -1 : map.node(want.c, want.r);
    w.receivingCrest = want.crestC < 0 ? -1 : map.node(want.crestC, want.crestR);
    w.drainsInsideClosure = want.inside;
    w.nodeCount = want.count;
    w.area = double(want.count) * map.dx * map.dy;
    w.volume = want.volume * map.dx * map.dy;
    expectSame(got, w, where);
}

// Two domes, A (crest (2, 2) at 10) and B (crest (6, 2) at 0), joined by a
// saddle at (4, 3) at 60; B's rim is lowest at the map's edge, (8, 2) at 58.
Map twoDomes()
{
    return mapOf({
        {90, 91, 92, 93, 94, 95, 96, 97, 98},
        {89, 50, 41, 52, 60, 53, 31, 54, 99},
        {88, 42, 10, 43, 61, 32, 0, 33, 58},
        {87, 51, 44, 55, 62, 56, 34, 57, 81},
        {86, 85, 84, 83, 82, 79, 78, 77, 76},
    });
}

// A dome at (3, 2) whose rim is lowest eastward, through (5, 2) at 21 to the
// edge at (6, 2) at 22, and next lowest westward, through (1, 2) at 25 to
// the edge at (0, 2) at 30.
Map channelledDome()
{
    return mapOf({
        {90, 91, 92, 93, 94, 95, 96},
        {89, 50, 41, 42, 43, 51, 97},
        {30, 25, 12, 1, 13, 21, 22},
        {88, 52, 44, 45, 46, 53, 98},
        {87, 86, 85, 84, 83, 82, 81},
    });
}

// Domes A (2, 2) at 10 and B (4, 2) at 0 between which the ridge is lowest
// at (3, 4), at 60; the blank node (3, 5) beside it (or a value, 74).
Map ridgeSaddle(bool blankBesideSaddle)
{
    // 74 is higher than the saddle, so without the hole this node takes no part in the spill at
    // 60.
    const float beside = blankBesideSaddle ? kNaN : 74.0f;
    return mapOf({
        {90, 91, 92, 93, 94, 95, 96},
        {89, 71, 72, beside, 73, 74, 97},
        {88, 70, 75, 60, 76, 77, 98},
        {87, 50, 41, 78, 42, 51, 99},
        {86, 40, 10, 79, 0, 43, 80},
        {85, 52, 44, 81, 45, 53, 82},
        {84, 83, 68, 67, 66, 65, 64},
    });
}

} // namespace

TEST(Traps, TwoDomesJoinedBySaddle)
{
    const Map map = twoDomes();
    const VqTrapTree tree(map.view(), VqPlineList(), VqTrapOptions());
    const int a = map.node(2, 2), b = map.node(6, 2);
    struct Case
    {
        const char* name;
        int crest;
        double closing;
        Expected want;
    };
    // The volumes are count * level less the sum of the values. A's nine nodes sum to 388, and
    // with the saddle that is 10 * 60 - 448 = 152. B's nine sum to 350, and with the edge node 10
    // * 58 - 408 = 172. Both domes together give 20 * 60 - 856 = 344.
    const Case cases[] = {
        // The smaller dome spills into the larger one over the saddle.
        {"A, closure at 56", a, 56, {VqSpill::IntoTrap, 60, 4, 3, 6, 2, false, 10, 152}},
        {"A, closure at its crest", a, 10, {VqSpill::IntoTrap, 60, 4, 3, 6, 2, false, 10, 152}},
        {"A, closure at the saddle", a, 60, {VqSpill::IntoTrap, 60, 4, 3, 6, 2, false, 10, 152}},
        // The larger one spills off the map at the lowest node of its rim.
        {"B, closure at 50", b, 50, {VqSpill::OffMap, 58, 8, 2, -1, 0, false, 10, 172}},
        // A closure drawn above the saddle holds B's edge node: it drains
        // inside, at the saddle, through B.
        {"A, closure above the saddle", a, 61, {VqSpill::OffMap, 60, 8, 2, -1, 0, true, 20, 344}},
        {"B, closure above its edge", b, 59, {VqSpill::OffMap, 58, 8, 2, -1, 0, true, 10, 172}},
    };
    for (const Case& t : cases) {
        const VqSpill spill = tree.spillOf(t.crest, t.closing);
        expectSpill(map, spill, t.want, t.name);
        EXPECT_EQ(int64_t(tree.trapNodes(t.crest, spill).size()), spill.nodeCount) << t.name;
    }
}

TEST(Traps, FaultsAndBlankNodes)
{
    // Faults: a line cutting off the eastern channel, and a ring around the
    // crest's 3 x 3 nodes.
    const Line eastCut = {{4.5, -1}, {4.5, 6}};
    // Runs half a step outside the nodes, so it cuts the steps without passing through a node; the
    // first point is repeated to close it.
    const Line ring = {{1.5, 0.5}, {4.5, 0.5}, {4.5, 3.5}, {1.5, 3.5}, {1.5, 0.5}};
    // A short fault through the node (1, 2).
    const Line throughWest = {{1, 1.5}, {1, 2.5}};
    struct Case
    {
        const char* name;
        float west; // the value at (1, 2)
        std::vector<Line> faults;
        bool seal;
        double closing;
        Expected want;
    };
    // Worked volumes: eastward the trap holds 1, 12, 13, 21 and 22, so 5 * 22 - 69 = 41. Westward
    // it holds 1, 12, 13, 25 and 30, so 5 * 30 - 81 = 69. Beside the hole it ends at the 12, so 2
    // * 12 - 13 = 11.
    const Case cases[] = {
        {"no fault: east", 25, {}, true, 5, {VqSpill::OffMap, 22, 6, 2, -1, 0, false, 5, 41}},
        {"sealing fault: west", 25, {eastCut}, true, 5, {VqSpill::OffMap, 30, 0, 2, -1, 0, false, 5, 69}},
        {"fault not sealing: east", 25, {eastCut}, false, 5, {VqSpill::OffMap, 22, 6, 2, -1, 0, false, 5, 41}},
        {"fault block: sealed", 25, {ring}, true, 5, {VqSpill::Sealed, 46, -1, 0, -1, 0, false, 9, 127}},
        {"fault block not sealing", 25, {ring}, false, 5, {VqSpill::OffMap, 22, 6, 2, -1, 0, false, 5, 41}},
        // A blank node away from faults drains the dome beside it.
        {"hole", kNaN, {}, true, 5, {VqSpill::OffMap, 12, 2, 2, -1, 0, false, 2, 11}},
        {"hole inside the closure", kNaN, {}, true, 14, {VqSpill::OffMap, 12, 2, 2, -1, 0, true, 2, 11}},
        {"null value hole", 1e30f, {}, true, 5, {VqSpill::OffMap, 12, 2, 2, -1, 0, false, 2, 11}},
        {"beyond -99999999", -1e8f, {}, true, 5, {VqSpill::OffMap, 12, 2, 2, -1, 0, false, 2, 11}},
        // On a fault's trace the blank node seals.
        {"hole on a fault", kNaN, {throughWest}, true, 5, {VqSpill::OffMap, 22, 6, 2, -1, 0, false, 5, 41}},
        {"hole on a fault not sealing", kNaN, {throughWest}, false, 5, {VqSpill::OffMap, 12, 2, 2, -1, 0, false, 2, 11}},
    };
    for (const Case& t : cases) {
        Map map = channelledDome();
        map.values[size_t(map.node(1, 2))] = t.west;
        const VqPlineList faults = faultsOf(t.faults);
        // A search distance of 0.3 is less than half a step, so the blank node seals in the case
        // where the fault runs through it and not because some fault passes nearby.
        const VqTrapTree tree(map.view(), faults, optionsOf(true, t.seal, 0.3));
        const VqSpill spill = tree.spillOf(map.node(3, 2), t.closing);
        expectSpill(map, spill, t.want, t.name);
        EXPECT_EQ(int64_t(tree.trapNodes(map.node(3, 2), spill).size()), spill.nodeCount) << t.name;
    }
}

TEST(Traps, TiesAndFlats)
{
    // A flat ring of 60 around a 70 between domes A (2, 2) at 10 and B
    // (6, 2) at 0: each takes in the whole flat, whose lowest-index node
    // joining the other basin is the spill point.
    const Map flat = mapOf({
        {90, 91, 92, 93, 94, 95, 96, 97, 98},
        {89, 50, 41, 60, 60, 60, 31, 54, 99},
        {88, 42, 10, 60, 70, 60, 0, 33, 65},
        {87, 51, 44, 60, 60, 60, 34, 57, 81},
        {86, 85, 84, 83, 82, 79, 78, 77, 76},
    });
    // Two rim nodes at 60, both on the map's edge, not joined to each other.
    const Map twoEdges = mapOf({
        {90, 91, 60, 92, 93},
        {89, 14, 15, 16, 94},
        {88, 13, 0, 17, 95},
        {87, 12, 11, 10, 96},
        {86, 85, 60, 97, 98},
    });
    struct Case
    {
        const char* name;
        const Map* map;
        int crestC, crestR;
        double closing;
        Expected want;
    };
    // From A the trap has six nodes below 60, summing to 238, and the eight of the ring: 14 * 60 -
    // 718 = 122. Nodes (5, 1), (5, 2) and (5, 3) of the ring join B, and (5, 1) has the lowest
    // index. From B it is (3, 1) by the same rule.
    const Case cases[] = {
        {"flat saddle from A", &flat, 2, 2, 45, {VqSpill::IntoTrap, 60, 5, 1, 6, 2, false, 14, 122}},
        {"flat saddle from B", &flat, 6, 2, 45, {VqSpill::IntoTrap, 60, 3, 1, 2, 2, false, 14, 151}},
        // Both edge nodes are taken in; the lower index drains it.
        {"equal rim nodes", &twoEdges, 2, 2, 5, {VqSpill::OffMap, 60, 2, 0, -1, 0, false, 11, 432}},
        // The closing level at or below the crest: the flood's first level
        // is tested at once; nothing lower joins a crest, so it rises alike.
        {"closure below the crest", &twoEdges, 2, 2, -1, {VqSpill::OffMap, 60, 2, 0, -1, 0, false, 11, 432}},
    };
    for (const Case& t : cases) {
        const VqTrapTree tree(t.map->view(), VqPlineList(), VqTrapOptions());
        const int crest = t.map->node(t.crestC, t.crestR);
        const VqSpill spill = tree.spillOf(crest, t.closing);
        expectSpill(*t.map, spill, t.want, t.name);
        EXPECT_EQ(int64_t(tree.trapNodes(crest, spill).size()), spill.nodeCount) << t.name;
    }

    // A node on a flank, given as a crest with the closing level below it,
    // spills at once where it stands, down into the basin below it.
    const Map& map = twoEdges;
    // At 13 the closing level 12 is already passed, so the flat is this one node. Its least
    // neighbour is the 0 at (2, 2), whose basin below 13 has that node as its crest; one node at
    // its own level holds no volume.
    const VqTrapTree tree(map.view(), VqPlineList(), VqTrapOptions());
    expectSpill(map, tree.spillOf(map.node(1, 2), 12),
                {VqSpill::IntoTrap, 13, 1, 2, 2, 2, false, 1, 0}, "flank node");
}

TEST(Traps, DrainingWinsAtTheSameNode)
{
    struct Case
    {
        const char* name;
        bool blank;
        int crestC, crestR;
        Expected want;
    };
    // The blank node at (3, 5) changes only the kind and the receiving crest. A's six nodes sum to
    // 237, and with the saddle 7 * 60 - 297 = 123 in both cases; B's sum to 234, which gives 126.
    const Case cases[] = {
        {"A, saddle beside a hole", true, 2, 2, {VqSpill::OffMap, 60, 3, 4, -1, 0, false, 7, 123}},
        {"B, saddle beside a hole", true, 4, 2, {VqSpill::OffMap, 60, 3, 4, -1, 0, false, 7, 126}},
        {"A, saddle", false, 2, 2, {VqSpill::IntoTrap, 60, 3, 4, 4, 2, false, 7, 123}},
        {"B, saddle", false, 4, 2, {VqSpill::IntoTrap, 60, 3, 4, 2, 2, false, 7, 126}},
    };
    for (const Case& t : cases) {
        const Map map = ridgeSaddle(t.blank);
        const VqTrapTree tree(map.view(), VqPlineList(), VqTrapOptions());
        expectSpill(map, tree.spillOf(map.node(t.crestC, t.crestR), 56), t.want, t.name);
    }
}

TEST(Traps, NestedClosuresShareTheOuterTrap)
{
    const Map map = ridgeSaddle(false);
    const VqTrapTree tree(map.view(), VqPlineList(), VqTrapOptions());
    const int a = map.node(2, 2), b = map.node(4, 2);
    // The outer closure at 62 holds both crests; it spills off the map at
    // (6, 0) at 64, whichever crest it is asked from.
    const Expected outer{VqSpill::OffMap, 64, 6, 0, -1, 0, false, 14, 301};
    // The saddle at 60 lies below 62, so the flood from either crest runs over it and fills both
    // basins. The next way out, 64, lies above the closure: 14 * 64 - 595 = 301.
    const VqSpill fromA = tree.spillOf(a, 62), fromB = tree.spillOf(b, 62);
    expectSpill(map, fromA, outer, "from A");
    expectSame(fromB, fromA, "from B");
    const std::vector<int> nodes = tree.trapNodes(a, fromA);
    EXPECT_EQ(nodes, tree.trapNodes(b, fromB));
    EXPECT_TRUE(std::binary_search(nodes.begin(), nodes.end(), a));
    EXPECT_TRUE(std::binary_search(nodes.begin(), nodes.end(), b));
    EXPECT_TRUE(std::binary_search(nodes.begin(), nodes.end(), map.node(3, 4))) << "the saddle";
    // The inner closures spill into each other.
    EXPECT_EQ(tree.spillOf(a, 56).receivingCrest, b);
    EXPECT_EQ(tree.spillOf(b, 56).receivingCrest, a);
}

TEST(Traps, SurfaceTurnedOver)
{
    // The map negated, traps filling toward smaller values: the same traps,
    // levels negated.
    const Map map = twoDomes();
    Map negated = map;
    for (float& v : negated.values)
        v = -v;
    const VqTrapTree tree(map.view(), VqPlineList(), VqTrapOptions());
    const VqTrapTree turned(negated.view(), VqPlineList(), optionsOf(false, true));
    // The crests include the saddle, which is no least node, and the closing levels lie below,
    // between, at and above the spill levels, so both rules of the flood are met in the turned
    // form.
    for (int crest : {map.node(2, 2), map.node(6, 2), map.node(4, 3)})
        for (double closing : {5.0, 56.0, 60.0, 61.0, 100.0}) {
            // Only the level changes sign. Node, crest, count, area and volume must stay equal,
            // since index order still breaks the ties the same way.
            VqSpill want = tree.spillOf(crest, closing);
            want.level = -want.level;
            expectSame(turned.spillOf(crest, -closing), want,
                       "crest " + std::to_string(crest) + " closing " + std::to_string(closing));
        }
}

TEST(Traps, PathToCrest)
{
    const Map map = twoDomes();
    const VqTrapTree tree(map.view(), VqPlineList(), VqTrapOptions());
    // From the saddle: the steepest drop is the diagonal to 32 (28 over
    // √2), then down to B's crest.
    EXPECT_EQ(tree.pathToCrest(map.node(4, 3)),
              (std::vector<int>{map.node(4, 3), map.node(5, 2), map.node(6, 2)}));
    // A crest is its own path, whereas an index outside the grid gives an empty one.
    EXPECT_EQ(tree.pathToCrest(map.node(2, 2)), std::vector<int>{map.node(2, 2)});
    EXPECT_TRUE(tree.pathToCrest(-1).empty());
    // A fault between the saddle and B turns the way toward A.
    const VqPlineList faults = faultsOf({{{4.5, 1.5}, {4.5, 3.5}}});
    const VqTrapTree faulted(map.view(), faults, VqTrapOptions());
    // The fault at x = 4.5 cuts the steps to (5, 2) and (5, 3). The steepest step left is the 12.0
    // down to the 43 at (3, 2).
    EXPECT_EQ(faulted.pathToCrest(map.node(4, 3)),
              (std::vector<int>{map.node(4, 3), map.node(3, 2), map.node(2, 2)}));
}

TEST(Traps, BadInput)
{
    // The default spill is the answer expected wherever there is nothing to flood.
    const VqSpill none;
    struct Case
    {
        const char* name;
        VqSurfaceView view;
    };
    float one = 1.0f;
    VqSurfaceView noValues;
    noValues.columns = noValues.rows = 3;
    VqSurfaceView noColumns;
    noColumns.values = &one;
    noColumns.rows = 1;
    // 70000 * 70000 is 4.9e9 nodes, more than an int can number, while the pointer leads to a
    // single float: the tree has to refuse the size before it reads a value.
    VqSurfaceView tooMany;
    tooMany.values = &one;
    tooMany.columns = tooMany.rows = 70000;
    VqSurfaceView flatSpacing;
    flatSpacing.values = &one;
    flatSpacing.columns = flatSpacing.rows = 1;
    flatSpacing.dx = 0;
    const Case cases[] = {{"no values", noValues},
                          {"no columns", noColumns},
                          {"more than 2^31 - 1 nodes", tooMany},
                          {"zero spacing", flatSpacing}};
    for (const Case& t : cases) {
        const VqTrapTree tree(t.view, VqPlineList(), VqTrapOptions());
        expectSame(tree.spillOf(0, 5), none, t.name);
        EXPECT_TRUE(tree.trapNodes(0, none).empty()) << t.name;
        EXPECT_TRUE(tree.pathToCrest(0).empty()) << t.name;
    }

    // All blank: no crest is valid.
    Map blank = mapOf({{kNaN, 1e30f}, {kNaN, -2e8f}});
    const VqTrapTree blankTree(blank.view(), faultsOf({{{0, 0}, {1, 1}}}), VqTrapOptions());
    // The grid has four nodes, so -1 and 4 test both ends of the index range while 0 and 3 are
    // blank nodes within it.
    for (int crest : {-1, 0, 3, 4})
        expectSame(blankTree.spillOf(crest, 5), none, "all blank, crest " + std::to_string(crest));

    // One row: every node lies on the border and drains, so every trap
    // spills off the map at its crest; the least value 99999992 is no blank.
    const Map row = mapOf({{5, 3, 99999992.0f, 1, 2}});
    const VqTrapTree rowTree(row.view(), VqPlineList(), VqTrapOptions());
    expectSpill(row, rowTree.spillOf(3, 10), {VqSpill::OffMap, 1, 3, 0, -1, 0, true, 1, 0}, "row, closure above");
    expectSpill(row, rowTree.spillOf(3, 0), {VqSpill::OffMap, 1, 3, 0, -1, 0, false, 1, 0}, "row, closure below");
    // From its highest node the flood takes in the whole row at once; the
    // least draining node of it is the spill point.
    expectSpill(row, rowTree.spillOf(2, 1e9), {VqSpill::OffMap, 99999992.0f, 3, 0, -1, 0, true, 5, 99999992.0 * 4 - 11},
                "row, the highest node");
    expectSame(rowTree.spillOf(5, 10), none, "beyond the row");
    // One column, turned over: the same.
    Map column;
    column.columns = 1;
    column.rows = 4;
    // Turned over, the 9 at (0, 3) is the crest. It lies on the border and so drains at its own
    // level with no volume, inside the closure because 9 is beyond 0 in the fill direction.
    column.values = {2, 7, 4, 9};
    const VqTrapTree columnTree(column.view(), VqPlineList(), optionsOf(false, true));
    expectSpill(column, columnTree.spillOf(3, 0), {VqSpill::OffMap, 9, 0, 3, -1, 0, true, 1, 0}, "column");
}

namespace {

// A smooth random surface: bumps and troughs of several widths, a ripple,
// optionally rounded to whole units (flats and ties everywhere), with blank
// holes and fault lines, some crossing the holes.
struct RandomMap
{
    Map map;
    std::vector<Line> faults;
};

enum class Levels
{
    Smooth,   // floats of a smooth field: few equal levels
    Rounded,  // whole even units: flats and ties everywhere
    TiedApart // even units plus a ninth of the node's place in its 3 x 3
              // block: many equal levels, never at two neighbours
};

// The seed fixes everything, so a failure can be repeated from the seed and the kind of levels in
// its message. The draws come from one generator in sequence: adding or moving one changes the
// surface or the faults after it.
RandomMap randomMap(unsigned seed, Levels levels)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    RandomMap out;
    Map& m = out.map;
    m.columns = 22 + int(seed % 7);
    m.rows = 17 + int(seed % 5);
    m.xMin = 1000.0 + 0.37 * seed;
    m.yMin = -500.0;
    m.dx = 25.0;
    // Even seeds have cells that are not square, which tells dx from dy in areas, distances and
    // slopes.
    m.dy = seed % 2 ? 25.0 : 31.0;
    m.values.resize(size_t(m.columns) * m.rows);
    struct Bump
    {
        double c, r, width, height;
    };
    std::vector<Bump> bumps;
    // Centre anywhere on the grid, width 1.5 to 6.5 nodes, height -40 to 40, so the field has
    // bumps as well as troughs.
    for (int i = 0; i < 9; ++i)
        bumps.push_back({unit(rng) * m.columns, unit(rng) * m.rows, 1.5 + 5 * unit(rng),
                         (unit(rng) - 0.5) * 80});
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.columns; ++c) {
            double v = 1000 + 3 * std::sin(0.9 * c + 0.4 * seed) * std::cos(1.1 * r);
            for (const Bump& b : bumps)
                v += b.height * std::exp(-((c - b.c) * (c - b.c) + (r - b.r) * (r - b.r)) / (b.width * b.width));
            // TiedApart adds (c % 3 + 3 * (r % 3)) / 16, at most 0.5. Node (4, 5) gets (1 + 6) /
            // 16 = 0.4375. Nodes one step apart differ in this part, and since even units differ
            // by 0 or at least 2, it cannot make up the difference; nodes three apart can still
            // tie.
            const double even = std::round(v / 2) * 2;
            m.values[size_t(m.node(c, r))] = levels == Levels::Smooth ? float(v)
                : levels == Levels::Rounded                           ? float(even)
                                                                      : float(even + (c % 3 + 3 * (r % 3)) / 16.0);
        }
    const auto worldAt = [&](double c, double r) { return Point{m.xMin + c * m.dx, m.yMin + r * m.dy}; };
    // Holes: discs of blank nodes.
    for (int i = 0; i < 3; ++i) {
        // The radius runs from 0.8 to 2.3 nodes, so a hole can cover several nodes or, near the
        // border, lie partly off the grid. The first is written as NaN and the others as 1e30, to
        // use both forms of blank.
        const double hc = unit(rng) * m.columns, hr = unit(rng) * m.rows, radius = 0.8 + 1.5 * unit(rng);
        for (int r = 0; r < m.rows; ++r)
            for (int c = 0; c < m.columns; ++c)
                if (std::hypot(c - hc, r - hr) <= radius)
                    m.values[size_t(m.node(c, r))] = i == 0 ? kNaN : 1e30f;
        // The first two holes carry a fault across them.
        if (i < 2)
            out.faults.push_back({worldAt(hc - 3 * unit(rng), hr - 2), worldAt(hc + 0.1, hr + 0.2),
                                  worldAt(hc + 3 * unit(rng), hr + 2.5)});
    }
    // A long fault across the map.
    out.faults.push_back({worldAt(-2, unit(rng) * m.rows), worldAt(m.columns * 0.5, unit(rng) * m.rows),
                          worldAt(m.columns + 2, unit(rng) * m.rows)});
    // A fault block: a closed fault line around a piece of the map.
    const double bc = 4 + unit(rng) * (m.columns - 8), br = 4 + unit(rng) * (m.rows - 8);
    Line block;
    // Seven points at six angles: i = 6 returns to angle 0, but its radius is drawn anew.
    for (int i = 0; i <= 6; ++i) {
        const double a = 2 * 3.141592653589793 * (i % 6) / 6, radius = 2.5 + 1.5 * unit(rng);
        block.push_back(worldAt(bc + radius * std::cos(a), br + radius * std::sin(a)));
    }
    // Puts the last point exactly on the first. Without it the two differ in radius and the ring
    // stays open.
    block.back() = block.front();
    out.faults.push_back(block);
    return out;
}

} // namespace

TEST(Traps, TreeAgreesWithTheFloodOnRandomSurfaces)
{
    // kinds is counted by the number of VqSpill::Kind; these totals check at the end that the
    // random cases are not all of one sort.
    int compared = 0, kinds[3] = {0, 0, 0}, inside = 0;
    for (unsigned seed = 1; seed <= 5; ++seed)
        for (Levels kind : {Levels::Smooth, Levels::Rounded, Levels::TiedApart}) {
            const RandomMap rm = randomMap(seed, kind);
            const Map& map = rm.map;
            const VqPlineList faults = faultsOf(rm.faults);
            const int nodes = map.columns * map.rows;
            for (bool larger : {true, false})
                for (bool seal : {true, false}) {
                    // In world units 30 lies between the two spacings: a fault along a column one
                    // step from a blank node is within it at dx = 25, while one along a row is not
                    // at dy = 31.
                    const VqTrapOptions options = optionsOf(larger, seal, 30.0);
                    const VqTrapTree tree(map.view(), faults, options);
                    const Flood flood(map, rm.faults, options);
                    const std::string where = "seed " + std::to_string(seed) + " levels "
                        + std::to_string(int(kind)) + (larger ? " larger" : " smaller")
                        + (seal ? " sealing" : "");

                    // Crests: the local least nodes, and nodes anywhere.
                    std::vector<int> crests;
                    for (int v = 0; v < nodes; ++v) {
                        if (!flood.valid(v))
                            continue;
                        // A node is a crest when no joined neighbour comes before it. Index breaks
                        // ties, so in a flat the neighbours of its least node do not count as
                        // crests beside it.
                        bool least = true;
                        flood.joined(v, [&](int m) { least = least && !flood.before(m, v); });
                        if (least)
                            crests.push_back(v);
                    }
                    // Seeded from the case itself, so that each combination draws the same crests
                    // and levels whichever others ran before it.
                    std::mt19937 rng(seed * 7919 + int(kind) * 2 + larger * 8 + seal * 16);
                    std::shuffle(crests.begin(), crests.end(), rng);
                    // The shuffle comes first, so these 30 are a sample of the whole map and not
                    // its southern rows.
                    crests.resize(std::min<size_t>(crests.size(), 30));
                    // Blank nodes may be drawn too; for those both sides must give the default
                    // spill and no nodes.
                    std::uniform_int_distribution<int> anyNode(0, nodes - 1);
                    for (int i = 0; i < 8; ++i)
                        crests.push_back(anyNode(rng));

                    std::uniform_real_distribution<double> spread(-20.0, 60.0);
                    for (int crest : crests) {
                        const bool valid = flood.valid(crest);
                        const double fs = valid ? double(flood.f(crest)) : 1000.0;
                        int other = anyNode(rng);
                        // Steps on to the next valid node, wrapping at the end. It relies on the
                        // map having at least one.
                        while (!flood.valid(other))
                            other = (other + 1) % nodes;
                        // Closing levels in f: below, at and just above the
                        // crest, at another node's level, anywhere, above all.
                        const double levels[] = {fs - 0.5,           fs,
                                                 double(std::nextafter(float(fs), 1e30f)),
                                                 double(flood.f(other)), fs + spread(rng),
                                                 fs + spread(rng),  1e12};
                        for (double level : levels) {
                            // The levels were chosen in f; spillOf() of both sides expects them in
                            // the map's sign.
                            const double closing = larger ? level : -level;
                            const Flood::Result want = flood.spillOf(crest, closing);
                            const VqSpill got = tree.spillOf(crest, closing);
                            const std::string at = where + " crest " + std::to_string(crest)
                                + " closing " + std::to_string(closing);
                            expectSame(got, want.spill, at);
                            EXPECT_EQ(tree.trapNodes(crest, got), want.nodes) << at;
                            ++compared;
                            ++kinds[got.kind];
                            inside += got.drainsInsideClosure;
                        }
                    }
                    // Stops after the first combination that fails, since one wrong rule would
                    // otherwise print thousands of messages.
                    if (HasFailure())
                        return;
                }
        }
    // The cases reach every kind of answer.
    EXPECT_GT(compared, 2000);
    std::printf("compared %d: into traps %d, off the map %d, sealed %d; inside %d\n", compared, kinds[0],
                kinds[1], kinds[2], inside);
    // Each kind, and draining inside the closure below, must make up more than a fiftieth of the
    // comparisons. Otherwise agreement would say little about that branch.
    for (int count : kinds)
        EXPECT_GT(count, compared / 50);
    EXPECT_GT(inside, compared / 50);
}

TEST(Traps, PathToCrestStepsDownSteepest)
{
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const RandomMap rm = randomMap(seed, seed == 2 ? Levels::Rounded : Levels::Smooth);
        const Map& map = rm.map;
        const VqPlineList faults = faultsOf(rm.faults);
        const VqTrapOptions options = optionsOf(seed != 3, true, 30.0);
        const VqTrapTree tree(map.view(), faults, options);
        const Flood flood(map, rm.faults, options);
        // Distances are in world units, because with dy = 31 and dx = 25 the steepest step differs
        // from what counting in nodes would give.
        const double diagonal = std::hypot(map.dx, map.dy);
        for (int v = 0; v < map.columns * map.rows; ++v) {
            const std::vector<int> path = tree.pathToCrest(v);
            if (!flood.valid(v)) {
                EXPECT_TRUE(path.empty());
                continue;
            }
            ASSERT_FALSE(path.empty());
            EXPECT_EQ(path.front(), v);
            for (size_t i = 0; i < path.size(); ++i) {
                // Checks the path one step at a time: the next node must be the best one found
                // here by trying all joined neighbours.
                const int x = path[i];
                // The steepest joined neighbour below x, by drop per distance.
                int best = -1;
                double bestDrop = 0;
                flood.joined(x, [&](int m) {
                    // An equal neighbour with a lower index passes too, with a drop of 0. So the
                    // path crosses a flat toward lower indices, though only where nothing lies
                    // truly lower, and it must end because each step comes earlier in the order.
                    if (!flood.before(m, x))
                        return;
                    // Same column means a length of dy, same row a length of dx, otherwise the
                    // diagonal.
                    const bool straight = m % map.columns == x % map.columns || m / map.columns == x / map.columns;
                    const double length = !straight ? diagonal : m % map.columns == x % map.columns ? map.dy : map.dx;
                    const double drop = (double(flood.f(x)) - double(flood.f(m))) / length;
                    // best < 0 lets a drop of 0 be taken first. Equal drops go to the lower index,
                    // which has to be asked for because the neighbours come in the order of the
                    // direction tables.
                    if (best < 0 || drop > bestDrop || (drop == bestDrop && m < best)) {
                        best = m;
                        bestDrop = drop;
                    }
                });
                if (i + 1 < path.size())
                    EXPECT_EQ(path[i + 1], best) << "seed " << seed << " from " << v;
                else
                    EXPECT_EQ(best, -1) << "the way ends where nothing lies below";
            }
        }
    }
}

TEST(FaultBarriers, SegmentsTouch)
{
    struct Case
    {
        const char* name;
        Point a0, a1, b0, b1;
        bool touch;
    };
    // 2^-40 is small, but 0.5 + tiny and 1 - tiny are still exact doubles, so the near misses
    // really are misses and not rounding.
    const double tiny = std::ldexp(1.0, -40);
    const Case cases[] = {
        {"crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true},
        {"one ends on the other", {0, 0}, {2, 0}, {1, 0}, {1, 3}, true},
        {"ends meet", {0, 0}, {1, 1}, {1, 1}, {3, 0}, true},
        {"overlap on one line", {0, 0}, {3, 0}, {2, 0}, {5, 0}, true},
        {"apart on one line", {0, 0}, {1, 0}, {2, 0}, {5, 0}, false},
        {"parallel", {0, 0}, {2, 0}, {0, 1}, {2, 1}, false},
        {"would cross beyond an end", {0, 0}, {1, 1}, {3, 0}, {0, 3}, false},
        {"point on the segment", {0.5, 0.5}, {0.5, 0.5}, {0, 0}, {1, 1}, true},
        {"point just off it", {0.5, 0.5 + tiny}, {0.5, 0.5 + tiny}, {0, 0}, {1, 1}, false},
        {"a hair short", {0, 0}, {1 - tiny, 0}, {1, -1}, {1, 1}, false},
        {"two equal points", {3, 4}, {3, 4}, {3, 4}, {3, 4}, true},
        {"two points apart", {3, 4}, {3, 4}, {3, 5}, {3, 5}, false},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(vq::detail::segmentsTouch(t.a0.x, t.a0.y, t.a1.x, t.a1.y, t.b0.x, t.b0.y, t.b1.x, t.b1.y),
                  t.touch)
            << t.name;
        // Swaps the two segments and reverses the first: the answer must not depend on which is
        // given first or on its direction.
        EXPECT_EQ(vq::detail::segmentsTouch(t.b1.x, t.b1.y, t.b0.x, t.b0.y, t.a0.x, t.a0.y, t.a1.x, t.a1.y),
                  t.touch)
            << t.name << ", the other way";
    }
}

TEST(FaultBarriers, OrientationIsExact)
{
    // Points on a lattice of 2^-10 with 40-bit coordinates, nearly on one
    // line: the determinant in 128-bit integers is the truth.
    std::mt19937_64 rng(42);
    // Up to 2^40 in lattice steps, so coordinates and their differences are exact in a double
    // while the products, up to about 2^83, are not.
    std::uniform_int_distribution<int64_t> coordinate(-(int64_t(1) << 40), int64_t(1) << 40);
    std::uniform_int_distribution<int> nudge(-2, 2);
    int wrongInDoubles = 0;
    for (int i = 0; i < 20000; ++i) {
        const int64_t ax = coordinate(rng), ay = coordinate(rng), bx = coordinate(rng), by = coordinate(rng);
        // From -1 to 2, so the third point falls before, between and beyond the first two.
        const double t = std::uniform_real_distribution<double>(-1, 2)(rng);
        // Rounding and the nudge leave the point within a few lattice steps of the line, where the
        // two products nearly cancel and the sign hangs on their last bits.
        const int64_t cx = ax + int64_t(std::llround(t * double(bx - ax))) + nudge(rng);
        const int64_t cy = ay + int64_t(std::llround(t * double(by - ay))) + nudge(rng);
        // The products exceed 64 bits, hence the casts before multiplying.
        const __int128 det = (__int128)(bx - ax) * (cy - ay) - (__int128)(by - ay) * (cx - ax);
        const int truth = det > 0 ? 1 : det < 0 ? -1 : 0;
        // Scaling by a power of two is exact and keeps the sign of the determinant, so the integer
        // truth holds for the doubles as well.
        const auto d = [](int64_t v) { return std::ldexp(double(v), -10); };
        EXPECT_EQ(vq::detail::orientation(d(ax), d(ay), d(bx), d(by), d(cx), d(cy)), truth) << i;
        // The plain formula, counted only to show that these cases defeat it; if it were right
        // throughout, the exactness would not have been tested.
        const double naive = (d(bx) - d(ax)) * (d(cy) - d(ay)) - (d(by) - d(ay)) * (d(cx) - d(ax));
        wrongInDoubles += (naive > 0 ? 1 : naive < 0 ? -1 : 0) != truth;
    }
    EXPECT_GT(wrongInDoubles, 0) << "the cases are hard enough to need the exact test";
}

namespace {

struct BarrierMap
{
    Map map;
    std::vector<Line> faults;
};

// Faults of every awkward kind over a grid with holes: through nodes and
// along grid lines, vertical, horizontal, of zero length, reaching beyond
// the grid, and random.
BarrierMap barrierMap(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    BarrierMap out;
    Map& m = out.map;
    m.columns = 17 + int(seed % 13);
    m.rows = 11 + int(seed % 9);
    m.xMin = -300.0 + seed;
    m.yMin = 40.0;
    m.dx = 10.0;
    m.dy = 7.0;
    // One level is enough because barriers depend on where values are blank, not on the levels.
    // About three nodes in ten become blank, in either form.
    m.values.assign(size_t(m.columns) * m.rows, 5.0f);
    for (float& v : m.values)
        if (unit(rng) < 0.3)
            v = unit(rng) < 0.5 ? kNaN : 1e30f;
    const auto at = [&](double c, double r) { return Point{m.xMin + c * m.dx, m.yMin + r * m.dy}; };
    const double w = m.columns, h = m.rows;
    out.faults = {
        {at(2, 2), at(7, 5), at(7, 9)},              // through nodes, then along a column
        {at(3.5, -4), at(3.5, h + 4)},               // vertical, beyond the grid
        {at(-3, 4), at(w + 3, 4)},                   // along a row
        {at(5.25, 6.75), at(5.25, 6.75)},            // zero length
        {at(9, 1), at(9, 1), at(12.5, 3.5)},         // a repeated node
        {at(-50, -50), at(-40, -45)},                // far outside
        {at(w * unit(rng), h * unit(rng)), at(w * unit(rng), h * unit(rng)),
         at(w * unit(rng), h * unit(rng)), at(w * unit(rng), h * unit(rng))},
        {at(-1, h * unit(rng)), at(w + 1, h * unit(rng))},
    };
    return out;
}

} // namespace

TEST(FaultBarriers, BlockedStepsAreTheStepsTouchingAFault)
{
    using namespace vq::detail;
    for (unsigned seed = 1; seed <= 5; ++seed) {
        const BarrierMap bm = barrierMap(seed);
        const Map& m = bm.map;
        const FaultBarriers barriers(m.view(), faultsOf(bm.faults), 0.0);
        int blockedCount = 0;
        // Blank nodes are included: which steps a fault blocks is a matter of geometry, whatever
        // values stand at the two ends.
        for (int r = 0; r < m.rows; ++r)
            for (int c = 0; c < m.columns; ++c) {
                const uint8_t mask = barriers.blockedDirections(c, r);
                for (int k = 0; k < 8; ++k) {
                    const int cc = c + kNeighbourColumn[k], rr = r + kNeighbourRow[k];
                    if (cc < 0 || rr < 0 || cc >= m.columns || rr >= m.rows)
                        continue;
                    const double x0 = m.xMin + c * m.dx, y0 = m.yMin + r * m.dy;
                    const double x1 = m.xMin + cc * m.dx, y1 = m.yMin + rr * m.dy;
                    // Tries all segments of all faults against this step, with segmentsTouch() as
                    // the judge, so what is tested is the search for the steps near a fault and
                    // not the touching rule itself.
                    bool want = false;
                    for (const Line& line : bm.faults)
                        for (size_t i = 1; i < line.size(); ++i)
                            want = want
                                || segmentsTouch(x0, y0, x1, y1, line[i - 1].x, line[i - 1].y, line[i].x,
                                                 line[i].y);
                    EXPECT_EQ(bool(mask >> k & 1), want) << "seed " << seed << " node " << c << "," << r
                                                         << " direction " << k;
                    // Direction (k + 4) % 8 is the opposite of k in the neighbour tables, so the
                    // bit seen from the other end must be the same.
                    EXPECT_EQ(bool(mask >> k & 1), bool(barriers.blockedDirections(cc, rr) >> ((k + 4) % 8) & 1))
                        << "a step is blocked both ways";
                    blockedCount += want;
                }
            }
        EXPECT_GT(blockedCount, 100) << "seed " << seed;
    }
}

TEST(FaultBarriers, TraceNodesLieWithinTheSearchDistance)
{
    using namespace vq::detail;
    // At 0 only nodes exactly on a trace seal, and at 1e300 every blank node does. With -1 or NaN
    // no distance compares as less or equal, so nothing may seal.
    const double distances[] = {0.0, 5.0, 23.5, 80.0, 1e300, -1.0,
                                std::numeric_limits<double>::quiet_NaN()};
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const BarrierMap bm = barrierMap(seed);
        const Map& m = bm.map;
        const VqPlineList faults = faultsOf(bm.faults);
        for (double d : distances) {
            const FaultBarriers barriers(m.view(), faults, d);
            int sealing = 0;
            for (int r = 0; r < m.rows; ++r)
                for (int c = 0; c < m.columns; ++c) {
                    const int n = m.node(c, r);
                    bool want = false;
                    // A valid node does not seal, however near a fault it lies.
                    if (!validValue(m.values[size_t(n)]))
                        for (const Line& line : bm.faults)
                            for (size_t i = 1; i < line.size(); ++i)
                                want = want
                                    || pointSegmentDistance(m.xMin + c * m.dx, m.yMin + r * m.dy, line[i - 1].x,
                                                            line[i - 1].y, line[i].x, line[i].y)
                                        <= d;
                    EXPECT_EQ(barriers.seals(n), want) << "seed " << seed << " distance " << d << " node " << n;
                    sealing += want;
                }
            // Required just where many are expected: small distances may find few blank nodes, and
            // -1 and NaN find none.
            if (d == 23.5 || d == 1e300) {
                EXPECT_GT(sealing, 10) << "seed " << seed << " distance " << d;
            }
        }
    }
}

TEST(ExactSum, MatchesACorrectlyRoundedSum)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    // Reaches from the smallest floats, where a value may underflow to zero, up to 2^27, beyond
    // the largest valid value.
    std::uniform_int_distribution<int> exponent(-150, 27);
    for (int trial = 0; trial < 300; ++trial) {
        vq::detail::ExactSum sum;
        std::vector<double> terms;
        const int count = 1 + trial % 40;
        for (int i = 0; i < count; ++i) {
            // Cut back to 99999992, the largest float not above 99999999. The sign is not kept, so
            // a value below the range becomes positive as well.
            float v = float(std::ldexp(mantissa(rng), exponent(rng)));
            if (std::fabs(double(v)) > 99999999.0)
                v = 99999992.0f;
            // Up to 5000, which needs 13 bits: the product with a float's 24 bits fits a double's
            // 53, so the reference terms carry no rounding of their own.
            const uint64_t times = 1 + uint64_t(rng() % 5000);
            if (i % 3 == 0) {
                sum.subtractTimes(v, times);
                terms.push_back(-double(v) * double(times)); // exact: 24 + 13 bits
            } else if (i % 3 == 1) {
                sum.addTimes(v, times);
                terms.push_back(double(v) * double(times));
            } else {
                sum.add(v); // one level, the sweep's way
                terms.push_back(double(v));
            }
        }
        EXPECT_EQ(sum.toDouble(), correctlyRoundedSum(terms)) << "trial " << trial;
        // Sums of sums agree to the bit.
        vq::detail::ExactSum twice = sum;
        // Doubling is exact in binary, so the doubled sum must round to exactly twice the value.
        // Taking the sum off twice must leave exactly 0, which holds only if no bit was dropped on
        // the way.
        twice.add(sum);
        EXPECT_EQ(twice.toDouble(), 2 * sum.toDouble());
        twice.subtract(sum);
        twice.subtract(sum);
        EXPECT_EQ(twice.toDouble(), 0.0);
    }
}

TEST(LevelSort, OrdersByLevelThenIndex)
{
    // Key spans of every width, blanks, both zeros, the surface turned over;
    // one pass, two packed passes (on a grid whose node numbers leave the
    // high digit just room), and passes that read the levels again; all at
    // once and a stretch of levels at a time.
    struct Case
    {
        const char* name;
        int nodes;
        double lo, hi; // levels drawn from [lo, hi)
        int distinct;  // 0: any float there; else that many levels
    };
    const Case cases[] = {
        {"all equal", 500, 0, 0, 1},
        {"few levels", 3000, -50, 50, 7},
        {"narrow: one pass", 3000, 1000, 1000.5, 0},
        {"map-like: two packed passes", 5000, 1500, 2500, 0},
        {"the node numbers bind the high digit", 1 << 18, 1, 512, 0},
        {"across zero: passes reading levels", 5000, -1e7, 1e7, 0},
    };
    std::mt19937 rng(11);
    for (const Case& t : cases) {
        std::uniform_real_distribution<double> level(t.lo, t.hi);
        std::vector<float> palette;
        // Left empty when distinct is 0; the values are then drawn straight from the range.
        for (int i = 0; i < t.distinct; ++i)
            palette.push_back(float(level(rng)));
        std::vector<float> values(size_t(t.nodes));
        for (float& v : values) {
            // Out of a hundred, 5 become NaN and 3 become 1e30. Where the range reaches below
            // zero, picks 8 and 9 become -0.0 and 10 and 11 become 0.0.
            const unsigned pick = rng() % 100;
            v = pick < 5 ? kNaN : pick < 8 ? 1e30f : t.distinct ? palette[rng() % palette.size()] : float(level(rng));
            if (t.lo < 0 && pick >= 8 && pick < 12)
                v = pick < 10 ? -0.0f : 0.0f;
        }
        for (bool turned : {false, true}) {
            // Collected in index order and then sorted stably by level, so ties keep their index
            // order. The two zeros compare equal and must be interleaved by index, although their
            // bits differ.
            std::vector<int> want;
            for (int n = 0; n < t.nodes; ++n)
                if (std::fabs(double(values[size_t(n)])) <= 99999999.0)
                    want.push_back(n);
            const auto f = [&](int n) { return turned ? -values[size_t(n)] : values[size_t(n)]; };
            std::stable_sort(want.begin(), want.end(), [&](int a, int b) { return f(a) < f(b); });
            // Whether packing is allowed must not change the order, so both ways are held against
            // the same reference.
            for (bool pack : {true, false}) {
                std::vector<int32_t> order, spare;
                const int64_t count =
                    vq::detail::sortByLevel(values.data(), t.nodes, turned, order, spare, pack);
                ASSERT_EQ(count, int64_t(want.size())) << t.name;
                // Compares the first count entries alone and makes no demand on what order holds
                // beyond them.
                EXPECT_TRUE(std::equal(want.begin(), want.end(), order.begin()))
                    << t.name << (turned ? ", turned over" : "") << (pack ? ", packed" : ", by passes");
            }
            // A stretch at a time: the same order, each stretch within its
            // bound unless one level alone holds more, no level split.
            for (const int64_t most : {int64_t(t.nodes / 5), std::max<int64_t>(37, t.nodes / 64)}) {
                // For 3000 nodes the bounds are 600 and 46. For the 500 equal ones they are 100
                // and 37, and their single level exceeds both, so it has to come as one larger
                // stretch.
                const vq::detail::LevelStretches stretches(values.data(), t.nodes, turned, most);
                ASSERT_EQ(stretches.validNodes(), int64_t(want.size())) << t.name;
                std::vector<int32_t> all, order, spare;
                for (size_t k = 0; k < stretches.count(); ++k) {
                    stretches.sort(k, order, spare);
                    ASSERT_FALSE(order.empty()) << t.name;
                    // A stretch may pass the bound only when its first and last node have the same
                    // level, which in sorted order means it is one level.
                    EXPECT_TRUE(int64_t(order.size()) <= most || f(order.front()) == f(order.back()))
                        << t.name << ": stretch " << k << " of " << order.size() << " nodes";
                    if (!all.empty()) {
                        // Strictly less: equal levels on both sides of the join would mean that a
                        // flat was divided between two stretches.
                        EXPECT_LT(f(all.back()), f(order.front())) << t.name << ": a level split";
                    }
                    all.insert(all.end(), order.begin(), order.end());
                }
                // The stretches laid end to end must give the full order, so no valid node may be
                // missed or given twice.
                EXPECT_EQ(all, std::vector<int32_t>(want.begin(), want.end()))
                    << t.name << (turned ? ", turned over" : "") << ", stretches of " << most;
            }
        }
    }
}
