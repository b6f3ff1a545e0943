#include "analysis/stages/openOutlines.h"

#include "analysis/runProgress.h"
#include "analysis/stages/classification.h"
#include "analysis/stages/polygonMerging.h"
#include "kernel/geosSetup.h"
#include "parallel/threadPool.h"
#include "grid/VqGrid.h"
#include "grid/gridStatistics.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include <geos/geom/CoordinateArraySequence.h>
#include <geos/geom/Geometry.h>
#include <geos/geom/GeometryFactory.h>
#include <geos/geom/LineString.h>
#include <geos/geom/LinearRing.h>
#include <geos/geom/Polygon.h>

#include <QPair>
#include <QSet>

#include <exception>
#include <memory>
#include <vector>

using namespace vq::detail;

namespace {

using geos::geom::Coordinate;
using geos::geom::CoordinateArraySequence;
using geos::geom::Geometry;
using geos::geom::GeometryFactory;

bool isUsablePolygon(const Geometry& g)
{
    return g.getGeometryTypeId() == geos::geom::GEOS_POLYGON && !g.isEmpty();
}

// Replaces the outline's nodes by the points of `points`, with z = 0.
void setNodes(VqPline& outline, const geos::geom::CoordinateSequence& points)
{
    outline.removeAll();
    for (std::size_t k = 0; k < points.size(); ++k)
        outline.addTailPt(points.getX(k), points.getY(k), 0.0);
}

// The nodes of the bend pieces of one class.
using PieceNodes = QSet<QPair<double, double>>;

PieceNodes nodesOf(const QList<QPolygonF*>& pieces)
{
    PieceNodes nodes;
    for (const QPolygonF* p : pieces)
        for (const QPointF& q : *p)
            nodes.insert({q.x(), q.y()});
    return nodes;
}

// The points of a merged shape that are nodes of its pieces. The union adds
// the crossings of the pieces' edges, which lie on those edges and so never
// on a corner of the hull; rounded, one of them can land a hair outside a
// straight run of the hull, where the limbs of a nose line up, and take the
// place of true corners. A shape with fewer than two such points (an overlay
// that had to move every vertex) keeps all of its points.
QPolygonF pieceNodesOf(const QPolygonF& shape, const PieceNodes& nodes)
{
    QPolygonF kept;
    for (const QPointF& q : shape)
        if (nodes.contains({q.x(), q.y()}))
            kept << q;
    return kept.size() >= 2 ? kept : shape;
}

// A polygon set that deletes what it still holds, also when GEOS throws.
struct PolygonSet
{
    QList<QPolygonF*> polygons;

    PolygonSet() = default;
    PolygonSet(const PolygonSet&) = delete;
    PolygonSet& operator=(const PolygonSet&) = delete;
    ~PolygonSet() { qDeleteAll(polygons); }
};

} // namespace

double outlineMean(const VqPline& structure, const VqGrid& grid)
{
    double sum = 0;
    int count = 0;
    for (int i = 0; i < structure.getCount(); ++i) {
        const double v = grid.valueAt(structure[i].x, structure[i].y);
        if (VqGrid::isBlank(v))
            continue;
        sum += v;
        ++count;
    }
    return count > 0 ? sum / count : 0;
}

void classifyOpenStructures(VqPlineList& structures, const VqGrid& grid,
                            QList<QPolygonF*>& positive, QList<QPolygonF*>& negative, RunProgress* progress)
{
    // Each structure is weighed on its own, on the pool; the sets take them in order.
    const QList<VqPline*>& all = structures.plines;
    std::vector<char> isPositive(std::size_t(all.size()));
    forEachOnPool(all.size(), [&](int i) {
        if (VqPline* s = all[i])
            isPositive[std::size_t(i)] = isPositiveStructure(outlineMean(*s, grid), gridMeanInside(*s, grid, nullptr, nullptr));
    }, progress);
    if (progress && progress->cancelled())
        return;
    for (int i = 0; i < all.size(); ++i)
        if (const VqPline* s = all[i])
            (isPositive[std::size_t(i)] ? positive : negative).append(new QPolygonF(s->toQPolygonF()));
}

VqPline outlineOf(const QPolygonF& shape, const GeometryFactory& factory, bool smooth,
                  double bufferDistance)
{
    VqPline outline;
    // A line string needs two points; fewer have no hull to outline.
    if (shape.size() < 2)
        return outline;

    std::vector<Coordinate> points;
    points.reserve(std::size_t(shape.size()));
    for (const QPointF& p : shape)
        points.emplace_back(p.x(), p.y());
    const std::unique_ptr<geos::geom::LineString> line =
        factory.createLineString(std::make_unique<CoordinateArraySequence>(std::move(points)));
    const std::unique_ptr<Geometry> hull = line->convexHull();
    if (!hull || !isUsablePolygon(*hull))
        return outline;
    setNodes(outline, *hull->getCoordinates());

    if (smooth) {
        VqPline spline;
        spline.createSpline(outline, outline.getCount() / 2, true);
        outline.copyPt(spline);
    }

    if (bufferDistance > 0 && !outline.isEmpty()) {
        std::vector<Coordinate> ring;
        ring.reserve(std::size_t(outline.getCount()) + 1);
        for (int i = 0; i < outline.getCount(); ++i)
            ring.emplace_back(outline[i].x, outline[i].y);
        ring.emplace_back(outline[0].x, outline[0].y);
        std::unique_ptr<geos::geom::Polygon> polygon = factory.createPolygon(
            factory.createLinearRing(std::make_unique<CoordinateArraySequence>(std::move(ring))));
        const std::unique_ptr<Geometry> buffered = polygon->buffer(bufferDistance);
        if (buffered && isUsablePolygon(*buffered)) {
            const auto& exterior = *static_cast<const geos::geom::Polygon&>(*buffered).getExteriorRing();
            setNodes(outline, *exterior.getCoordinatesRO());
        }
    }
    return outline;
}

namespace {

// Groups of overlapping pieces up to this many are united pair by pair; a
// larger group, whose unions of unions grow with every piece, at once: its
// outline is the hull of its pieces' nodes either way. Rugged maps make
// groups of thousands of pieces.
constexpr int kLargeGroup = 256;

// One class's shapes merged and outlined, on the thread that runs it, with
// a factory of its own; what fails is kept, by step, for the caller.
struct ClassOutlines
{
    ClassOutlines(PolygonSet& s, PolygonSet& o, RunProgress* p) : shapes(s), outlines(o), progress(p) {}

    PolygonSet& shapes;
    PolygonSet& outlines;
    RunProgress* const progress;
    std::exception_ptr mergeError, outlineError;

    void run(bool smoothOutlines, double bufferDistance)
    {
        const PieceNodes nodes = nodesOf(shapes.polygons);
        try {
            mergeOverlapping(shapes.polygons, kLargeGroup, progress);
        } catch (...) {
            mergeError = std::current_exception();
            return;
        }
        // Every shape is outlined on its own, on the pool, with the factory
        // of the outlining thread.
        std::vector<QPolygonF> outlined(std::size_t(shapes.polygons.size()));
        try {
            forEachOnPool(shapes.polygons.size(), [&](int i) {
                outlined[std::size_t(i)] = outlineOf(pieceNodesOf(*shapes.polygons[i], nodes),
                                                     vq::detail::outlineFactory(), smoothOutlines, bufferDistance)
                        .toQPolygonF();
            }, progress);
        } catch (...) {
            outlineError = std::current_exception();
            return;
        }
        if (progress && progress->cancelled())
            return;
        for (QPolygonF& outline : outlined)
            if (!outline.isEmpty())
                outlines.polygons.append(new QPolygonF(std::move(outline)));
    }
};

} // namespace

bool outlineOpenStructures(VqPlineList& structures, const VqGrid& grid, bool smoothOutlines,
                           double bufferDistance, double overlapRatio, VqPlineList& positiveList,
                           VqPlineList& negativeList, RunProgress* progress)
{
    const auto cancelled = [progress] { return progress && progress->cancelled(); };
    PolygonSet positive, negative;
    classifyOpenStructures(structures, grid, positive.polygons, negative.polygons, progress);
    if (cancelled())
        return false;

    // Each class is merged and outlined on its own, the two side by side on
    // the pool. A failure is rethrown as the classes one after the other
    // would have met it: merging comes before outlining, the positive class
    // before the negative.
    PolygonSet positiveOutlines, negativeOutlines;
    ClassOutlines positiveWork(positive, positiveOutlines, progress), negativeWork(negative, negativeOutlines, progress);
    forEachOnPool(2, [&](int k) { (k == 0 ? positiveWork : negativeWork).run(smoothOutlines, bufferDistance); },
                  progress);
    for (const std::exception_ptr& error :
         {positiveWork.mergeError, negativeWork.mergeError, positiveWork.outlineError, negativeWork.outlineError})
        if (error)
            std::rethrow_exception(error);
    if (cancelled())
        return false;

    removeMinorOverlaps(positiveOutlines.polygons, negativeOutlines.polygons, overlapRatio, progress);
    if (cancelled())
        return false;

    const auto store = [](const PolygonSet& outlines, VqPlineList& list) {
        for (const QPolygonF* p : outlines.polygons) {
            auto* outline = new VqPline(*p);
            outline->calculateArea();
            list.addPline(outline);
        }
    };
    store(positiveOutlines, positiveList);
    store(negativeOutlines, negativeList);
    return true;
}
