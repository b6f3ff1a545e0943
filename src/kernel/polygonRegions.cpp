#include "kernel/polygonRegions.h"

#include "kernel/PreparedRegion.h"
#include "kernel/geosSetup.h"

#include <geos/algorithm/RayCrossingCounter.h>
#include <geos/geom/CoordinateArraySequence.h>
#include <geos/geom/Geometry.h>
#include <geos/geom/GeometryFactory.h>
#include <geos/geom/LinearRing.h>
#include <geos/geom/Point.h>
#include <geos/geom/Polygon.h>
#include <geos/geom/PrecisionModel.h>
#include <geos/geom/util/PolygonExtracter.h>
#include <geos/operation/overlayng/CoverageUnion.h>
#include <geos/operation/overlayng/OverlayNG.h>
#include <geos/operation/overlayng/OverlayNGRobust.h>
#include <geos/operation/overlayng/PrecisionUtil.h>
#include <geos/operation/polygonize/Polygonizer.h>
#include <geos/operation/valid/MakeValid.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace vq::detail {
namespace {

using geos::geom::Coordinate;
using geos::geom::Geometry;
using geos::geom::GeometryFactory;
using geos::operation::overlayng::OverlayNG;
using geos::operation::overlayng::OverlayNGRobust;

void appendRing(const geos::geom::LineString& ring, QPolygonF& out)
{
    const geos::geom::CoordinateSequence& points = *ring.getCoordinatesRO();
    for (std::size_t k = 0; k < points.size(); ++k)
        out << QPointF(points.getX(k), points.getY(k));
}

// The polygons of a geometry, as one polygonal geometry (several made with
// `factory`): the lines and points that validation and snapped overlays
// leave of collapsed parts enclose no area.
std::unique_ptr<Geometry> polygonalPart(std::unique_ptr<Geometry> g, const GeometryFactory& factory)
{
    if (g->getDimension() == geos::geom::Dimension::A
        && g->getGeometryTypeId() != geos::geom::GEOS_GEOMETRYCOLLECTION)
        return g;
    std::vector<const geos::geom::Polygon*> parts;
    geos::geom::util::PolygonExtracter::getPolygons(*g, parts);
    if (parts.size() == 1)
        return parts.front()->clone();
    std::vector<std::unique_ptr<Geometry>> polygons;
    for (const geos::geom::Polygon* p : parts)
        polygons.push_back(p->clone());
    return factory.createMultiPolygon(std::move(polygons));
}

// The even-odd fill of a ring that crosses or touches itself: the faces of
// its noded line work whose points lie inside the ring by odd ray-crossing
// parity, dissolved where two of them share an edge that the ring runs along
// twice. Spikes and folds leave no face. Should a face's interior point fall
// on the ring itself, MakeValid, which keeps the same faces more slowly,
// decides.
std::unique_ptr<Geometry> evenOddFill(const geos::geom::Polygon& shape)
{
    const geos::geom::LinearRing& ring = *shape.getExteriorRing();
    std::unique_ptr<Geometry> noded = OverlayNGRobust::Union(&ring);
    geos::operation::polygonize::Polygonizer polygonizer;
    polygonizer.add(noded.get());
    std::vector<std::unique_ptr<Geometry>> kept;
    for (std::unique_ptr<geos::geom::Polygon>& face : polygonizer.getPolygons()) {
        const std::unique_ptr<geos::geom::Point> inside = face->getInteriorPoint();
        const geos::geom::Location where =
            inside && !inside->isEmpty()
                ? geos::algorithm::RayCrossingCounter::locatePointInRing(*inside->getCoordinate(),
                                                                        *ring.getCoordinatesRO())
                : geos::geom::Location::BOUNDARY;
        if (where == geos::geom::Location::BOUNDARY)
            return polygonalPart(geos::operation::valid::MakeValid().build(&shape), *shape.getFactory());
        if (where == geos::geom::Location::INTERIOR)
            kept.push_back(std::move(face));
    }
    if (kept.size() == 1)
        return std::move(kept.front());
    // Kept faces meet at the ring's crossings, which is valid; only an edge
    // run along twice leaves two of them sharing it, to be dissolved.
    std::unique_ptr<Geometry> faces = shape.getFactory()->createMultiPolygon(std::move(kept));
    if (faces->isValid())
        return faces;
    return polygonalPart(geos::operation::overlayng::CoverageUnion::geomunion(faces.get()), *shape.getFactory());
}

// The overlay in the floating precision of the coordinates; null when GEOS
// gives up or when its result is not valid: floating noding can leave a ring
// that touches itself along an edge where near-coincident edges of the two
// regions meet, and a later overlay of that result may fail. (Having tried
// snapping and snap-rounding, OverlayNGRobust rethrows its first topology
// error as a plain std::runtime_error.)
std::unique_ptr<Geometry> floatingOverlay(const Geometry& a, const Geometry& b, int opCode)
{
    try {
        std::unique_ptr<Geometry> result = polygonalPart(OverlayNGRobust::Overlay(&a, &b, opCode), floatingFactory());
        if (result->isValid())
            return result;
    } catch (const std::runtime_error&) {
    }
    return nullptr;
}

// The area that the rings of an invalid region enclose. MakeValid overlays
// the faces of the rings and can give up on the very rings a failed overlay
// left; the zero-width buffer, which nodes them by snap-rounding when it
// must, then traces the same area's outline.
std::unique_ptr<Geometry> madeValid(const Geometry& region)
{
    try {
        return polygonalPart(geos::operation::valid::MakeValid().build(&region), floatingFactory());
    } catch (const std::runtime_error&) {
        return polygonalPart(region.buffer(0), floatingFactory());
    }
}

// The overlay of two regions as a valid region. The floating overlay keeps
// the coordinates' bits and nearly always succeeds. Otherwise it is repeated
// on the inputs made valid, and failing that the valid inputs are snap-rounded
// onto a grid of 14 significant digits of their largest coordinate (a spacing
// of 1e-7 for coordinates from a million up to ten million map units), on
// which the overlay is robust: vertices move by at most half that spacing, far
// below any contour's precision.
std::unique_ptr<Geometry> regionOverlay(const Geometry& a, const Geometry& b, int opCode)
{
    if (std::unique_ptr<Geometry> result = floatingOverlay(a, b, opCode))
        return result;
    const std::unique_ptr<Geometry> madeA = a.isValid() ? nullptr : madeValid(a);
    const std::unique_ptr<Geometry> madeB = b.isValid() ? nullptr : madeValid(b);
    const Geometry& validA = madeA ? *madeA : a;
    const Geometry& validB = madeB ? *madeB : b;
    if (madeA || madeB)
        if (std::unique_ptr<Geometry> result = floatingOverlay(validA, validB, opCode))
            return result;
    const geos::geom::PrecisionModel grid(
        geos::operation::overlayng::PrecisionUtil::safeScale(&validA, &validB));
    return polygonalPart(OverlayNG::overlay(&validA, &validB, opCode, &grid), floatingFactory());
}

} // namespace

std::unique_ptr<Geometry> polygonRegion(const QPolygonF& polygon)
{
    return polygonRegion(polygon, floatingFactory());
}

std::unique_ptr<Geometry> polygonRegion(const QPolygonF& polygon, const GeometryFactory& factory)
{
    std::vector<Coordinate> ring;
    ring.reserve(std::size_t(polygon.size()) + 1);
    for (const QPointF& p : polygon) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return factory.createPolygon();
        ring.emplace_back(p.x(), p.y());
    }
    if (ring.size() < 3)
        return factory.createPolygon();
    if (!ring.front().equals2D(ring.back()))
        ring.push_back(ring.front());
    if (ring.size() < 4)
        return factory.createPolygon();

    std::unique_ptr<geos::geom::Polygon> shape = factory.createPolygon(factory.createLinearRing(
        std::make_unique<geos::geom::CoordinateArraySequence>(std::move(ring))));
    if (shape->isValid())
        return shape;
    return evenOddFill(*shape);
}

QPolygonF regionPolygon(const Geometry& region)
{
    QPolygonF out;
    const auto addRing = [&out](const geos::geom::LineString& ring) {
        const bool first = out.isEmpty();
        const QPointF start = first ? QPointF() : out.first();
        appendRing(ring, out);
        if (!first)
            out << start;
    };
    for (std::size_t i = 0; i < region.getNumGeometries(); ++i) {
        const auto* part = dynamic_cast<const geos::geom::Polygon*>(region.getGeometryN(i));
        if (!part || part->isEmpty())
            continue;
        addRing(*part->getExteriorRing());
        for (std::size_t h = 0; h < part->getNumInteriorRing(); ++h)
            addRing(*part->getInteriorRingN(h));
    }
    return out;
}

std::unique_ptr<Geometry> regionUnion(const Geometry& a, const Geometry& b)
{
    return regionOverlay(a, b, OverlayNG::UNION);
}

double overlapArea(const Geometry& a, const Geometry& b)
{
    if (a.isEmpty() || b.isEmpty() || !a.getEnvelopeInternal()->intersects(b.getEnvelopeInternal()))
        return 0;
    return regionOverlay(a, b, OverlayNG::INTERSECTION)->getArea();
}

bool regionsOverlap(const Geometry& a, const Geometry& b)
{
    return PreparedRegion(a).overlaps(PreparedRegion(b));
}

} // namespace vq::detail
