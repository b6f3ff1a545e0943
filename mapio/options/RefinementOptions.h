#pragma once

#include "analysis/VqRunOptions.h"

// The refinements a run on a map applies: the library's (VqRefinements,
// applied by run()) and the significance filters of the map run, applied
// after the structures and their traps are measured (Significance.h). Each
// filter is off at 0. A closure's column or a nose's amplitude counts in
// contour intervals (VqRunReport::contourInterval), so that a threshold
// means the same on a map contoured every metre as on one every 50 m.
// The side, in grid nodes, of the square the grid's noise is measured
// over (gridNoise): wide enough that noise of a correlation length of a few
// hundred metres on 25 m nodes shows almost whole.
constexpr int noiseWindow = 41;
// The most, in contour intervals, that the grid's noise raises a threshold
// to: on a small map whose structures fill the noise window, the estimate is
// mostly structure.
constexpr double noiseCap = 1.5;

struct MapRefinements : VqRefinements
{
    MapRefinements() = default;
    // The library's refinements, without significance filters.
    MapRefinements(const VqRefinements& library) : VqRefinements(library) {}

    // Closures whose column, from the crest to the spill level (to the
    // closing contour when traps are off or the trap never spills), is below
    // this many contour intervals are dropped.
    double minColumnHeight = 0.0;
    // Noses whose amplitude (how far the surface along the axis stands out
    // from its flanks) is below this many contour intervals are dropped.
    double minNoseAmplitude = 0.0;
    // Noses made of the bends of fewer contours than this are dropped.
    double minNoseContours = 0.0;
    // The column and amplitude thresholds are at least this many times the
    // grid's noise (gridNoise over noiseWindow nodes), up to noiseCap
    // intervals: on a noisy map noise closes rings and bends contours by
    // about the noise's size, whatever the interval. 0 counts the interval
    // alone.
    double noiseFactor = 0.0;

    // Every refinement on at the defaults the planted-structure benchmark
    // supports, as the tool, the Python package and the QGIS plugin run: the
    // library's VqRefinements::all() with the closure height filter replaced
    // by the column height filter, and the nose filters.
    static MapRefinements all();
};

// The refinements of the results as hosts offer them: the tool's options
// (--drop-contour-ends ...) and the Python package's keywords
// (drop_contour_ends ...). Each is on by default in the hosts; plain, all
// are off and the analyser's own results come out.
struct RefinementOption
{
    const char* option; // kebab case; the keyword is its snake case
    bool MapRefinements::*flag;    // a switch, or
    double MapRefinements::*value; // a value, at least 0
    const char* unit;
    const char* help;
};
extern const RefinementOption refinementOptions[14];
