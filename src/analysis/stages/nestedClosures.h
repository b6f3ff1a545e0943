#pragma once

class VqPline;
class VqPlineList;
class VqPoint;
class VqRect;

// Removes from `list`, and deletes, every closure that has a node strictly
// inside a closure earlier in the list. Sorted largest first, only the
// outermost closure of each nest survives. Survivors keep their order.
void removeNestedClosures(VqPlineList& list);

// True when a node of `inner` lies inside `outer` and not on its line.
bool hasNodeInside(const VqPline& outer, const VqPline& inner);

// True when `p` lies within 0.01 of a node or of a segment between two
// consecutive nodes of `line` (the closing edge is not part of the line).
bool isOnPline(const VqPoint& p, const VqPline& line);

// A point this close to a polyline lies on it: the node window and the
// segment detour of isOnPline, and the segment tests of fault closures.
constexpr double kOnLineTolerance = 0.01;

// How much longer the way from a to b is through p:
// |dist(a, b) - (dist(a, p) + dist(p, b))|, planar, nothing snapped.
double detourThrough(double px, double py, double ax, double ay, double bx, double by);

// True when the boxes overlap or touch, compared on their coordinates
// truncated toward zero to integers.
bool boxesOverlap(const VqRect& a, const VqRect& b);
