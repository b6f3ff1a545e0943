#pragma once

#include <QPolygonF>

#include <memory>

namespace geos {
namespace geom {
class Geometry;
class GeometryFactory;
}
} // namespace geos

namespace vq::detail {

// The areas that the polygons of a polygon set enclose, as exact GEOS
// geometry in the floating precision of their coordinates. A polygon is read
// as the closed ring of its points, filled with the even-odd rule; a region is
// valid polygonal geometry (a polygon, possibly with holes, or several).

// The region the polygon's ring encloses; empty when it encloses no area
// (fewer than three points, collinear points, or a coordinate that is not
// finite). Made with the thread's floatingFactory(), or with `factory`, one
// of GEOS's floating factories that no other thread uses meanwhile.
std::unique_ptr<geos::geom::Geometry> polygonRegion(const QPolygonF& polygon);
std::unique_ptr<geos::geom::Geometry> polygonRegion(const QPolygonF& polygon,
                                                    const geos::geom::GeometryFactory& factory);

// The rings of `region` as one polygon that encloses the same area under the
// even-odd rule: every ring closed, and after every ring but the first a
// return to the first point, so that the joins cancel out.
QPolygonF regionPolygon(const geos::geom::Geometry& region);

// The union of two regions, a valid region. Where the floating-point overlay
// fails or gives an invalid result, the regions are made valid and, if need
// be, snap-rounded to 14 significant digits of their largest coordinate.
std::unique_ptr<geos::geom::Geometry> regionUnion(const geos::geom::Geometry& a,
                                                  const geos::geom::Geometry& b);

// The area of the intersection of two regions; 0 when they are apart or only
// touch along an edge or at a point. Computed as robustly as regionUnion.
double overlapArea(const geos::geom::Geometry& a, const geos::geom::Geometry& b);

// True when the two regions share a positive area (see PreparedRegion).
bool regionsOverlap(const geos::geom::Geometry& a, const geos::geom::Geometry& b);

} // namespace vq::detail
