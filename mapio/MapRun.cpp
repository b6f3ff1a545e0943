#include "mapio/MapRun.h"

#include "mapio/grid/SurfaceGrid.h"

#include "polyline/VqPlineList.h"

#include <QThreadPool>

#include <geos/util/GEOSException.h>

#include <cmath>

MapRunResults runMap(VqMicroStructure& analyser, const MapRunInputs& inputs)
{
    if (inputs.threads > 0)
        QThreadPool::globalInstance()->setMaxThreadCount(inputs.threads);
    analyser.setContourList(*inputs.contours);
    analyser.setFaultList(inputs.faults ? *inputs.faults : VqPlineList());
    loadGrid(analyser, *inputs.grid);
    VqRunOptions options;
    options.refinements = inputs.refinements;
    options.progress = inputs.progress;

    MapRunResults results;
    try {
        results.finished = analyser.run(options);
    } catch (const geos::util::GEOSException& e) {
        throw GeometryEngineError(e.what());
    }
    if (results.finished && !std::isinf(inputs.maxArea))
        results.dropped = dropStructuresLargerThan(analyser, inputs.maxArea);
    if (inputs.listsReady)
        inputs.listsReady(analyser);
    results.structures =
        measureStructures(analyser, *inputs.contours, *inputs.grid, inputs.zPositive, inputs.refinements);
    if (inputs.traps.on)
        results.traps = measureTraps(results.structures, *inputs.grid, inputs.faults ? *inputs.faults : VqPlineList(),
                                     inputs.zPositive, inputs.traps, analyser.faultSearchDistance);
    return results;
}
