#include "analysis/polygonMerging.h"

#include "analysis/PreparedRegion.h"
#include "analysis/polygonRegions.h"
#include "geometry/planar.h"

#include <geos/geom/Envelope.h>
#include <geos/geom/Geometry.h>
#include <geos/index/strtree/TemplateSTRtree.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace {

using geos::geom::Envelope;
using geos::geom::Geometry;
using BoxTree = geos::index::strtree::TemplateSTRtree<int>;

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

// The boxes of a growing row of shapes, numbered in the order they come.
// Packed trees cannot grow, so shapes added later go into trees of 1, 2, 4, ...
// shapes that merge like the digits of a binary counter: a shape is repacked
// O(log n) times. Nothing leaves the index; the caller skips what is gone.
class GrowingBoxIndex
{
public:
    GrowingBoxIndex(const std::vector<Envelope>& boxes, const std::vector<int>& first) : boxes_(boxes)
    {
        add(first);
    }

    void insert(int id)
    {
        std::vector<int> carry{id};
        std::size_t k = 1;
        for (; k < levels_.size() && !levels_[k].ids.empty(); ++k) {
            carry.insert(carry.end(), levels_[k].ids.begin(), levels_[k].ids.end());
            levels_[k] = Level();
        }
        if (k == levels_.size())
            levels_.emplace_back();
        pack(levels_[k], std::move(carry));
    }

    template <typename Visit>
    void query(const Envelope& box, Visit&& visit)
    {
        for (Level& level : levels_)
            if (level.tree)
                level.tree->query(box, visit);
    }

private:
    struct Level
    {
        std::vector<int> ids;
        std::unique_ptr<BoxTree> tree;
    };

    void add(const std::vector<int>& ids)
    {
        levels_.emplace_back();
        pack(levels_.front(), ids);
    }

    void pack(Level& level, std::vector<int> ids)
    {
        level.tree = std::make_unique<BoxTree>(10, ids.size());
        for (int id : ids)
            level.tree->insert(boxes_[std::size_t(id)], id);
        level.ids = std::move(ids);
    }

    const std::vector<Envelope>& boxes_;
    std::vector<Level> levels_; // level 0: the first shapes, packed once
};

// The pair scan of mergeOverlapping without its restarts. The scan always
// merges the first pair, in set order, of polygons that overlap; whether two
// polygons overlap depends on the two alone. So every shape keeps the later
// shapes its box meets that it has not yet weighed, in set order, and the one
// it was found to overlap first (its partner). A shape none of whose later
// shapes overlaps it has nothing to do until a union arrives near it, and the
// first pair of the set is the partner of the first shape that has one.
class SetMerger
{
public:
    explicit SetMerger(QList<QPolygonF*>& set);
    ~SetMerger();
    void run();

private:
    struct Shape
    {
        std::unique_ptr<QPolygonF> polygon;
        std::unique_ptr<Geometry> region;
        std::unique_ptr<PreparedRegion> prepared;
        std::vector<int> later; // later shapes whose boxes meet this one's, in set order
        std::size_t weighed = 0; // how many of `later` have been weighed
        std::vector<int> waiting; // shapes whose partner this one is
        int partner = -1;
        bool indexed = false; // `later` has been filled from the index
        bool alive = true;
    };

    bool findPartner(int id);
    void merge(int first, int second);
    void retire(int id);
    void append(std::unique_ptr<QPolygonF> polygon, std::unique_ptr<Geometry> region);

    QList<QPolygonF*>& set_;
    std::vector<Shape> shapes_;
    std::vector<Envelope> boxes_;
    std::set<int> open_; // shapes that may still have a partner, or have one
    std::unique_ptr<GrowingBoxIndex> index_;
};

SetMerger::SetMerger(QList<QPolygonF*>& set) : set_(set)
{
    shapes_.reserve(std::size_t(set.size()) * 2);
    boxes_.reserve(std::size_t(set.size()) * 2);
    for (QPolygonF*& p : set) {
        Shape s;
        s.polygon.reset(p);
        p = nullptr;
        shapes_.push_back(std::move(s));
    }
    set.clear();
}

// The set gets back what is left, in order, also when GEOS throws.
SetMerger::~SetMerger()
{
    for (Shape& s : shapes_)
        if (s.alive)
            set_.append(s.polygon.release());
}

void SetMerger::run()
{
    std::vector<int> indexed;
    for (std::size_t id = 0; id < shapes_.size(); ++id) {
        Shape& s = shapes_[id];
        s.region = polygonRegion(*s.polygon);
        s.prepared = std::make_unique<PreparedRegion>(*s.region);
        boxes_.push_back(*s.region->getEnvelopeInternal());
        if (s.region->isEmpty())
            continue;
        indexed.push_back(int(id));
        open_.insert(int(id));
    }
    index_ = std::make_unique<GrowingBoxIndex>(boxes_, indexed);

    while (!open_.empty()) {
        const int first = *open_.begin();
        if (shapes_[std::size_t(first)].partner < 0 && !findPartner(first)) {
            open_.erase(open_.begin());
            continue;
        }
        merge(first, shapes_[std::size_t(first)].partner);
    }
}

bool SetMerger::findPartner(int id)
{
    Shape& s = shapes_[std::size_t(id)];
    if (!s.indexed) {
        s.indexed = true;
        index_->query(boxes_[std::size_t(id)], [&](int other) {
            if (other > id && shapes_[std::size_t(other)].alive)
                s.later.push_back(other);
        });
        std::sort(s.later.begin(), s.later.end());
    }
    while (s.weighed < s.later.size()) {
        const int other = s.later[s.weighed++];
        const Shape& o = shapes_[std::size_t(other)];
        if (!o.alive || isSamePolygon(*s.polygon, *o.polygon) || !s.prepared->overlaps(*o.prepared))
            continue;
        s.partner = other;
        shapes_[std::size_t(other)].waiting.push_back(id);
        return true;
    }
    return false;
}

void SetMerger::merge(int first, int second)
{
    std::unique_ptr<Geometry> united =
        regionUnion(*shapes_[std::size_t(first)].region, *shapes_[std::size_t(second)].region);
    auto polygon = std::make_unique<QPolygonF>(regionPolygon(*united));
    retire(first);
    retire(second);
    append(std::move(polygon), std::move(united));
}

// Takes a merged shape out of the set; shapes that had it as their partner
// go on with their next later shape.
void SetMerger::retire(int id)
{
    Shape& s = shapes_[std::size_t(id)];
    s.alive = false;
    open_.erase(id);
    for (int w : s.waiting)
        if (shapes_[std::size_t(w)].partner == id)
            shapes_[std::size_t(w)].partner = -1;
    s.prepared.reset();
    s.polygon.reset();
    s.region.reset();
    s.later = std::vector<int>();
    s.waiting = std::vector<int>();
}

// Appends a union at the end of the set. Shapes whose later shapes were
// already gathered meet it as their last later shape.
void SetMerger::append(std::unique_ptr<QPolygonF> polygon, std::unique_ptr<Geometry> region)
{
    const int id = int(shapes_.size());
    boxes_.push_back(*region->getEnvelopeInternal());
    Shape s;
    s.polygon = std::move(polygon);
    s.region = std::move(region);
    s.prepared = std::make_unique<PreparedRegion>(*s.region);
    shapes_.push_back(std::move(s));
    index_->query(boxes_.back(), [&](int other) {
        Shape& o = shapes_[std::size_t(other)];
        if (o.alive && o.indexed) {
            o.later.push_back(id);
            open_.insert(other);
        }
    });
    index_->insert(id);
    open_.insert(id);
}

} // namespace

void mergeOverlapping(QList<QPolygonF*>& set)
{
    SetMerger merger(set);
    merger.run();
}

void removeMinorOverlaps(QList<QPolygonF*>& positive, QList<QPolygonF*>& negative, double ratio)
{
    // A removal restarts the pair scan, but every pair before the removed one
    // was weighed and kept, and removals only shrink the sets: the rescan
    // would keep them again. So the scan goes on where it stood, and for each
    // positive polygon it weighs only the negative ones whose boxes meet its
    // own, in set order.
    std::vector<std::unique_ptr<Geometry>> negativeRegions;
    std::vector<std::unique_ptr<PreparedRegion>> negativePrepared;
    BoxTree negativeBoxes(10, std::size_t(negative.size()));
    for (int j = 0; j < negative.size(); ++j) {
        negativeRegions.push_back(polygonRegion(*negative[j]));
        negativePrepared.push_back(std::make_unique<PreparedRegion>(*negativeRegions.back()));
        if (!negativeRegions.back()->isEmpty())
            negativeBoxes.insert(*negativeRegions.back()->getEnvelopeInternal(), j);
    }
    std::vector<bool> negativeRemoved(std::size_t(negative.size()), false);
    std::vector<bool> positiveRemoved(std::size_t(positive.size()), false);
    std::vector<int> near;
    for (int i = 0; i < positive.size(); ++i) {
        const QPolygonF& p = *positive[i];
        const std::unique_ptr<Geometry> region = polygonRegion(p);
        if (region->isEmpty())
            continue;
        const PreparedRegion prepared(*region);
        near.clear();
        negativeBoxes.query(*region->getEnvelopeInternal(), [&near](int j) { near.push_back(j); });
        std::sort(near.begin(), near.end());
        const double areaP = polygonArea(p);
        for (int j : near) {
            const QPolygonF& n = *negative[j];
            // Regions that do not overlap have no overlay to weigh.
            if (negativeRemoved[std::size_t(j)] || isSamePolygon(p, n)
                || !prepared.overlaps(*negativePrepared[std::size_t(j)]))
                continue;
            const double areaI = overlapArea(*region, *negativeRegions[std::size_t(j)]);
            if (!(areaI > 0))
                continue;
            const double areaN = polygonArea(n);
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
