#include "analysis/stages/openContourWorker.h"

#include "analysis/stages/crossings.h"
#include "kernel/geosSetup.h"
#include "kernel/lineTests.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include <geos/geom/CoordinateArraySequence.h>
#include <geos/geom/Geometry.h>
#include <geos/geom/GeometryFactory.h>
#include <geos/geom/LineString.h>
#include <geos_c.h>

#include <QVector>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using geos::geom::Geometry;
using geos::geom::GeometryFactory;

// Contours are thinned with this tolerance (map units) before the search.
constexpr double kContourTolerance = 3.0;
// Node angles are compared with bendAngle through this literal factor.
constexpr double kDegreesPerRadian = 57.29577950560105;
// Offset curves: segments per quarter circle, bevel joins, no mitre limit.
constexpr int kQuadrantSegments = 2;
constexpr int kBevelJoin = 3;
constexpr double kMitreLimit = 0.0;

struct GeosGeometryRelease
{
    GEOSContextHandle_t handle;
    void operator()(GEOSGeometry* g) const { GEOSGeom_destroy_r(handle, g); }
};
using GeosGeometryPtr = std::unique_ptr<GEOSGeometry, GeosGeometryRelease>;

// The offset curve of `line` at `width` (left of the line when positive),
// null when GEOS delivers none. The plain-function geometry type is the
// class interface's Geometry, so the line string passes as it is.
GeosGeometryPtr offsetCurve(GEOSContextHandle_t handle, const Geometry& line, double width)
{
    const auto* g = reinterpret_cast<const GEOSGeometry*>(&line);
    return GeosGeometryPtr(
        GEOSOffsetCurve_r(handle, g, width, kQuadrantSegments, kBevelJoin, kMitreLimit),
        GeosGeometryRelease{handle});
}

// Places a bend circle on every node of one offset-curve component that
// turns more sharply than bendAngle and appends the pieces they cut out of
// `contour` to `result`, in bend-node order.
void searchComponent(const Geometry& component, VqPline& contour, const QwtDotsCommand& command,
                     VqPlineList& result)
{
    const std::unique_ptr<geos::geom::CoordinateSequence> points = component.getCoordinates();
    VqPline offset;
    for (std::size_t k = 0; k < points->size(); ++k)
        offset.addTailPt(points->getX(k), points->getY(k), 0.0);
    offset.redundant(command.offsetTolerance);
    offset.calculateAngle();

    QVector<VqPlNode> piece;
    for (int j = 0; j < offset.getCount(); ++j) {
        if (!(command.bendAngle > offset[j].A * kDegreesPerRadian))
            continue;
        VqPline circle;
        circle.createEllipse(VqPoint(offset[j]), command.ellipseSize);
        circle.calculateLength();
        findBendPiece(circle, contour, piece);
        if (piece.size() > 1)
            result.addPline(new VqPline(piece));
    }
}

void searchContour(VqPline& contour, const GeometryFactory& factory, GEOSContextHandle_t handle,
                   const QwtDotsCommand& command, VqPlineList& result)
{
    contour.redundant(kContourTolerance);
    // Thinning recomputes the positions only from four nodes on; shorter
    // contours get theirs here, since the crossings and pieces rest on them.
    if (contour.getCount() < 4)
        contour.calculateLength();
    if (contour.getHeadPt().y > contour.getTailPt().y) {
        contour.reversePt();
        contour.calculateLength();
    }

    std::vector<geos::geom::Coordinate> coordinates;
    coordinates.reserve(std::size_t(contour.getCount()));
    for (int i = 0; i < contour.getCount(); ++i)
        coordinates.emplace_back(contour[i].x, contour[i].y);
    const std::unique_ptr<geos::geom::LineString> line = factory.createLineString(
        std::make_unique<geos::geom::CoordinateArraySequence>(std::move(coordinates)));

    const GeosGeometryPtr curves[2] = {offsetCurve(handle, *line, command.offsetDistance),
                                       offsetCurve(handle, *line, -command.offsetDistance)};
    for (const GeosGeometryPtr& curve : curves) {
        if (!curve)
            continue;
        const auto& geometry = *reinterpret_cast<const Geometry*>(curve.get());
        for (std::size_t p = 0; p < geometry.getNumGeometries(); ++p) {
            const Geometry& component = *geometry.getGeometryN(p);
            if (component.getNumPoints() >= 3)
                searchComponent(component, contour, command, result);
        }
    }
}

} // namespace

void findBendPiece(const VqPline& circle, VqPline& contour, QVector<VqPlNode>& piece)
{
    piece.clear();
    QVector<VqPlNode> crossings;
    findCrossings(circle, contour, crossings);
    if (crossings.isEmpty())
        return;

    const VqPlNode& head = contour.getHeadPt();
    const VqPlNode& tail = contour.getTailPt();
    const bool headInside = circle.contains(head);
    const bool tailInside = circle.contains(tail);

    if (crossings.size() == 1) {
        const double l = crossings.first().L;
        if (headInside && !tailInside)
            pieceBetweenLengths(0, l, piece, contour);
        else if (tailInside && !headInside)
            pieceBetweenLengths(l, contour.getLength(), piece, contour);
        return;
    }

    double from = crossings.first().L;
    double to = crossings.last().L;
    if (headInside)
        from = 0;
    else if (tailInside)
        to = contour.getLength() - 1;
    else if (isOnPline(VqPoint(head), circle))
        from = 0;
    else if (isOnPline(VqPoint(tail), circle))
        to = contour.getLength() - 1;
    pieceBetweenLengths(from, to, piece, contour);
}

VqPlineList* searchOpenContours(QwtDotsCommand command)
{
    std::unique_ptr<VqPlineList> result(new VqPlineList);
    const vq::detail::GeosContext context;

    // Read through const access: the list is shared with the other tasks and
    // must not detach; only the contours of this range are changed.
    const QList<VqPline*>& contours = command.contourList->plines;
    const int first = std::max(command.startIndex, 0);
    const int last = std::min(command.endIndex, contours.size() - 1);
    for (int i = first; i <= last && (!command.goOn || (*command.goOn)()); ++i) {
        VqPline* contour = contours.at(i);
        // A contour of fewer than two nodes has no line to offset.
        if (contour && contour->getCount() >= 2)
            searchContour(*contour, vq::detail::outlineFactory(), context.handle, command, *result);
    }
    return result.release();
}
