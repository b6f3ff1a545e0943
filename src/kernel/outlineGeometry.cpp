/*
 * Converts between polyline outlines and GEOS polygons, carrying only x and y and, on the way
 * back, only the shell.
 */
#include "kernel/outlineGeometry.h"

#include "polyline/VqPline.h"

#include <geos/geom/CoordinateArraySequence.h>
#include <geos/geom/GeometryFactory.h>
#include <geos/geom/LinearRing.h>
#include <geos/geom/Polygon.h>

#include <vector>

namespace vq::detail {

std::unique_ptr<geos::geom::Polygon> outlinePolygon(const VqPline& outline, const geos::geom::GeometryFactory& factory)
{
    const int n = outline.getCount();
    if (n < 3)
        return nullptr;
    std::vector<geos::geom::Coordinate> ring;
    ring.reserve(std::size_t(n) + 1);
    for (int i = 0; i < n; ++i)
        ring.emplace_back(outline[i].x, outline[i].y);
    if (outline[0].x != outline[n - 1].x || outline[0].y != outline[n - 1].y)
        ring.emplace_back(outline[0].x, outline[0].y);
    // Three nodes whose tail repeats the head get no closing point and stay at three coordinates,
    // too few for a GEOS ring.
    if (ring.size() < 4)
        return nullptr;
    return factory.createPolygon(
        factory.createLinearRing(std::make_unique<geos::geom::CoordinateArraySequence>(std::move(ring))));
}

VqPline outlineOfPolygon(const geos::geom::Polygon& polygon)
{
    VqPline outline;
    const geos::geom::CoordinateSequence& shell = *polygon.getExteriorRing()->getCoordinatesRO();
    // The shell's closing coordinate is copied too, so a triangle comes back as four nodes, which
    // outlinePolygon takes without closing it again.
    for (std::size_t k = 0; k < shell.size(); ++k)
        outline.addTailPt(shell.getX(k), shell.getY(k), 0.0);
    return outline;
}

} // namespace vq::detail
