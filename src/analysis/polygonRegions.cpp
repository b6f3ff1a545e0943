/*
 * Turns Qt point lists into GEOS polygonal geometries, combines or measures those, and flattens
 * them back into one point list. Input passes through polygonRegion, which repairs self-crossing
 * rings; its results can go to regionUnion, overlapArea or regionPolygon. Repaired shapes and
 * unions pass through polygonalPart, so lines and points do not reach the caller.
 */
#include "analysis/polygonRegions.h"

#include <geos/geom/CoordinateArraySequence.h>
#include <geos/geom/Geometry.h>
#include <geos/geom/GeometryFactory.h>
#include <geos/geom/LinearRing.h>
#include <geos/geom/Polygon.h>
#include <geos/geom/util/PolygonExtracter.h>
#include <geos/operation/overlayng/OverlayNG.h>
#include <geos/operation/overlayng/OverlayNGRobust.h>
#include <geos/operation/valid/MakeValid.h>

#include <cmath>
#include <vector>

namespace {

using geos::geom::Coordinate;
using geos::geom::Geometry;
using geos::geom::GeometryFactory;
using geos::operation::overlayng::OverlayNG;
using geos::operation::overlayng::OverlayNGRobust;

const GeometryFactory& floatingFactory()
{
    return *GeometryFactory::getDefaultInstance();
}

void appendRing(const geos::geom::LineString& ring, QPolygonF& out)
{
    const geos::geom::CoordinateSequence& points = *ring.getCoordinatesRO();
    for (std::size_t k = 0; k < points.size(); ++k)
        out << QPointF(points.getX(k), points.getY(k));
}

// The polygons of a geometry, as one polygonal geometry: the lines and points
// that validation and snapped overlays leave of collapsed parts enclose no
// area.
std::unique_ptr<Geometry> polygonalPart(std::unique_ptr<Geometry> g)
{
    // A collection reports the highest dimension among its members, so a polygon gathered with a
    // line also counts as areal; the type test sends it on to the extraction.
    if (g->getDimension() == geos::geom::Dimension::A
        && g->getGeometryTypeId() != geos::geom::GEOS_GEOMETRYCOLLECTION)
        return g;
    std::vector<const geos::geom::Polygon*> parts;
    geos::geom::util::PolygonExtracter::getPolygons(*g, parts);
    // The extracted pointers belong to g, which dies on return, hence the clones. With no polygon
    // at all the result is an empty multipolygon, not null.
    if (parts.size() == 1)
        return parts.front()->clone();
    std::vector<std::unique_ptr<Geometry>> polygons;
    for (const geos::geom::Polygon* p : parts)
        polygons.push_back(p->clone());
    return floatingFactory().createMultiPolygon(std::move(polygons));
}

} // namespace

std::unique_ptr<Geometry> polygonRegion(const QPolygonF& polygon)
{
    const GeometryFactory& factory = floatingFactory();
    std::vector<Coordinate> ring;
    ring.reserve(std::size_t(polygon.size()) + 1);
    for (const QPointF& p : polygon) {
        // One non-finite coordinate empties the whole region; skipping just that point would
        // change the outline.
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return factory.createPolygon();
        ring.emplace_back(p.x(), p.y());
    }
    if (ring.size() < 3)
        return factory.createPolygon();
    if (!ring.front().equals2D(ring.back()))
        ring.push_back(ring.front());
    // Catches input that was already closed but too short: A, B, A passes the count of three and
    // gains no closing point, yet encloses nothing.
    if (ring.size() < 4)
        return factory.createPolygon();

    std::unique_ptr<Geometry> shape = factory.createPolygon(factory.createLinearRing(
        std::make_unique<geos::geom::CoordinateArraySequence>(std::move(ring))));
    if (shape->isValid())
        return shape;

    // A ring that crosses or touches itself: MakeValid nodes it and keeps the
    // faces of odd crossing parity, which is the even-odd fill; collapsed
    // parts (spikes, folds) come back as lines and enclose nothing.
    return polygonalPart(geos::operation::valid::MakeValid().build(shape.get()));
}

QPolygonF regionPolygon(const Geometry& region)
{
    QPolygonF out;
    // Joins all rings into one path by returning to the very first point after each later ring. An
    // exterior A B C A with a hole P Q R P gives A B C A P Q R P A: the bridge between A and P is
    // run once each way, so it adds no area and the hole stays open under even-odd fill.
    const auto addRing = [&out](const geos::geom::LineString& ring) {
        const bool first = out.isEmpty();
        const QPointF start = first ? QPointF() : out.first();
        appendRing(ring, out);
        if (!first)
            out << start;
    };
    for (std::size_t i = 0; i < region.getNumGeometries(); ++i) {
        // A lone polygon counts as its own single part, so it takes the same path as a
        // multipolygon.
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
    return polygonalPart(OverlayNGRobust::Overlay(&a, &b, OverlayNG::UNION));
}

double overlapArea(const Geometry& a, const Geometry& b)
{
    // Disjoint envelopes spare the costly overlay. Regions that merely touch go through it, and
    // the lines or points they share have zero area.
    if (a.isEmpty() || b.isEmpty() || !a.getEnvelopeInternal()->intersects(b.getEnvelopeInternal()))
        return 0;
    return OverlayNGRobust::Overlay(&a, &b, OverlayNG::INTERSECTION)->getArea();
}
