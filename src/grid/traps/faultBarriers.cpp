/*
 * Turns fault polylines into two kinds of obstacle on a surface grid: steps between neighbouring
 * nodes that a fault segment touches, and blank nodes within the search distance of a fault. The
 * constructor does the geometry once, picking candidate cells in grid units and deciding each step
 * with an orientation test that falls back to exact arithmetic. Blocked steps end as a sorted list
 * of (owner node, direction bits), with bit arrays beside it. Since a step is stored under just
 * one of its two ends, the query for all eight directions also reads the entries of neighbouring
 * nodes.
 */
#include "grid/traps/faultBarriers.h"

#include "grid/VqTraps.h"
#include "grid/traps/trapSurface.h"
#include "polyline/VqPlineList.h"

#include <algorithm>
#include <cmath>

namespace vq::detail {

namespace {

// a + b = s + e exactly.
inline void twoSum(double a, double b, double& s, double& e)
{
    // Holds for either order of magnitudes, but only under strict IEEE evaluation: a compiler
    // allowed to reassociate would reduce bv to b and e to zero, and the exact sign in orientation
    // would be lost.
    s = a + b;
    const double bv = s - a;
    e = (a - (s - bv)) + (b - bv);
}

// a * b = p + e exactly.
inline void twoProduct(double a, double b, double& p, double& e)
{
    p = a * b;
    // The fused operation rounds once, after subtracting p from the full product, so what remains
    // is exactly the rounding error of p.
    e = std::fma(a, b, -p);
}

// Adds b to the expansion e[0..m) (components of increasing magnitude that
// do not overlap); the sum, one longer, stays such an expansion.
inline int growExpansion(double* e, int m, double b)
{
    // q carries the running sum upwards while each rounding error stays behind in its slot. The
    // caller's array needs room for one more component, as e[m] is written.
    double q = b;
    for (int i = 0; i < m; ++i) {
        double s, h;
        twoSum(q, e[i], s, h);
        e[i] = h;
        q = s;
    }
    e[m] = q;
    return m + 1;
}

// Whether p lies in the box of a and b (p on their line, so on the segment).
inline bool inBox(double ax, double ay, double bx, double by, double px, double py)
{
    return std::min(ax, bx) <= px && px <= std::max(ax, bx) && std::min(ay, by) <= py
        && py <= std::max(ay, by);
}

// v as an index within [lo, hi]: NaN and values below lo give lo.
inline int clampIndex(double v, int lo, int hi)
{
    // The range is tested before the conversion because casting a double outside int's range is
    // undefined; far-off or infinite coordinates therefore end at lo or hi. The negated comparison
    // is what catches NaN.
    if (!(v > lo))
        return lo;
    if (!(v < hi))
        return hi;
    return int(v);
}

inline bool finite(const VqPlNode& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The y extent, in grid units, of the segment a-b (grid units) where its x
// lies within [xLo, xHi]; false when it has no point there.
bool yExtent(double ax, double ay, double bx, double by, double xLo, double xHi, double& yLo,
             double& yHi)
{
    // Clips the x range to the segment, then takes y at both ends, which suffices because y is
    // linear in x. For (0,0)-(10,5) and x in [2,4] the extent is 1 to 2.
    const double lo = std::max(xLo, std::min(ax, bx));
    const double hi = std::min(xHi, std::max(ax, bx));
    if (!(lo <= hi))
        return false;
    // A vertical segment would divide by zero below, and its whole y range lies at the one x.
    if (ax == bx) {
        yLo = std::min(ay, by);
        yHi = std::max(ay, by);
        return true;
    }
    const auto yAt = [&](double x) {
        // The clamp keeps rounding from carrying y past the segment's ends.
        const double t = std::clamp((x - ax) / (bx - ax), 0.0, 1.0);
        return ay + t * (by - ay);
    };
    const double y0 = yAt(lo), y1 = yAt(hi);
    yLo = std::min(y0, y1);
    yHi = std::max(y0, y1);
    return true;
}

} // namespace

// The sign of (b - a) x (c - a): 1 when c lies left of the line from a to b, -1 when right, 0 when
// the three are collinear. The rounded determinant decides clear cases; near ties go to the exact
// sum, which holds as long as no product overflows or underflows.
int orientation(double ax, double ay, double bx, double by, double cx, double cy)
{
    const double left = (bx - ax) * (cy - ay);
    const double right = (by - ay) * (cx - ax);
    const double det = left - right;
    // Shewchuk's first error bound: beyond it the rounded sign is the true one.
    const double bound = 3.3306690738754716e-16 * (std::fabs(left) + std::fabs(right));
    if (det > bound)
        return 1;
    if (-det > bound)
        return -1;
    // (b - a) x (c - a) = bx cy - bx ay - ax cy - by cx + by ax + ay cx, each
    // product split exactly into two doubles and summed exactly.
    const double factors[6][2] = {{bx, cy}, {-bx, ay}, {-ax, cy}, {-by, cx}, {by, ax}, {ay, cx}};
    // Six products of two parts each give at most twelve components.
    double e[12];
    int m = 0;
    for (const auto& f : factors) {
        double p, err;
        twoProduct(f[0], f[1], p, err);
        m = growExpansion(e, m, err);
        m = growExpansion(e, m, p);
    }
    // Components do not overlap, so the largest nonzero one outweighs all below it and its sign is
    // that of the sum. Zeros may be left among them and are passed over.
    for (int i = m - 1; i >= 0; --i) {
        if (e[i] > 0)
            return 1;
        if (e[i] < 0)
            return -1;
    }
    return 0;
}

// Closed segments: sharing an end or a single point counts as touching. A segment of zero length
// works too, since its own orientations are 0 and the box tests decide.
bool segmentsTouch(double a0x, double a0y, double a1x, double a1y, double b0x, double b0y,
                   double b1x, double b1y)
{
    const int o1 = orientation(a0x, a0y, a1x, a1y, b0x, b0y);
    const int o2 = orientation(a0x, a0y, a1x, a1y, b1x, b1y);
    // Both ends of b lie strictly on the same side of a's line.
    if (o1 == o2 && o1 != 0)
        return false;
    const int o3 = orientation(b0x, b0y, b1x, b1y, a0x, a0y);
    const int o4 = orientation(b0x, b0y, b1x, b1y, a1x, a1y);
    if (o3 == o4 && o3 != 0)
        return false;
    // Each segment's ends lie strictly on opposite sides of the other: a proper crossing.
    if (o1 * o2 < 0 && o3 * o4 < 0)
        return true;
    // What is left has an end on the other's line, which touches only if it falls within the
    // other's box. Collinear segments with a gap between them fail all four tests.
    return (o1 == 0 && inBox(a0x, a0y, a1x, a1y, b0x, b0y))
        || (o2 == 0 && inBox(a0x, a0y, a1x, a1y, b1x, b1y))
        || (o3 == 0 && inBox(b0x, b0y, b1x, b1y, a0x, a0y))
        || (o4 == 0 && inBox(b0x, b0y, b1x, b1y, a1x, a1y));
}

double pointSegmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
    const double vx = bx - ax, vy = by - ay;
    const double length2 = vx * vx + vy * vy;
    // t is the foot of the perpendicular, clamped to the segment; zero length leaves t at 0 and
    // measures to a. For (0,0)-(10,0) and the point (13,4), t = 1.3 becomes 1 and the distance is
    // 5.
    double t = length2 > 0 ? ((px - ax) * vx + (py - ay) * vy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * vx), py - (ay + t * vy));
}

FaultBarriers::FaultBarriers(const VqSurfaceView& view, const VqPlineList& faults,
                             double searchDistance)
    : m_columns(view.columns), m_rows(view.rows)
{
    if (!TrapSurface::usableView(view))
        return;
    const int columns = view.columns, rows = view.rows;
    const size_t nodes = size_t(columns) * size_t(rows);
    const size_t words = (nodes + 63) / 64;
    const auto nodeX = [&](int c) { return view.xMin + c * view.dx; };
    const auto nodeY = [&](int r) { return view.yMin + r * view.dy; };

    std::vector<std::pair<int, uint8_t>> blocked;
    std::vector<uint64_t> sealing;
    const bool seal = searchDistance >= 0; // false for NaN
    // A grid one node wide still gets one column of cells, so that its north steps are tested;
    // testStep drops the steps that would leave the grid.
    const int cellColumns = std::max(columns - 1, 1), cellRows = std::max(rows - 1, 1);

    // A step from (c0, r0) to (c1, r1), owned by `owner` as `bit`, when it
    // lies within the grid and touches the fault segment.
    const auto testStep = [&](int c0, int r0, int c1, int r1, int owner, uint8_t bit,
                              const VqPlNode& a, const VqPlNode& b) {
        // Only the far end is checked here, so callers must keep the start within the grid. Steps
        // never go down a row, hence no lower test on r1.
        if (c1 < 0 || c1 >= columns || r1 >= rows)
            return;
        // Tested in the view's own coordinates, so the fault's nodes enter unrounded; the grid
        // units below only choose candidates.
        if (segmentsTouch(nodeX(c0), nodeY(r0), nodeX(c1), nodeY(r1), a.x, a.y, b.x, b.y))
            blocked.emplace_back(owner, bit);
    };

    for (const VqPline* line : faults.plines) {
        if (!line)
            continue;
        for (int i = 1; i < line->nodeAry.size(); ++i) {
            const VqPlNode& a = line->nodeAry[i - 1];
            const VqPlNode& b = line->nodeAry[i];
            // A node that is not finite drops both segments ending at it; its neighbours are not
            // joined across the gap.
            if (!finite(a) || !finite(b))
                continue;
            const double ax = (a.x - view.xMin) / view.dx, ay = (a.y - view.yMin) / view.dy;
            const double bx = (b.x - view.xMin) / view.dx, by = (b.y - view.yMin) / view.dy;

            // Blocked steps: every step lies in the closed cell it crosses or
            // bounds, so testing the six steps of each cell the segment
            // meets (with a margin) finds them all.
            const int cFirst = clampIndex(std::floor(std::min(ax, bx)) - 1, 0, cellColumns - 1);
            // With ax = 2.5 and bx = 4.2, columns 1 to 5 are visited. The extra column each side
            // absorbs rounding in the conversion to grid units.
            const int cLast = clampIndex(std::floor(std::max(ax, bx)) + 1, 0, cellColumns - 1);
            for (int c = cFirst; c <= cLast; ++c) {
                double yLo, yHi;
                // Rows are limited to where the segment runs near this column, so a long diagonal
                // costs a band of cells and not its whole bounding box.
                if (!yExtent(ax, ay, bx, by, c - 0.5, c + 1.5, yLo, yHi))
                    continue;
                const int rFirst = clampIndex(std::floor(yLo) - 1, 0, cellRows - 1);
                const int rLast = clampIndex(std::floor(yHi) + 1, 0, cellRows - 1);
                for (int r = rFirst; r <= rLast; ++r) {
                    const int n = c + r * columns;
                    testStep(c, r, c + 1, r, n, StepEast, a, b);
                    testStep(c, r, c, r + 1, n, StepNorth, a, b);
                    testStep(c, r, c + 1, r + 1, n, StepNorthEast, a, b);
                    // Needed for the northwest step, whose start at c + 1 testStep does not check.
                    // Steps shared with the next cell are tested again there, and the duplicates
                    // are merged after the loops.
                    if (c + 1 < columns) {
                        testStep(c + 1, r, c + 1, r + 1, n + 1, StepNorth, a, b);
                        testStep(c + 1, r, c, r + 1, n + 1, StepNorthWest, a, b);
                    }
                    if (r + 1 < rows)
                        testStep(c, r + 1, c + 1, r + 1, n + columns, StepEast, a, b);
                }
            }

            // The fault's trace: blank nodes within the search distance, in
            // the band of columns and rows the distance reaches.
            if (!seal)
                continue;
            // The reach differs per axis when the spacings do: a distance of 100 with dx = 50 and
            // dy = 25 gives 2 columns and 4 rows.
            const double gx = searchDistance / view.dx, gy = searchDistance / view.dy;
            const int nFirst = clampIndex(std::floor(std::min(ax, bx) - gx) - 1, 0, columns - 1);
            const int nLast = clampIndex(std::ceil(std::max(ax, bx) + gx) + 1, 0, columns - 1);
            for (int c = nFirst; c <= nLast; ++c) {
                double yLo, yHi;
                // A segment point within the distance of a node in column c has x within gx of c,
                // so this window, one wider each side, cuts off none.
                if (!yExtent(ax, ay, bx, by, c - gx - 1, c + gx + 1, yLo, yHi))
                    continue;
                const int rFirst = clampIndex(std::floor(yLo - gy) - 1, 0, rows - 1);
                const int rLast = clampIndex(std::ceil(yHi + gy) + 1, 0, rows - 1);
                for (int r = rFirst; r <= rLast; ++r) {
                    const size_t n = size_t(c) + size_t(r) * size_t(columns);
                    if (validValue(view.values[n]))
                        continue;
                    if (sealing.empty())
                        sealing.assign(words, 0);
                    // Already sealed by an earlier segment, so the distance need not be computed.
                    if (sealing[n >> 6] >> (n & 63) & 1)
                        continue;
                    if (pointSegmentDistance(nodeX(c), nodeY(r), a.x, a.y, b.x, b.y) <= searchDistance)
                        sealing[n >> 6] |= uint64_t(1) << (n & 63);
                }
            }
        }
    }

    if (!blocked.empty()) {
        // Sorting brings a node's entries together for the merge below and gives the order that
        // the binary search in ownedBlocked relies on.
        std::sort(blocked.begin(), blocked.end());
        size_t out = 0;
        for (size_t i = 0; i < blocked.size(); ++i) {
            // Merges in place, as out never passes i: (7, east), (7, east), (7, north) become the
            // one entry (7, east | north).
            if (out > 0 && blocked[out - 1].first == blocked[i].first)
                blocked[out - 1].second |= blocked[i].second;
            else
                blocked[out++] = blocked[i];
        }
        blocked.resize(out);
        blocked.shrink_to_fit();
        m_owners.assign(words, 0);
        m_near.assign(words, 0);
        const auto mark = [&](std::vector<uint64_t>& bits, int c, int r) {
            const size_t n = size_t(c) + size_t(r) * size_t(columns);
            bits[n >> 6] |= uint64_t(1) << (n & 63);
        };
        // m_owners marks nodes with an entry, m_near both ends of each blocked step. The neighbour
        // indices need no range check because testStep recorded only steps within the grid.
        for (const auto& entry : blocked) {
            const int c = entry.first % columns, r = entry.first / columns;
            mark(m_owners, c, r);
            mark(m_near, c, r);
            if (entry.second & StepEast)
                mark(m_near, c + 1, r);
            if (entry.second & StepNorth)
                mark(m_near, c, r + 1);
            if (entry.second & StepNorthEast)
                mark(m_near, c + 1, r + 1);
            if (entry.second & StepNorthWest)
                mark(m_near, c - 1, r + 1);
        }
        m_blocked = std::move(blocked);
    }
    if (!sealing.empty()) {
        m_sealing = std::move(sealing);
        m_anySealing = true;
    }
}

uint8_t FaultBarriers::ownedBlocked(int node) const
{
    // Emptiness is tested first, since the bit arrays are allocated only when some step is
    // blocked.
    if (m_blocked.empty() || !mayOwn(node))
        return 0;
    // A mask of 0 sorts no later than any entry of the same node, so the search lands on that
    // entry if there is one, and otherwise on a later node or the end.
    const auto it = std::lower_bound(m_blocked.begin(), m_blocked.end(),
                                     std::pair<int, uint8_t>(node, 0));
    return it != m_blocked.end() && it->first == node ? it->second : 0;
}

// Bits run counterclockwise from east, north being r + 1: 0 east, 1 northeast, 2 north, 3
// northwest, 4 west, 5 southwest, 6 south, 7 southeast. The first four come from the node's own
// entry, the others from the neighbour that owns the step. Requires (c, r) within the grid.
uint8_t FaultBarriers::blockedAround(int c, int r) const
{
    const int n = c + r * m_columns;
    uint8_t mask = 0;
    const uint8_t own = ownedBlocked(n);
    if (own & StepEast)
        mask |= 1 << 0;
    if (own & StepNorthEast)
        mask |= 1 << 1;
    if (own & StepNorth)
        mask |= 1 << 2;
    if (own & StepNorthWest)
        mask |= 1 << 3;
    // Without the column test, n - 1 at c = 0 would be the last node of the row below.
    if (c > 0 && (ownedBlocked(n - 1) & StepEast))
        mask |= 1 << 4;
    if (r > 0) {
        if (c > 0 && (ownedBlocked(n - m_columns - 1) & StepNorthEast))
            mask |= 1 << 5;
        if (ownedBlocked(n - m_columns) & StepNorth)
            mask |= 1 << 6;
        // In the last column n - m_columns + 1 would be the first node of row r, not a neighbour.
        if (c + 1 < m_columns && (ownedBlocked(n - m_columns + 1) & StepNorthWest))
            mask |= 1 << 7;
    }
    return mask;
}

// Counts allocated capacity, not elements in use, and leaves out the object itself.
size_t FaultBarriers::memoryBytes() const
{
    return (m_owners.capacity() + m_near.capacity() + m_sealing.capacity()) * sizeof(uint64_t)
        + m_blocked.capacity() * sizeof(std::pair<int, uint8_t>);
}

} // namespace vq::detail
