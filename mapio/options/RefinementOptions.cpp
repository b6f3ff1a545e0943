/*
 * Lists the refinements as options, each tied to the member it sets, and builds the set of values
 * with the refinements switched on. The members come from two levels: MapRefinements extends
 * VqRefinements, and both the table and all() cover the two together.
 */
#include "mapio/options/RefinementOptions.h"

// Each row sets one of its two member pointers, the first for a switch or the second for a number,
// and leaves the other null. Members of VqRefinements can stand beside those of MapRefinements
// because a pointer to a base member converts to one of the derived class.
const RefinementOption refinementOptions[14] = {
    {"drop-contour-ends", &VqRefinements::dropContourEnds, nullptr, "",
     "no open structure that only a contour's end makes, at the grid's edge or at blank nodes"},
    {"find-rounded-noses", &VqRefinements::findRoundedNoses, nullptr, "",
     "search the open contours once more on coarsely thinned offset curves for noses that turn too gradually"},
    {"rounded-nose-tolerance", nullptr, &VqRefinements::roundedNoseTolerance, "map units",
     "tolerance with which the offset curves of that second search are thinned"},
    {"join-nose-bends", &VqRefinements::joinNoseBends, nullptr, "",
     "the bends of one nose on neighbouring contours become one structure"},
    {"nose-join-distance", nullptr, &VqRefinements::noseJoinDistance, "map units",
     "open structures of one class at most this far apart, one down the slope of the other, are joined"},
    {"close-against-nearby-faults", &VqRefinements::closeAgainstNearbyFaults, nullptr, "",
     "a contour that stops short of a fault closes against it when both ends reach it within the fault search "
     "distance, also on one fault segment"},
    {"drop-closure-shoulders", &VqRefinements::dropClosureShoulders, nullptr, "",
     "drop the open structures of the opposite class on a closure's shoulders; name the closure a same-class "
     "nose plunges from (plunge_of)"},
    {"shoulder-distance", nullptr, &VqRefinements::shoulderDistance, "map units",
     "how far from a closure its shoulders and plunge reach"},
    {"keep-nested-opposite", &VqRefinements::keepNestedOpposite, nullptr, "",
     "keep closures nested in one of the opposite class (a sag on a dome's crest) as structures of their own"},
    {"min-closure-height", nullptr, &VqRefinements::minClosureHeight, "contour intervals",
     "drop closures whose crest lies less than this beyond their closing contour; 0 keeps all"},
    {"min-column-height", nullptr, &MapRefinements::minColumnHeight, "contour intervals",
     "drop closures whose column, from the crest to the spill level (to the closing contour without traps), "
     "is below this; 0 keeps all"},
    {"min-nose-amplitude", nullptr, &MapRefinements::minNoseAmplitude, "contour intervals",
     "drop noses whose axis stands out from their flanks by less than this; 0 keeps all"},
    {"min-nose-contours", nullptr, &MapRefinements::minNoseContours, "",
     "drop noses made of the bends of fewer contours than this; 0 keeps all"},
    {"noise-factor", nullptr, &MapRefinements::noiseFactor, "times the grid's noise",
     "the column and nose amplitude thresholds are at least this many times the grid's noise (the spread of the "
     "grid about its mean over 41 nodes a side), up to 1.5 contour intervals; 0: the contour interval alone"},
};

MapRefinements MapRefinements::all()
{
    MapRefinements r;
    // Assigns the base part only, and must come first: it overwrites every VqRefinements member,
    // including minClosureHeight, which is set again below.
    static_cast<VqRefinements&>(r) = VqRefinements::all();
    // 0 keeps all closures by this measure, which leaves the dropping of low ones to the column
    // height.
    r.minClosureHeight = 0.0;
    // In contour intervals: with contours 10 apart, a closure needs a column of 2.5.
    r.minColumnHeight = 0.25;
    r.minNoseAmplitude = 0.3;
    r.minNoseContours = 2.0;
    // By the option's help, with contours 10 apart and a noise of 2, both thresholds rise to 6; a
    // noise of 8 would give 24 but stops at 15.
    r.noiseFactor = 3.0;
    return r;
}
