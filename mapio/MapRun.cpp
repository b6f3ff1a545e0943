#include "mapio/MapRun.h"

#include "mapio/grid/SurfaceGrid.h"

#include "polyline/VqPlineList.h"

#include <QThreadPool>

#include <geos/util/GEOSException.h>

#include <cmath>
#include <memory>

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

    // The trap trees depend on the surface and the faults alone: they are
    // built on threads of their own while the analysis runs, for both
    // directions, since which way the closures fill is known only after it.
    // (noFaults outlives the trees, whose destructor waits for them.)
    const VqPlineList noFaults;
    std::unique_ptr<TrapTrees> trees;
    if (inputs.traps.on) {
        const bool both[2] = {true, true};
        trees = std::make_unique<TrapTrees>(*inputs.grid, inputs.faults ? *inputs.faults : noFaults, inputs.traps,
                                            analyser.faultSearchDistance, both);
    }

    MapRunResults results;
    options.report = &results.report;
    try {
        results.finished = analyser.run(options);
    } catch (const geos::util::GEOSException& e) {
        throw GeometryEngineError(e.what());
    }
    if (results.finished && !std::isinf(inputs.maxArea))
        results.dropped = dropStructuresLargerThan(analyser, inputs.maxArea);
    // The significance filters weigh the measures, traps included: the lists
    // are final only after them.
    const bool filters = filtersSignificance(inputs.refinements);
    if (inputs.listsReady && !filters)
        inputs.listsReady(analyser);
    results.structures =
        measureStructures(analyser, *inputs.contours, *inputs.grid, inputs.zPositive, inputs.refinements);
    if (trees)
        results.traps = measureTraps(results.structures, *inputs.grid, inputs.zPositive, *trees);
    if (filters && results.finished) {
        const SignificanceThresholds thresholds =
            significanceThresholds(inputs.refinements, results.report.contourInterval, *inputs.grid);
        results.insignificant = dropInsignificant(analyser, results.structures, results.traps, thresholds);
    }
    if (inputs.listsReady && filters)
        inputs.listsReady(analyser);
    rankStructures(results.structures, results.report.contourInterval);
    return results;
}
