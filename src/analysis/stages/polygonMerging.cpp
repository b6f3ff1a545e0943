#include "analysis/stages/polygonMerging.h"

#include "analysis/runProgress.h"
#include "kernel/GrowingBoxIndex.h"
#include "kernel/PreparedRegion.h"
#include "kernel/polygonRegions.h"
#include "parallel/threadPool.h"
#include "geometry/planar.h"

#include <geos/geom/Envelope.h>
#include <geos/geom/Geometry.h>
#include <geos/geom/GeometryFactory.h>
#include <geos/index/strtree/TemplateSTRtree.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace vq::detail;
using BoxTree = geos::index::strtree::TemplateSTRtree<int>;

namespace {

using geos::geom::Envelope;
using geos::geom::Geometry;

// QPointF::toPoint's rounding (half up), keeping the machine's answer where
// its conversions leave the 32-bit range or meet NaN (INT_MIN each, the sum
// wrapping) without undefined behaviour.
int roundToInt(double d)
{
    if (d >= 0.0)
        return truncateToInt32(d + 0.5);
    const int below = truncateToInt32(d - 1);
    return int(uint32_t(truncateToInt32(d - double(below) + 0.5)) + uint32_t(below));
}

bool roundAlike(const QPointF& a, const QPointF& b)
{
    return roundToInt(a.x()) == roundToInt(b.x()) && roundToInt(a.y()) == roundToInt(b.y());
}

bool isSamePolygon(const QPolygonF& a, const QPolygonF& b)
{
    const int n = a.size();
    if (n == 0 || n != b.size())
        return false;
    return roundAlike(a.first(), b.first()) && roundAlike(a.last(), b.last())
        && roundAlike(a[n / 2], b[n / 2]);
}

// One group of a set's polygons merged on its own. Its shapes are numbered
// its members first, in set order, then its unions in the order they came.
struct GroupMerge
{
    std::vector<int> members; // places in the set, rising
    std::vector<std::pair<int, int>> unions; // the two shapes each union replaced, the earlier first
    std::vector<Envelope> boxes; // the box of every shape's region
    std::vector<int> kept; // the shapes left, rising
    std::vector<QPolygonF> keptUnions; // the polygons of the kept unions, in order
};

// The pair scan of the straightforward merge without its restarts, shared
// by the merge of a group and the scan that finds the groups. The shapes are
// numbered in set order, each union appended at the end. The scan always
// merges the first pair, in set order, of shapes that overlap; whether two
// shapes overlap depends on the two alone. So every shape keeps the later
// shapes its box meets that it has not yet weighed, in set order, and the one
// it was found to overlap first (its partner). A shape none of whose later
// shapes overlaps it has nothing to do until a union arrives near it, and the
// first pair is the partner of the first shape that has one.
class PairScan
{
public:
    // `boxes`: every shape's box; a union's is pushed before append().
    explicit PairScan(const std::vector<Envelope>& boxes) : m_boxes(boxes) {}

    // Scans the shapes of `boxes`, those of `indexed` (rising) taking part,
    // until no two live ones overlap: overlaps(a, b) weighs two live shapes,
    // a before b; merge(first, second) unites them, retiring both and
    // appending their union. False when goOn() answered false.
    template <class Overlaps, class Merge, class GoOn>
    bool run(const std::vector<int>& indexed, Overlaps&& overlaps, Merge&& merge, GoOn&& goOn)
    {
        m_shapes.resize(m_boxes.size());
        m_open.insert(indexed.begin(), indexed.end());
        m_index = std::make_unique<GrowingBoxIndex>(m_boxes, indexed);
        while (!m_open.empty()) {
            if (!goOn())
                return false;
            const int first = *m_open.begin();
            if (m_shapes[std::size_t(first)].partner < 0 && !findPartner(first, overlaps)) {
                m_open.erase(m_open.begin());
                continue;
            }
            merge(first, m_shapes[std::size_t(first)].partner);
        }
        return true;
    }

    bool alive(int id) const { return m_shapes[std::size_t(id)].alive; }

    // Takes a merged shape out; shapes that had it as their partner go on
    // with their next later shape.
    void retire(int id)
    {
        Shape& s = m_shapes[std::size_t(id)];
        s.alive = false;
        m_open.erase(id);
        for (int w : s.waiting)
            if (m_shapes[std::size_t(w)].partner == id)
                m_shapes[std::size_t(w)].partner = -1;
        s.later = std::vector<int>();
        s.waiting = std::vector<int>();
    }

    // Adds the union whose box is the last of `boxes`. Shapes whose later
    // shapes were already gathered meet it as their last later shape.
    void append()
    {
        const int id = int(m_shapes.size());
        m_shapes.emplace_back();
        m_index->query(m_boxes.back(), [&](int other) {
            Shape& o = m_shapes[std::size_t(other)];
            if (o.alive && o.indexed) {
                o.later.push_back(id);
                m_open.insert(other);
            }
        });
        m_index->insert(id);
        m_open.insert(id);
    }

private:
    struct Shape
    {
        std::vector<int> later; // later shapes whose boxes meet this one's, in set order
        std::size_t weighed = 0; // how many of `later` have been weighed
        std::vector<int> waiting; // shapes whose partner this one is
        int partner = -1;
        bool indexed = false; // `later` has been filled from the index
        bool alive = true;
    };

    template <class Overlaps>
    bool findPartner(int id, Overlaps& overlaps)
    {
        Shape& s = m_shapes[std::size_t(id)];
        if (!s.indexed) {
            s.indexed = true;
            m_index->query(m_boxes[std::size_t(id)], [&](int other) {
                if (other > id && m_shapes[std::size_t(other)].alive)
                    s.later.push_back(other);
            });
            std::sort(s.later.begin(), s.later.end());
        }
        while (s.weighed < s.later.size()) {
            const int other = s.later[s.weighed++];
            if (!m_shapes[std::size_t(other)].alive || !overlaps(id, other))
                continue;
            s.partner = other;
            m_shapes[std::size_t(other)].waiting.push_back(id);
            return true;
        }
        return false;
    }

    const std::vector<Envelope>& m_boxes;
    std::vector<Shape> m_shapes;
    std::set<int> m_open; // shapes that may still have a partner, or have one
    std::unique_ptr<GrowingBoxIndex> m_index;
};

// One group merged pair by pair, as the straightforward merge merges it.
class SetMerger
{
public:
    // `step`: what each merge adds to the work done of `progress`.
    SetMerger(const QList<QPolygonF*>& set, GroupMerge& group, RunProgress* progress, int step);
    void run();

private:
    struct Shape
    {
        QPolygonF polygon;
        std::unique_ptr<Geometry> region;
        std::unique_ptr<PreparedRegion> prepared;
    };

    void merge(int first, int second);
    void retire(int id);

    GroupMerge& m_group;
    std::vector<Shape> m_shapes;
    std::vector<Envelope>& m_boxes;
    PairScan m_scan;
    RunProgress* const m_progress;
    const int m_step;
};

SetMerger::SetMerger(const QList<QPolygonF*>& set, GroupMerge& group, RunProgress* progress, int step)
    : m_group(group), m_boxes(group.boxes), m_scan(group.boxes), m_progress(progress), m_step(step)
{
    const std::size_t n = group.members.size();
    group.unions.clear();
    group.boxes.clear();
    group.kept.clear();
    group.keptUnions.clear();
    m_shapes.reserve(n * 2);
    m_boxes.reserve(n * 2);
    for (int member : group.members) {
        Shape s;
        s.polygon = *set[member];
        m_shapes.push_back(std::move(s));
    }
}

void SetMerger::run()
{
    std::vector<int> indexed;
    for (std::size_t id = 0; id < m_shapes.size(); ++id) {
        if (m_progress && !m_progress->goOn())
            return;
        Shape& s = m_shapes[id];
        s.region = polygonRegion(s.polygon);
        s.prepared = std::make_unique<PreparedRegion>(*s.region);
        m_boxes.push_back(*s.region->getEnvelopeInternal());
        if (s.region->isEmpty())
            continue;
        indexed.push_back(int(id));
    }
    const auto overlaps = [this](int a, int b) {
        const Shape& sa = m_shapes[std::size_t(a)];
        const Shape& sb = m_shapes[std::size_t(b)];
        return !isSamePolygon(sa.polygon, sb.polygon) && sa.prepared->overlaps(*sb.prepared);
    };
    // A cancelled merge leaves the group unfinished: the caller drops it.
    if (!m_scan.run(indexed, overlaps, [this](int a, int b) { merge(a, b); },
                    [this] { return !m_progress || m_progress->goOn(); }))
        return;

    for (std::size_t id = 0; id < m_shapes.size(); ++id) {
        if (!m_scan.alive(int(id)))
            continue;
        m_group.kept.push_back(int(id));
        if (id >= m_group.members.size())
            m_group.keptUnions.push_back(std::move(m_shapes[id].polygon));
    }
}

// Unites two shapes into a union appended at the end of the group.
void SetMerger::merge(int first, int second)
{
    std::unique_ptr<Geometry> united =
        regionUnion(*m_shapes[std::size_t(first)].region, *m_shapes[std::size_t(second)].region);
    QPolygonF polygon = regionPolygon(*united);
    m_group.unions.emplace_back(first, second);
    if (m_progress)
        m_progress->goOn(m_step);
    retire(first);
    retire(second);
    m_boxes.push_back(*united->getEnvelopeInternal());
    Shape s;
    s.polygon = std::move(polygon);
    s.region = std::move(united);
    s.prepared = std::make_unique<PreparedRegion>(*s.region);
    m_shapes.push_back(std::move(s));
    m_scan.append();
}

void SetMerger::retire(int id)
{
    m_scan.retire(id);
    Shape& s = m_shapes[std::size_t(id)];
    s.prepared.reset();
    s.polygon = QPolygonF();
    s.region.reset();
}

// The pair scan over the set's polygons alone, without their unions.
// A union is the polygons it is made of; it overlaps a shape when one of
// its polygons overlaps one of the shape's, which only the polygons whose
// boxes meet can. Each pair of polygons is weighed once, when the scan
// first asks of it.
class GroupScan
{
public:
    // The polygons' regions, made on the pool; `progress` may stop it.
    GroupScan(const QList<QPolygonF*>& set, RunProgress* progress);
    // False when `progress` was cancelled before the scan was done.
    bool run();
    // The shapes left, each as the group SetMerger would have left of its
    // polygons: its members, its unions in its own numbering, its one shape
    // kept. No group holds its unions' polygons.
    std::vector<GroupMerge> groups() const;

private:
    struct Shape
    {
        std::vector<int> members; // places in the set, in no order
    };

    bool shapesOverlap(int a, int b);
    bool polygonsOverlap(int a, int b);
    int findRoot(int polygon);
    int shapeOf(int polygon);
    void merge(int first, int second);

    const QList<QPolygonF*>& m_set;
    RunProgress* const m_progress;
    // The regions are made side by side on the pool, each run of them with a
    // factory of its own, which from then on only the scan's thread uses.
    std::vector<geos::geom::GeometryFactory::Ptr> m_factories;
    std::vector<std::unique_ptr<Geometry>> m_regions;
    std::vector<std::unique_ptr<PreparedRegion>> m_prepared;
    BoxTree m_polygonTree; // the boxes of the polygons' regions
    std::vector<Shape> m_shapes;
    std::vector<Envelope> m_boxes; // every shape's box: its polygons' regions' boxes together
    std::vector<int> m_root; // the polygons' shapes as disjoint sets, by place in the set
    std::vector<int> m_shapeOfRoot; // the live shape of each set's root
    std::unordered_map<std::uint64_t, bool> m_weighed; // pairs of polygons weighed, the earlier in the high half
    PairScan m_scan{m_boxes};
    std::vector<std::pair<int, int>> m_unions; // the two shapes each union replaced, the earlier first
};

GroupScan::GroupScan(const QList<QPolygonF*>& set, RunProgress* progress)
    : m_set(set), m_progress(progress), m_polygonTree(10, std::size_t(set.size()))
{
    const std::size_t n = std::size_t(set.size());
    m_prepared.reserve(n);
    m_shapes.reserve(n * 2);
    m_boxes.reserve(n * 2);
    m_root.resize(n);
    m_shapeOfRoot.resize(n);
    // Runs short enough for the progress to be heard between them.
    const std::size_t runs = std::min<std::size_t>(n, 16 * std::size_t(poolThreadCount()));
    for (std::size_t r = 0; r < runs; ++r)
        m_factories.push_back(geos::geom::GeometryFactory::create());
    m_regions.resize(n);
    m_boxes.resize(n);
    forEachOnPool(int(runs), [&](int r) {
        for (std::size_t i = n * std::size_t(r) / runs; i < n * std::size_t(r + 1) / runs; ++i) {
            m_regions[i] = polygonRegion(*set[int(i)], *m_factories[std::size_t(r)]);
            m_boxes[i] = *m_regions[i]->getEnvelopeInternal();
        }
    }, progress);
    if (progress && progress->cancelled())
        return; // run() answers false before it reads a region
    for (std::size_t i = 0; i < n; ++i) {
        m_prepared.push_back(std::make_unique<PreparedRegion>(*m_regions[i]));
        if (!m_regions[i]->isEmpty())
            m_polygonTree.insert(m_boxes[i], int(i));
        Shape s;
        s.members.push_back(int(i));
        m_shapes.push_back(std::move(s));
        m_root[i] = int(i);
        m_shapeOfRoot[i] = int(i);
    }
}

bool GroupScan::run()
{
    if (m_progress && m_progress->cancelled())
        return false;
    std::vector<int> indexed;
    for (std::size_t id = 0; id < m_regions.size(); ++id)
        if (!m_regions[id]->isEmpty())
            indexed.push_back(int(id));
    return m_scan.run(indexed, [this](int a, int b) { return shapesOverlap(a, b); },
                      [this](int a, int b) { merge(a, b); },
                      [this] { return !m_progress || m_progress->goOn(); });
}

std::vector<GroupMerge> GroupScan::groups() const
{
    const std::size_t n = m_regions.size();
    std::vector<GroupMerge> groups;
    std::vector<std::size_t> groupOf(m_shapes.size()); // of every shape
    std::vector<int> local(m_shapes.size()); // every shape's number in its group
    for (std::size_t id = 0; id < m_shapes.size(); ++id) {
        if (!m_scan.alive(int(id)))
            continue;
        const Shape& s = m_shapes[id];
        GroupMerge group;
        group.members = s.members;
        std::sort(group.members.begin(), group.members.end());
        for (std::size_t k = 0; k < group.members.size(); ++k) {
            groupOf[std::size_t(group.members[k])] = groups.size();
            local[std::size_t(group.members[k])] = int(k);
        }
        groups.push_back(std::move(group));
    }
    for (std::size_t k = 0; k < m_unions.size(); ++k) {
        const auto [first, second] = m_unions[k];
        const std::size_t id = n + k;
        GroupMerge& group = groups[groupOf[std::size_t(first)]];
        groupOf[id] = groupOf[std::size_t(first)];
        local[id] = int(group.members.size() + group.unions.size());
        group.unions.emplace_back(local[std::size_t(first)], local[std::size_t(second)]);
    }
    for (GroupMerge& group : groups)
        group.kept.push_back(int(group.members.size() + group.unions.size()) - 1);
    return groups;
}

// Two of the set's polygons are weighed as the merge weighs them, the same
// polygons never; a union against a shape by its polygons, those of the
// shape with fewer polygons looking for the other's.
bool GroupScan::shapesOverlap(int a, int b)
{
    const int n = m_set.size();
    if (a < n && b < n)
        return !isSamePolygon(*m_set[a], *m_set[b]) && polygonsOverlap(a, b);
    const Shape& sa = m_shapes[std::size_t(a)];
    const Shape& sb = m_shapes[std::size_t(b)];
    const bool aFewer = sa.members.size() <= sb.members.size();
    const Shape& fewer = aFewer ? sa : sb;
    const int other = aFewer ? b : a;
    const Envelope& otherBox = m_boxes[std::size_t(other)];
    for (int p : fewer.members) {
        const Envelope& box = m_boxes[std::size_t(p)];
        if (!box.intersects(otherBox))
            continue;
        bool found = false;
        m_polygonTree.query(box, [&](int q) {
            found = shapeOf(q) == other && polygonsOverlap(p, q);
            return !found;
        });
        if (found)
            return true;
    }
    return false;
}

bool GroupScan::polygonsOverlap(int a, int b)
{
    const std::uint64_t key = (std::uint64_t(std::uint32_t(std::min(a, b))) << 32) | std::uint32_t(std::max(a, b));
    const auto known = m_weighed.find(key);
    if (known != m_weighed.end())
        return known->second;
    const bool overlap = m_prepared[std::size_t(a)]->overlaps(*m_prepared[std::size_t(b)]);
    m_weighed.emplace(key, overlap);
    return overlap;
}

int GroupScan::findRoot(int polygon)
{
    int r = polygon;
    while (m_root[std::size_t(r)] != r)
        r = m_root[std::size_t(r)] = m_root[std::size_t(m_root[std::size_t(r)])];
    return r;
}

int GroupScan::shapeOf(int polygon)
{
    return m_shapeOfRoot[std::size_t(findRoot(polygon))];
}

// Appends the union of the two shapes at the end, as SetMerger::merge
// does, made of the polygons of both; its box is their boxes together.
void GroupScan::merge(int first, int second)
{
    const int id = int(m_shapes.size());
    std::vector<int>& a = m_shapes[std::size_t(first)].members;
    std::vector<int>& b = m_shapes[std::size_t(second)].members;
    std::vector<int>& more = a.size() >= b.size() ? a : b;
    std::vector<int>& fewer = &more == &a ? b : a;
    // The polygons of the smaller shape join the larger one's set.
    const int root = findRoot(more.front());
    m_root[std::size_t(findRoot(fewer.front()))] = root;
    m_shapeOfRoot[std::size_t(root)] = id;
    Shape united;
    united.members = std::move(more);
    united.members.insert(united.members.end(), fewer.begin(), fewer.end());
    Envelope box = m_boxes[std::size_t(first)];
    box.expandToInclude(&m_boxes[std::size_t(second)]);
    for (const int retired : {first, second}) {
        m_scan.retire(retired);
        m_shapes[std::size_t(retired)].members = std::vector<int>();
    }
    m_unions.emplace_back(first, second);

    m_boxes.push_back(box);
    m_shapes.push_back(std::move(united));
    m_scan.append();
}

// The points of the regions of a group's polygons, one region after
// another: among them every corner of the outline of the group's union that
// is a point of the polygons (the union adds the crossings of their edges),
// and so the corners of the hull of those. `progress` may stop it.
QPolygonF regionPoints(const QList<QPolygonF*>& set, const std::vector<int>& members, RunProgress* progress)
{
    std::vector<QPolygonF> rings(members.size());
    forEachOnPool(int(members.size()), [&](int k) {
        rings[std::size_t(k)] = regionPolygon(*polygonRegion(*set[members[std::size_t(k)]]));
    }, progress);
    QPolygonF points;
    for (const QPolygonF& ring : rings)
        points += ring;
    return points;
}

// The box of the polygon's points: the first guess at its region's box, for
// the first grouping (the region's outline may be traced anew, as an
// even-odd fill or a made-valid ring; the merged groups are checked against
// the regions' own boxes). Null when a point is not finite, as the region is
// then empty.
Envelope pointBox(const QPolygonF& polygon)
{
    Envelope box;
    for (const QPointF& p : polygon) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return Envelope();
        box.expandToInclude(p.x(), p.y());
    }
    return box;
}

// Joins the groups any of whose boxes meet into groups of the joined ones'
// members, in set order, to be merged anew. Returns the places of the
// joined groups; the others stay as they are.
std::vector<std::size_t> joinMeetingGroups(std::vector<GroupMerge>& groups)
{
    if (groups.size() < 2)
        return {};
    std::vector<std::size_t> root(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
        root[g] = g;
    const auto find = [&root](std::size_t g) {
        while (root[g] != g)
            g = root[g] = root[root[g]];
        return g;
    };

    std::size_t boxCount = 0;
    for (const GroupMerge& group : groups)
        boxCount += group.boxes.size();
    BoxTree tree(10, boxCount);
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (const Envelope& box : groups[g].boxes)
            if (!box.isNull())
                tree.insert(box, int(g));
    bool joined = false;
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (const Envelope& box : groups[g].boxes)
            if (!box.isNull())
                tree.query(box, [&](int other) {
                    const std::size_t a = find(g), b = find(std::size_t(other));
                    if (a != b) {
                        root[std::max(a, b)] = std::min(a, b);
                        joined = true;
                    }
                });
    if (!joined)
        return {};

    std::vector<std::size_t> size(groups.size(), 0);
    for (std::size_t g = 0; g < groups.size(); ++g)
        ++size[find(g)];
    std::vector<GroupMerge> next;
    std::vector<std::size_t> placeOf(groups.size(), SIZE_MAX), fresh;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::size_t r = find(g);
        if (size[r] == 1) {
            next.push_back(std::move(groups[g]));
            continue;
        }
        if (placeOf[r] == SIZE_MAX) {
            placeOf[r] = next.size();
            fresh.push_back(next.size());
            next.emplace_back();
        }
        std::vector<int>& members = next[placeOf[r]].members;
        members.insert(members.end(), groups[g].members.begin(), groups[g].members.end());
    }
    for (std::size_t g : fresh)
        std::sort(next[g].members.begin(), next[g].members.end());
    groups.swap(next);
    return fresh;
}

// Merges the listed groups, the largest first, on the pool, each merge
// adding `step` to the work done of `progress`.
void mergeGroups(const QList<QPolygonF*>& set, std::vector<GroupMerge>& groups, std::vector<std::size_t> listed,
                 RunProgress* progress, int step)
{
    std::stable_sort(listed.begin(), listed.end(), [&groups](std::size_t a, std::size_t b) {
        return groups[a].members.size() > groups[b].members.size();
    });
    forEachOnPool(int(listed.size()), [&](int k) { SetMerger(set, groups[listed[std::size_t(k)]], progress, step).run(); },
                  progress);
}

// Leaves in `set` what the straightforward merge of the whole set leaves:
// the kept polygons of the set in their order, then the kept unions in the
// order they were made. That order interleaves the groups: the whole set's
// first pair is the first of the groups' first pairs, by the place in the
// set of its earlier shape, so the groups' unions are replayed in that order.
void gatherKept(QList<QPolygonF*>& set, std::vector<GroupMerge>& groups)
{
    const int n = set.size();
    std::vector<std::vector<int>> unionPlaces(groups.size()); // each union's place after the set's polygons
    const auto placeOf = [&](std::size_t g, int shape) {
        const std::vector<int>& members = groups[g].members;
        return shape < int(members.size()) ? members[std::size_t(shape)]
                                           : n + unionPlaces[g][std::size_t(shape) - members.size()];
    };
    using Next = std::pair<int, std::size_t>; // the place of a group's next union's earlier shape, the group
    std::priority_queue<Next, std::vector<Next>, std::greater<Next>> queue;
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (!groups[g].unions.empty())
            queue.push({placeOf(g, groups[g].unions.front().first), g});
    for (int made = 0; !queue.empty(); ++made) {
        const std::size_t g = queue.top().second;
        queue.pop();
        unionPlaces[g].push_back(made);
        const std::size_t k = unionPlaces[g].size();
        if (k < groups[g].unions.size())
            queue.push({placeOf(g, groups[g].unions[k].first), g});
    }

    std::vector<std::pair<int, QPolygonF*>> kept;
    std::vector<bool> keptMember(std::size_t(n), false);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        GroupMerge& group = groups[g];
        std::size_t u = 0;
        for (int shape : group.kept) {
            const int place = placeOf(g, shape);
            if (place < n) {
                keptMember[std::size_t(place)] = true;
                kept.emplace_back(place, set[place]);
            } else {
                kept.emplace_back(place, new QPolygonF(std::move(group.keptUnions[u++])));
            }
        }
    }
    std::sort(kept.begin(), kept.end());
    for (int i = 0; i < n; ++i)
        if (!keptMember[std::size_t(i)])
            delete set[i];
    set.clear();
    for (const auto& k : kept)
        set.append(k.second);
}

} // namespace

// Polygons apart from each other never meet again in the straightforward
// merge when no box of theirs, nor of any union made of them, ever meets a
// box of the others'. So the set is cut into groups whose polygons' boxes
// meet, each group is merged on its own, on the pool, and groups any of
// whose boxes turn out to meet are joined and merged again, until none do.
// Each group then merged exactly what the whole set's merge merges, in the
// same order.
void mergeOverlapping(QList<QPolygonF*>& set, RunProgress* progress)
{
    // On one thread the whole set is one group: no group is merged twice.
    const bool grouped = poolThreadCount() > 1;
    std::vector<GroupMerge> groups(grouped ? std::size_t(set.size()) : 1);
    for (int i = 0; i < set.size(); ++i) {
        GroupMerge& group = groups[grouped ? std::size_t(i) : 0];
        group.members.push_back(i);
        group.boxes.push_back(pointBox(*set[i]));
    }
    joinMeetingGroups(groups);
    std::vector<std::size_t> listed(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
        listed[g] = g;
    // The work done counts the merges of the first round, which makes most
    // of them: a joined group makes its groups' merges again.
    int step = 1;
    do {
        mergeGroups(set, groups, listed, progress, step);
        step = 0;
        if (progress && progress->cancelled())
            return;
        listed = joinMeetingGroups(groups);
    } while (!listed.empty());
    gatherKept(set, groups);
}

void removeMinorOverlaps(QList<QPolygonF*>& positive, QList<QPolygonF*>& negative, double ratio,
                         RunProgress* progress)
{
    // A removal restarts the pair scan, but every pair before the removed one
    // was weighed and kept, and removals only shrink the sets: the rescan
    // would keep them again. So the scan goes on where it stood, and for each
    // positive polygon it weighs only the negative ones whose boxes meet its
    // own, in set order. What a pair weighs (do they overlap, by how much)
    // depends on the pair alone: it is measured first, on the pool, for every
    // pair whose boxes meet, and the scan then only decides.
    std::vector<Envelope> negativeBoxes(std::size_t(negative.size()));
    forEachOnPool(negative.size(), [&](int j) {
        negativeBoxes[std::size_t(j)] = *polygonRegion(*negative[j])->getEnvelopeInternal();
    }, progress);
    BoxTree negativeTree(10, negativeBoxes.size());
    for (std::size_t j = 0; j < negativeBoxes.size(); ++j)
        if (!negativeBoxes[j].isNull())
            negativeTree.insert(negativeBoxes[j], int(j));
    negativeTree.build();

    // The positive polygons in strips across the map, so that each strip
    // meets few negative ones; a strip's thread makes their regions once.
    std::vector<int> byColumn(std::size_t(positive.size()));
    for (int i = 0; i < positive.size(); ++i)
        byColumn[std::size_t(i)] = i;
    const auto column = [&positive](int i) {
        const QRectF r = positive[i]->boundingRect();
        return r.left() + r.width() / 2;
    };
    std::vector<double> columns(byColumn.size());
    for (int i = 0; i < positive.size(); ++i)
        columns[std::size_t(i)] = column(i);
    std::stable_sort(byColumn.begin(), byColumn.end(),
                     [&columns](int a, int b) { return columns[std::size_t(a)] < columns[std::size_t(b)]; });
    const int strips = std::min(int(byColumn.size()), 4 * poolThreadCount());

    using Overlap = std::pair<int, double>; // a negative polygon, the area it shares
    std::vector<std::vector<Overlap>> overlapsOf(std::size_t(positive.size())); // in set order
    forEachOnPool(strips, [&](int strip) {
        struct Region
        {
            std::unique_ptr<Geometry> region;
            std::unique_ptr<PreparedRegion> prepared;
        };
        std::map<int, Region> negativeRegions;
        std::vector<int> near;
        const std::size_t begin = byColumn.size() * std::size_t(strip) / std::size_t(strips);
        const std::size_t end = byColumn.size() * std::size_t(strip + 1) / std::size_t(strips);
        for (std::size_t k = begin; k < end && (!progress || progress->goOn()); ++k) {
            const int i = byColumn[k];
            const QPolygonF& p = *positive[i];
            const std::unique_ptr<Geometry> region = polygonRegion(p);
            if (region->isEmpty())
                continue;
            const PreparedRegion prepared(*region);
            near.clear();
            negativeTree.query(*region->getEnvelopeInternal(), [&near](int j) { near.push_back(j); });
            std::sort(near.begin(), near.end());
            for (int j : near) {
                const QPolygonF& n = *negative[j];
                if (isSamePolygon(p, n))
                    continue;
                Region& other = negativeRegions[j];
                if (!other.region) {
                    other.region = polygonRegion(n);
                    other.prepared = std::make_unique<PreparedRegion>(*other.region);
                }
                // Regions apart have no overlay to weigh; for those whose
                // boundaries only meet, the overlay's area is the test.
                if (prepared.contact(*other.prepared) == PreparedRegion::Contact::Apart)
                    continue;
                const double areaI = overlapArea(*region, *other.region);
                if (areaI > 0)
                    overlapsOf[std::size_t(i)].emplace_back(j, areaI);
            }
        }
    }, progress);
    if (progress && progress->cancelled())
        return;

    std::vector<bool> negativeRemoved(std::size_t(negative.size()), false);
    std::vector<bool> positiveRemoved(std::size_t(positive.size()), false);
    for (int i = 0; i < positive.size(); ++i) {
        const double areaP = polygonArea(*positive[i]);
        for (const Overlap& overlap : overlapsOf[std::size_t(i)]) {
            const int j = overlap.first;
            const double areaI = overlap.second;
            if (negativeRemoved[std::size_t(j)])
                continue;
            const double areaN = polygonArea(*negative[j]);
            if (areaP > areaN && areaI / areaN >= ratio) {
                negativeRemoved[std::size_t(j)] = true;
            } else if (areaN > areaP && areaI / areaP >= ratio) {
                positiveRemoved[std::size_t(i)] = true;
                break;
            }
        }
    }
    const auto dropRemoved = [](QList<QPolygonF*>& set, const std::vector<bool>& removed) {
        QList<QPolygonF*> kept;
        for (int k = 0; k < set.size(); ++k) {
            if (removed[std::size_t(k)])
                delete set[k];
            else
                kept.append(set[k]);
        }
        set.swap(kept);
    };
    dropRemoved(positive, positiveRemoved);
    dropRemoved(negative, negativeRemoved);
}

double polygonArea(const QPolygonF& polygon)
{
    const int n = polygon.size();
    if (n == 0)
        return 0;
    double sum = 0;
    for (int i = 0, j = n - 1; i < n; j = i++)
        sum += polygon[j].x() * polygon[i].y() - polygon[j].y() * polygon[i].x();
    return std::fabs(sum) / 2;
}

// Every connected group of overlapping polygons is found by the scan of
// the polygons alone. A group is merged on its own, on the pool, the
// largest first: pair by pair as the set's merge merges it when it is
// small, else at once, as its polygons' region points. The groups' unions
// are then replayed in the order the set's merge makes them.
void mergeOverlapping(QList<QPolygonF*>& set, int largeGroup, RunProgress* progress)
{
    std::vector<GroupMerge> groups;
    {
        GroupScan scan(set, progress);
        if (!scan.run())
            return;
        groups = scan.groups();
    }
    std::vector<std::size_t> merged;
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (groups[g].members.size() > 1)
            merged.push_back(g);
    std::stable_sort(merged.begin(), merged.end(), [&groups](std::size_t a, std::size_t b) {
        return groups[a].members.size() > groups[b].members.size();
    });
    forEachOnPool(int(merged.size()), [&](int k) {
        GroupMerge& group = groups[merged[std::size_t(k)]];
        if (group.members.size() <= std::size_t(std::max(largeGroup, 1))) {
            SetMerger(set, group, progress, 1).run();
            return;
        }
        group.keptUnions.push_back(regionPoints(set, group.members, progress));
    }, progress);
    if (progress && progress->cancelled())
        return;
    gatherKept(set, groups);
}
