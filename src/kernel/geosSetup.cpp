/*
 * Builds each GEOS factory on a thread's first call for it and returns that same one on the
 * thread's later calls, so the reference must not be used after the thread ends.
 */
#include "kernel/geosSetup.h"

#include <geos/geom/GeometryFactory.h>
#include <geos/geom/PrecisionModel.h>

namespace vq::detail {

const geos::geom::GeometryFactory& outlineFactory()
{
    thread_local const geos::geom::PrecisionModel precision(1e10);
    thread_local const geos::geom::GeometryFactory::Ptr factory = geos::geom::GeometryFactory::create(&precision);
    return *factory;
}

const geos::geom::GeometryFactory& floatingFactory()
{
    thread_local const geos::geom::GeometryFactory::Ptr factory = geos::geom::GeometryFactory::create();
    return *factory;
}

void prepareGeos()
{
    initGEOS(nullptr, nullptr);
}

} // namespace vq::detail
