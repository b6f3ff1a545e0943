#pragma once

#include "mapio/measure/Significance.h"
#include "mapio/measure/Structures.h"
#include "mapio/measure/Traps.h"
#include "mapio/options/RefinementOptions.h"

#include "analysis/VqMicroStructure.h"
#include "analysis/VqRunOptions.h"

#include <QVector>

#include <functional>
#include <limits>
#include <stdexcept>

struct SurfaceGrid;
class VqPlineList;

// What one run of the analysis on a map is given, as every host gives it:
// the grid, the contours and the faults as the host holds them (the analyser
// works on copies, which the run consumes; the measures read these), the
// refinements, the z direction of the measures, the host's filter on the
// results and its progress reports.
struct MapRunInputs
{
    const SurfaceGrid* grid = nullptr;
    const VqPlineList* contours = nullptr;
    const VqPlineList* faults = nullptr; // null: no faults
    // The library's refinements and the map run's significance filters, all
    // off unless set, as in the library.
    MapRefinements refinements;
    ZPositive zPositive = ZPositive::Down;
    // The structures enclosing more are dropped from a finished run before
    // they are measured (dropStructuresLargerThan); infinity keeps them all.
    double maxArea = std::numeric_limits<double>::infinity();
    // The analyser's progress reports (VqRunOptions::progress): false cancels.
    std::function<bool(const char* stage, int done, int total)> progress;
    // The most threads the library's pool runs, for the whole process, set
    // before the run; 0 leaves the pool as it is.
    int threads = 0;
    // Called on the calling thread once the six lists are final (the run
    // done, the larger structures dropped, and with significance filters on
    // the insignificant ones), before they are measured when no significance
    // filter is on: the tool starts its pictures here, on a thread of their
    // own that draws while the measures run. The lists are only read from
    // then on.
    std::function<void(const VqMicroStructure& analyser)> listsReady;
    // The closures' traps, measured after the structures when on (with the
    // analyser's faultSearchDistance for the faults' sealing trace); off,
    // the run is as it always was.
    TrapOptions traps;
};

// What one run gives besides the analyser's six lists.
struct MapRunResults
{
    // Every structure of the six lists, in list order, with all measures
    // (measureStructures with the run's refinements, naming the closures
    // noses plunge from) and ranked (rankStructures); they point into the
    // analyser's lists.
    QVector<Structure> structures;
    int dropped = 0;       // above maxArea
    // What the significance filters dropped (dropInsignificant), after
    // the structures above maxArea.
    SignificanceDrops insignificant;
    // What the analyser's filters and refinements removed and added
    // (VqRunOptions::report).
    VqRunReport report;
    bool finished = false; // what run() answered: false when it was cancelled
    // The traps when MapRunInputs::traps is on (measured is false otherwise);
    // the structures then carry their trap measures.
    TrapResults traps;
};

// The geometry engine gave up on the inputs during the analysis; what() is
// its message. Hosts report it as a bad input.
class GeometryEngineError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One run on a map: hands the inputs to `analyser` (setContourList,
// setFaultList, loadGrid), runs it with the refinements and the progress
// callback, drops from a finished run the structures above maxArea, and
// measures what is left; with significance filters on, drops from a
// finished run the insignificant structures once measured; ranks the rest. The analyser brings the parameters and keeps the
// results: its six lists, which own the structures' outlines and hold what
// a run leaves in them (a list whose stage does not run keeps what it held).
// Throws GeometryEngineError when GEOS gives up during the run; what the
// progress callback or listsReady throw goes through.
MapRunResults runMap(VqMicroStructure& analyser, const MapRunInputs& inputs);
