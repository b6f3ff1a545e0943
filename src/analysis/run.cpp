// The pipeline of the analysis: run() as the list of its stages over one run
// state. Each stage reports to the host's progress callback at its start,
// its end and every report interval between; a cancel ends the run within
// such an interval, without results. Refinements enter at the
// hooks named here (analysis/refinements/refinements.cpp holds their table).

#include "analysis/VqMicroStructure.h"
#include "analysis/VqResultLists.h"
#include "analysis/refinements/lowClosures.h"
#include "analysis/refinements/refinements.h"
#include "analysis/runState.h"
#include "analysis/stages/closedContours.h"
#include "analysis/stages/contourFilter.h"
#include "analysis/stages/faultClosures.h"
#include "analysis/stages/openStructures.h"
#include "analysis/stages/structureNames.h"
#include "grid/VqGrid.h"

#include <QVector>

namespace vq::detail {

namespace {

// Contours too small or too sparse, and those inside closed faults, go; the
// others are thinned.
void filterStage(RunState& run)
{
    VqMicroStructure& a = run.analyser;
    if (!run.progress.report("filtering", 0, 1))
        return;
    const ContourFilterCounts dropped = filterContours(a.contourList, a.minArea, a.minPointCount);
    run.report.contoursTooSmall = dropped.tooSmall;
    run.report.contoursTooSparse = dropped.tooSparse;
    if (a.removeContoursInClosedFaults)
        run.report.contoursInClosedFaults =
            removeContoursInsideClosedFaults(a.contourList, a.faultList, a.faultCloseDistance);
    run.progress.report("filtering", 1, 1);
}

// A stage's closures settle into its two lists: the outermost closure of
// each nest, and what the refinements keep beside it, classified.
void settle(RunState& run, VqPlineList& closures, VqPlineList& positive, VqPlineList& negative)
{
    VqPlineList kept;
    SettlingClosures settling{closures, kept};
    applyRefinements(RefinementHook::SettlingClosures, run, &settling);
    run.report.nestedClosures += settleClosures(closures, kept, run.surface, run.gridHasValues, positive, negative);
}

// Contours closed on themselves.
void closedContourStage(RunState& run)
{
    VqMicroStructure& a = run.analyser;
    if (!a.findClosedStructures || a.contourList.getCount() == 0 || !run.progress.report("closed contours", 0, 1))
        return;
    VqPlineList closures;
    takeClosedContours(a.contourList, a.contourCloseDistance, closures);
    settle(run, closures, a.closedPositiveList, a.closedNegativeList);
    run.progress.report("closed contours", 1, 1);
}

// Contours closed against a fault.
void faultClosureStage(RunState& run)
{
    VqMicroStructure& a = run.analyser;
    if (!a.findFaultStructures || a.faultList.getCount() == 0 || !run.progress.report("fault closures", 0, 1))
        return;
    FaultClosureRule rule;
    rule.searchDistance = a.faultSearchDistance;
    rule.minArea = a.minArea;
    rule.nearbyFaults = run.closeAgainstNearbyFaults;
    VqPlineList closures;
    takeFaultClosedContours(a.contourList, a.faultList, rule, closures);
    settle(run, closures, a.faultPositiveList, a.faultNegativeList);
    run.progress.report("fault closures", 1, 1);
}

// The open contours, searched for bends, merged and outlined on the pool.
void openStructureStage(RunState& run)
{
    VqMicroStructure& a = run.analyser;
    if (run.progress.cancelled())
        return;
    a.openPositiveList.clearPline();
    a.openNegativeList.clearPline();
    if (!a.findOpenStructures)
        return;
    searchOpenStructures(a.contourList, OpenSearch::of(a), OutlineRule::of(a),
                         run.gridHasValues ? &run.surface : nullptr, run.progress, a.openPositiveList,
                         a.openNegativeList);
    applyRefinements(RefinementHook::OpenStructures, run);
}

// Every structure of the lists of the enabled stages measured, filtered and
// named, each measured structure reported.
void namingStage(RunState& run)
{
    VqMicroStructure& a = run.analyser;
    QVector<NamingList> lists;
    for (const VqResultList& l : vqResultLists)
        if (a.*l.foundBy)
            lists.append({&(a.*l.list), QLatin1String(l.prefix)});
    // A cancel leaves measuring tasks behind: they end with this scope,
    // before the grid goes.
    StructureNaming naming(lists, run.surface, a.maxElongation, a.minRelief, a.maxRelief);
    const int total = naming.count();
    RunProgress& progress = run.progress;
    if (progress.report("naming", 0, total)
        && naming.finish([&progress](int done, int) { return progress.goOnAt(done); })) {
        const NamingDrops dropped = naming.dropped();
        run.report.withoutArea = dropped.withoutArea;
        run.report.outsideRelief = dropped.outsideRelief;
        run.report.tooElongated = dropped.tooElongated;
        progress.report("naming", total, total);
    }
}

// The inputs are consumed; a cancelled run leaves no results.
bool endRun(RunState& run)
{
    VqMicroStructure& a = run.analyser;
    if (a.grid)
        a.grid->releaseValues();
    a.faultList.clearPline();
    a.contourList.clearPline();
    if (run.hostReport)
        *run.hostReport = run.report;
    if (!run.progress.cancelled())
        return true;
    for (const VqResultList& l : vqResultLists)
        if (a.*l.foundBy)
            (a.*l.list).clearPline();
    return false;
}

} // namespace

RunState::RunState(VqMicroStructure& a, const VqRunOptions& options)
    : analyser(a)
    , refinements(options.refinements)
    , progress(options)
    , surface(a.grid ? *a.grid : noGrid)
    , gridHasValues(a.grid && a.grid->nodeCount() > 0)
    , contourInterval(::vq::detail::contourInterval(a.contourList))
    , hostReport(options.report)
{
    report.contourInterval = contourInterval;
}

} // namespace vq::detail

bool VqMicroStructure::run()
{
    return run(VqRunOptions());
}

bool VqMicroStructure::run(const VqRunOptions& options)
{
    using namespace vq::detail;
    if (contourList.getCount() == 0)
        return false;
    RunState run(*this, options);
    applyRefinements(RefinementHook::Entry, run);
    filterStage(run);
    closedContourStage(run);
    applyRefinements(RefinementHook::OpenContours, run);
    faultClosureStage(run);
    openStructureStage(run);
    applyRefinements(RefinementHook::Results, run);
    namingStage(run);
    return endRun(run);
}
