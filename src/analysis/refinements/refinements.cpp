/*
 * Runs the optional steps of the analysis from one table, whose rows pair a hook and a test of the
 * run's options with an action and a report counter. The pipeline calls applyRefinements at each
 * hook, and the wanted rows of that hook run one after another. Apart from the first row, which
 * sets a flag for a later stage, the actions change the run's lists in place, so a row works on
 * what the rows before it left. Moving a row within its hook can therefore change the results.
 */
#include "analysis/refinements/refinements.h"

#include "analysis/VqMicroStructure.h"
#include "analysis/refinements/closureShoulders.h"
#include "analysis/refinements/contourEnds.h"
#include "analysis/refinements/lowClosures.h"
#include "analysis/refinements/nestedOpposites.h"
#include "analysis/refinements/noseJoins.h"
#include "analysis/refinements/roundedNoses.h"
#include "analysis/runState.h"
#include "analysis/stages/openStructures.h"

#include <initializer_list>

namespace vq::detail {

namespace {

// Structures in the given lists of the analyser.
int countIn(const VqMicroStructure& a, std::initializer_list<VqPlineList VqMicroStructure::*> lists)
{
    // Taken before and after an action, the difference of two such sums is the number of
    // structures it added or dropped.
    int n = 0;
    for (VqPlineList VqMicroStructure::*list : lists)
        n += (a.*list).getCount();
    return n;
}

constexpr std::initializer_list<VqPlineList VqMicroStructure::*> closureLists = {
    &VqMicroStructure::closedPositiveList, &VqMicroStructure::closedNegativeList,
    &VqMicroStructure::faultPositiveList, &VqMicroStructure::faultNegativeList};
constexpr std::initializer_list<VqPlineList VqMicroStructure::*> noseLists = {&VqMicroStructure::openPositiveList,
                                                                              &VqMicroStructure::openNegativeList};

// One refinement: the name a clock is told, the hook it enters at, whether
// the run asks for it, what it does there, and the count of the run's report
// that says how much it changed (what apply returns).
struct Refinement
{
    const char* name;
    RefinementHook hook;
    bool (*wanted)(const VqRefinements&);
    // The second argument is null at every hook but SettlingClosures.
    int (*apply)(RunState&, SettlingClosures*);
    // Null for a row that has nothing to count.
    int VqRunReport::*count;
};

// In pipeline order; within a hook, in the order they apply.
const Refinement refinementTable[] = {
    {"nearby faults", RefinementHook::Entry, [](const VqRefinements& r) { return r.closeAgainstNearbyFaults; },
     [](RunState& run, SettlingClosures*) {
         // Nothing is closed here: the fault closure stage copies this flag into its rule later in
         // the run.
         run.closeAgainstNearbyFaults = true;
         return 0;
     },
     nullptr},
    {"nested opposites", RefinementHook::SettlingClosures, [](const VqRefinements& r) { return r.keepNestedOpposite; },
     [](RunState& run, SettlingClosures* s) {
         // The pointer is used unchecked, so this row has to stay at SettlingClosures, the hook
         // whose caller passes it. The list of kept closures starts empty on each such call, so
         // its count is this call's alone.
         takeOppositeNested(s->closures, run.surface, s->kept);
         return s->kept.getCount();
     },
     &VqRunReport::nestedOppositeKept},
    {"contour ends", RefinementHook::OpenContours, [](const VqRefinements& r) { return r.dropContourEnds; },
     [](RunState& run, SettlingClosures*) { return trimContourEnds(run.analyser.contourList, run.surface); },
     &VqRunReport::contourEndsTrimmed},
    {"rounded noses", RefinementHook::OpenStructures, [](const VqRefinements& r) { return r.findRoundedNoses; },
     [](RunState& run, SettlingClosures*) {
         VqMicroStructure& a = run.analyser;
         // A copy of the analyser's search settings with only the tolerance replaced; the
         // analyser's own parameters stay as they are.
         OpenSearch coarse = OpenSearch::of(a);
         coarse.offsetTolerance = run.refinements.roundedNoseTolerance;
         // The lists already hold what the ordinary bend search found, so only the growth counts:
         // 12 before and 15 after reports 3.
         const int before = countIn(a, noseLists);
         addRoundedNoses(a.contourList, coarse, OutlineRule::of(a), run.surface, run.progress, a.openPositiveList,
                         a.openNegativeList);
         return countIn(a, noseLists) - before;
     },
     &VqRunReport::roundedNosesAdded},
    // Shoulders are judged against the closures that stay: the low ones
    // dropped first are mostly noise, beside real noses.
    {"low closures", RefinementHook::Results, [](const VqRefinements& r) { return r.minClosureHeight > 0; },
     [](RunState& run, SettlingClosures*) {
         VqMicroStructure& a = run.analyser;
         const int before = countIn(a, closureLists);
         // The option is a multiple of the contour interval: 0.5 with an interval of 10 makes the
         // limit 5.
         for (VqPlineList VqMicroStructure::*closures : closureLists)
             dropLowClosures(a.*closures, run.surface, run.refinements.minClosureHeight * run.contourInterval);
         return before - countIn(a, closureLists);
     },
     &VqRunReport::lowClosuresDropped},
    {"closure shoulders", RefinementHook::Results, [](const VqRefinements& r) { return r.dropClosureShoulders; },
     [](RunState& run, SettlingClosures*) {
         VqMicroStructure& a = run.analyser;
         const int before = countIn(a, noseLists);
         dropClosureShoulders(a.openPositiveList, a.openNegativeList, a, run.refinements.shoulderDistance);
         return before - countIn(a, noseLists);
     },
     &VqRunReport::shouldersDropped},
    {"nose joins", RefinementHook::Results, [](const VqRefinements& r) { return r.joinNoseBends; },
     [](RunState& run, SettlingClosures*) {
         VqMicroStructure& a = run.analyser;
         const int before = countIn(a, noseLists);
         // Each class is joined on its own, so a positive nose never merges with a negative one.
         for (VqPlineList VqMicroStructure::*noses : noseLists)
             joinNoseBends(a.*noses, run.surface, run.refinements.noseJoinDistance, a.maxElongation, a.maxRelief);
         // Counts outlines that vanished, not joins made: three outlines becoming one hull add 2.
         return before - countIn(a, noseLists);
     },
     &VqRunReport::noseBendsJoined},
};

// Each thread has its own pointer, so a clock set on one thread is not seen by runs on another.
thread_local const RefinementClock* refinementClock = nullptr;

} // namespace

void setRefinementClock(const RefinementClock* clock)
{
    refinementClock = clock;
}

void applyRefinements(RefinementHook hook, RunState& run, SettlingClosures* settling)
{
    // Tested once per call, before the loop: a cancel that arrives during one row does not skip
    // the later rows of the same hook.
    if (hook != RefinementHook::Entry && (!run.gridHasValues || run.progress.cancelled()))
        return;
    for (const Refinement& r : refinementTable)
        if (r.hook == hook && r.wanted(run.refinements)) {
            if (refinementClock)
                (*refinementClock)(r.name, false);
            const int changed = r.apply(run, settling);
            if (refinementClock)
                (*refinementClock)(r.name, true);
            // Added rather than assigned, because the closed contour stage and the fault closure
            // stage both enter at SettlingClosures and their counts must sum.
            if (r.count)
                run.report.*r.count += changed;
        }
}

} // namespace vq::detail
