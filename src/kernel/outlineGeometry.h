#pragma once

#include <memory>

class VqPline;

namespace geos {
namespace geom {
class GeometryFactory;
class Polygon;
} // namespace geom
} // namespace geos

namespace vq::detail {

// The area a structure's outline encloses as a GEOS polygon: its nodes (x, y)
// in order, the ring closed by the head once more when the tail differs.
// Null for fewer than three nodes.
std::unique_ptr<geos::geom::Polygon> outlinePolygon(const VqPline& outline, const geos::geom::GeometryFactory& factory);

// The outline of a GEOS polygon's shell as a polyline, z = 0.
VqPline outlineOfPolygon(const geos::geom::Polygon& polygon);

} // namespace vq::detail
