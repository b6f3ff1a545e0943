#pragma once

class VqPlNode;
class VqPline;
class VqPoint;

// Meeting of segment 1, (x1, y1)-(x2, y2), with segment 2, (x3, y3)-(x4, y4).
// 0: none, the four out-values unchanged. 1: one point, in (x3, y3).
// 2: collinear overlap, left end in (x3, y3), right end in (x4, y4).
// With `extend` segment 1 stands for the whole line through its ends.
int intersectSegments(double x1, double y1, double x2, double y2,
                      double& x3, double& y3, double& x4, double& y4, bool extend);

// Where the end segment of a contour, `neighbour` -> `end` (prolonged beyond
// `end` when `extend`), meets `fault`: the hit nearest to `end`. True when a
// hit was found and lies within the extent of its fault segment; `hit` holds
// the chosen point (z, L and A zero) whenever one was found.
bool endSegmentHit(const VqPlNode& neighbour, const VqPlNode& end, const VqPline& fault,
                   VqPlNode& hit, bool extend);

// Index i of the first segment (node i - 1 to node i) of `line` on which `p`
// lies within 0.01; -1 when none does or `line` has fewer than two nodes.
int segmentIndexOf(const VqPoint& p, const VqPline& line);

// The path along `fault` from `headHit` to `tailHit`, both included: the
// direct run, or around the fault's ends when they lie closer together than
// the hits and that way is shorter. Empty when a hit is off the fault or both
// lie on one segment.
VqPline faultPath(const VqPoint& headHit, const VqPoint& tailHit, const VqPline& fault);

// The closing piece of a contour whose two ends meet one and the same
// segment of `fault`: the straight run from `headHit` to `tailHit`. Empty
// when the hits lie on different segments, off the fault, or coincide.
VqPline oneSegmentFaultPath(const VqPoint& headHit, const VqPoint& tailHit, const VqPline& fault);

class VqPlineList;

namespace vq::detail {

// How contours close against faults.
struct FaultClosureRule
{
    double searchDistance = 0; // how far a contour end's prolongation reaches a fault
    double minArea = 0;        // the least area of a closure kept
    // Every fault within the search distance of a contour is looked at, not
    // only those whose box overlaps the contour's, and ends that meet one
    // fault segment close along it.
    bool nearbyFaults = false;
};

// Closes the contours whose two ends meet the same fault, along the path
// between the hits, and moves those at least `rule.minArea` large out of
// `contours` into `closed`.
void takeFaultClosedContours(VqPlineList& contours, const VqPlineList& faults, const FaultClosureRule& rule,
                             VqPlineList& closed);

} // namespace vq::detail
