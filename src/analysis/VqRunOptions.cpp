/*
 * Turns every switch on over the defaults, so distances and the nose tolerance stay unchanged.
 */
#include "analysis/VqRunOptions.h"

VqRefinements VqRefinements::all()
{
    VqRefinements r;
    r.dropContourEnds = true;
    r.findRoundedNoses = true;
    r.joinNoseBends = true;
    r.closeAgainstNearbyFaults = true;
    r.dropClosureShoulders = true;
    r.keepNestedOpposite = true;
    r.minClosureHeight = 0.5;
    return r;
}
