#pragma once

#include "analysis/runProgress.h"
#include "grid/VqGrid.h"

class VqMicroStructure;
struct VqRefinements;

namespace vq::detail {

// What one run() works on, set up at its entry: the analyser whose lists the
// stages move polylines between, the host's refinements and progress, the
// surface, and what the refinements decide at entry. Stages take their
// parameters from the run's wiring (run.cpp) as typed arguments; none writes
// the analyser's parameters.
struct RunState
{
    RunState(VqMicroStructure& analyser, const VqRunOptions& options);

    VqMicroStructure& analyser;
    const VqRefinements& refinements;
    RunProgress progress;
    // The analyser's grid; a released grid reads as this one, without values.
    const VqGrid noGrid;
    const VqGrid& surface;
    const bool gridHasValues;
    // The least step between the contour values the run was given, before
    // any contour is filtered out: the unit of the closure-height filter.
    const double contourInterval;
    // Contours close against every fault within the search distance, and
    // along one fault segment (the nearby-faults refinement).
    bool closeAgainstNearbyFaults = false;
    // What the run removed and added so far; the host's copy at the end.
    VqRunReport report;
    VqRunReport* const hostReport;
};

} // namespace vq::detail
