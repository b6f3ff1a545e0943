#pragma once

#include <functional>

class VqPlineList;

namespace vq::detail {

struct RunState;

// Where the refinements of VqRefinements enter the pipeline of run().
enum class RefinementHook {
    Entry,            // the run set up, nothing filtered yet
    SettlingClosures, // a stage's closures, before only the outermost of each nest are kept
    OpenContours,     // the contours left open, once the closed ones are taken
    OpenStructures,   // the open lists, as the bend search outlined them
    Results,          // the six lists, before they are named
};

// A stage's closures while they settle, and the nested ones a refinement
// keeps beside the outermost.
struct SettlingClosures
{
    VqPlineList& closures;
    VqPlineList& kept;
};

// Applies, in the order of the refinement table, each refinement of the run
// that enters at `hook`. Every hook but Entry needs the grid's values and a
// run not cancelled, and does nothing otherwise. `settling` is given at
// SettlingClosures only.
void applyRefinements(RefinementHook hook, RunState& run, SettlingClosures* settling = nullptr);

// Told the name of each refinement that run() applies, before it starts
// (ended false) and once it has ended (ended true): how a benchmark times the
// refinements, which report no progress of their own.
using RefinementClock = std::function<void(const char* refinement, bool ended)>;

// Sets the clock of the runs on the calling thread (the refinements run on
// the thread that called run()); null sets none. The clock is not copied:
// it must outlive those runs.
void setRefinementClock(const RefinementClock* clock);

} // namespace vq::detail
