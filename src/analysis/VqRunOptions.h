#pragma once

#include "geometry/vqexport.h"

#include <functional>

// Refinements of the results beyond the analyser's own stages, each off by
// default. They make the results read as a geologist would draw them: fewer
// artefacts of the contouring, one structure per nose, nests resolved.
struct VQ_EXPORT VqRefinements
{
    // No open structure that only a contour's end makes: the short stubs with
    // which contours end along the grid's edge or beside blank nodes are
    // trimmed before the bend search, so their turn is no bend.
    bool dropContourEnds = false;
    // Rounded noses, whose contours turn too gradually for the bend search,
    // are looked for once more on offset curves thinned to
    // `roundedNoseTolerance`; what that finds beside the other open
    // structures is added.
    bool findRoundedNoses = false;
    double roundedNoseTolerance = 25.0; // map units
    // The open structures of one class that lie at most `noseJoinDistance`
    // apart become one: the bends of one nose on neighbouring contours.
    bool joinNoseBends = false;
    double noseJoinDistance = 500.0; // map units
    // A contour that stops short of a fault closes against it whenever both
    // its ends reach the fault within the analyser's fault search distance:
    // every fault within that distance of the contour is looked at, not only
    // those whose box overlaps the contour's (a contour ending just short of
    // a straight fault has a box apart from the fault's); and ends that meet
    // one and the same fault segment close along it.
    bool closeAgainstNearbyFaults = false;
    // Open structures of the class opposite to a closure's that lie within
    // `shoulderDistance` of it (its shoulders) are dropped.
    bool dropClosureShoulders = false;
    double shoulderDistance = 500.0; // map units
    // A closure nested inside one of the opposite class (a sag on a dome's
    // crest, a high inside a basin) stays as a structure of its own.
    bool keepNestedOpposite = false;
    // Closures (closed and against faults) whose height, from the closing
    // contour to the crest inside it, is below this many contour intervals
    // are dropped; 0 keeps all. The interval is the least step between the
    // contour values the run was given.
    double minClosureHeight = 0.0;

    // Every refinement on, with the defaults the planted-structure benchmark
    // supports: what the vqmicro tool runs unless told --plain.
    static VqRefinements all();
};

// What run() removed and added on its way, for a host to tell its user how
// much each filter and refinement took: counts of contours and structures.
// Parameters in grid units (minRelief, maxRelief) drop structures as the
// grid's units make them.
struct VQ_EXPORT VqRunReport
{
    // The contour filter: contours enclosing less than minArea, contours of
    // fewer than minPointCount nodes, contours inside a closed fault.
    int contoursTooSmall = 0;
    int contoursTooSparse = 0;
    int contoursInClosedFaults = 0;
    // Closures inside the outermost closure of their nest (closed and fault stages).
    int nestedClosures = 0;
    // Naming, over every list: structures without area (fewer than three
    // nodes, area at most 1), with a relief outside minRelief … maxRelief,
    // more elongated than maxElongation.
    int withoutArea = 0;
    int outsideRelief = 0;
    int tooElongated = 0;
    // The refinements: closures kept inside one of the other class,
    // contours whose ends were trimmed, rounded noses added, closures below
    // the closure height dropped, closures' shoulders dropped, nose outlines
    // joined into another.
    int nestedOppositeKept = 0;
    int contourEndsTrimmed = 0;
    int roundedNosesAdded = 0;
    int lowClosuresDropped = 0;
    int shouldersDropped = 0;
    int noseBendsJoined = 0;
    // The least step between the contour values the run was given, before
    // any contour is filtered out: the unit of the thresholds in contour
    // intervals (0 with fewer than two distinct values).
    double contourInterval = 0.0;
};

// What a host may ask of run() beyond the analyser's parameters. A default
// set asks for nothing, and run(VqRunOptions()) gives exactly what run()
// gives: every field here is opt-in.
struct VQ_EXPORT VqRunOptions
{
    // Reports the run as it goes, always on the thread that called run():
    // the stage's name ("filtering", "closed contours", "fault closures",
    // "open contours", "outlines", then, with the rounded-nose refinement,
    // "rounded noses" and "rounded nose outlines", and "naming"), the work
    // done in it and its total (in the stage's own units: search tasks,
    // merges of bend pieces, structures measured). Each stage reports done =
    // 0 when it starts and done = total when it ends; the open contours, the
    // outlines, the rounded noses' two and naming report between them at
    // least every twentieth of a second or so of their work, done staying
    // where it was while a long step goes on (the others are single sweeps,
    // a fraction of a second on a rugged map of 450 x 470 nodes). Returning
    // false cancels the run: it stops within such an interval of work,
    // clears the six output lists, consumes its inputs as a finished run
    // does, and returns false. Worker tasks already started are waited for,
    // never abandoned.
    std::function<bool(const char* stage, int done, int total)> progress;

    // Refinements of the results; all off by default.
    VqRefinements refinements;

    // When set, run() fills it with what it removed and added (after a
    // cancel, with what it had counted so far).
    VqRunReport* report = nullptr;
};
