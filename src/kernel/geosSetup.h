#pragma once

#include <geos_c.h>

namespace geos {
namespace geom {
class GeometryFactory;
}
} // namespace geos

// The one GEOS set-up of the library: the factories its geometry is built
// with and the plain-function context of the offset curves.
namespace vq::detail {

// Outlines, closures and bend pieces as GEOS geometry: a fixed precision
// model of scale 1e10, which every measure and test of the analysis has
// always been computed in. One factory per thread: GEOS factories count
// their geometries without a lock, so a geometry is made and released on
// the thread whose factory made it.
const geos::geom::GeometryFactory& outlineFactory();

// The regions of polygon sets (kernel/polygonRegions.h): GEOS's floating
// precision, one factory per thread for the same reason.
const geos::geom::GeometryFactory& floatingFactory();

// A context of GEOS's plain-function interface owned by one task, so that no
// GEOS state (error messages included) is shared between tasks running at
// once. initGEOS, once, before the first task starts: prepareGeos().
class GeosContext
{
public:
    GeosContext() : handle(GEOS_init_r()) {}
    ~GeosContext() { GEOS_finish_r(handle); }
    GeosContext(const GeosContext&) = delete;
    GeosContext& operator=(const GeosContext&) = delete;

    const GEOSContextHandle_t handle;
};

// GEOS's global initialisation, with no notice and no error handler.
void prepareGeos();

} // namespace vq::detail
