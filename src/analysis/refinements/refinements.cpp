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

namespace vq::detail {

namespace {

// One refinement: the name a clock is told, the hook it enters at, whether
// the run asks for it, and what it does there.
struct Refinement
{
    const char* name;
    RefinementHook hook;
    bool (*wanted)(const VqRefinements&);
    void (*apply)(RunState&, SettlingClosures*);
};

// In pipeline order; within a hook, in the order they apply.
const Refinement refinementTable[] = {
    {"nearby faults", RefinementHook::Entry, [](const VqRefinements& r) { return r.closeAgainstNearbyFaults; },
     [](RunState& run, SettlingClosures*) { run.closeAgainstNearbyFaults = true; }},
    {"nested opposites", RefinementHook::SettlingClosures, [](const VqRefinements& r) { return r.keepNestedOpposite; },
     [](RunState& run, SettlingClosures* s) { takeOppositeNested(s->closures, run.surface, s->kept); }},
    {"contour ends", RefinementHook::OpenContours, [](const VqRefinements& r) { return r.dropContourEnds; },
     [](RunState& run, SettlingClosures*) { trimContourEnds(run.analyser.contourList, run.surface); }},
    {"rounded noses", RefinementHook::OpenStructures, [](const VqRefinements& r) { return r.findRoundedNoses; },
     [](RunState& run, SettlingClosures*) {
         VqMicroStructure& a = run.analyser;
         OpenSearch coarse = OpenSearch::of(a);
         coarse.offsetTolerance = run.refinements.roundedNoseTolerance;
         addRoundedNoses(a.contourList, coarse, OutlineRule::of(a), run.surface, a.openPositiveList,
                         a.openNegativeList);
     }},
    // Shoulders are judged against the closures that stay: the low ones
    // dropped first are mostly noise, beside real noses.
    {"low closures", RefinementHook::Results, [](const VqRefinements& r) { return r.minClosureHeight > 0; },
     [](RunState& run, SettlingClosures*) {
         VqMicroStructure& a = run.analyser;
         for (VqPlineList* closures :
              {&a.closedPositiveList, &a.closedNegativeList, &a.faultPositiveList, &a.faultNegativeList})
             dropLowClosures(*closures, run.surface, run.refinements.minClosureHeight * run.contourInterval);
     }},
    {"closure shoulders", RefinementHook::Results, [](const VqRefinements& r) { return r.dropClosureShoulders; },
     [](RunState& run, SettlingClosures*) {
         VqMicroStructure& a = run.analyser;
         dropClosureShoulders(a.openPositiveList, a.openNegativeList, a, run.refinements.shoulderDistance);
     }},
    {"nose joins", RefinementHook::Results, [](const VqRefinements& r) { return r.joinNoseBends; },
     [](RunState& run, SettlingClosures*) {
         VqMicroStructure& a = run.analyser;
         for (VqPlineList* noses : {&a.openPositiveList, &a.openNegativeList})
             joinNoseBends(*noses, run.surface, run.refinements.noseJoinDistance, a.maxElongation, a.maxRelief);
     }},
};

thread_local const RefinementClock* refinementClock = nullptr;

} // namespace

void setRefinementClock(const RefinementClock* clock)
{
    refinementClock = clock;
}

void applyRefinements(RefinementHook hook, RunState& run, SettlingClosures* settling)
{
    if (hook != RefinementHook::Entry && (!run.gridHasValues || run.progress.cancelled()))
        return;
    for (const Refinement& r : refinementTable)
        if (r.hook == hook && r.wanted(run.refinements)) {
            if (refinementClock)
                (*refinementClock)(r.name, false);
            r.apply(run, settling);
            if (refinementClock)
                (*refinementClock)(r.name, true);
        }
}

} // namespace vq::detail
