#pragma once

class VqPline;
class VqPoint;
class VqRect;

// The two tests that precede or decide every containment and crossing test
// of the analysis: boxes that may meet, and a point on a line.

// True when `p` lies within 0.01 of a node or of a segment between two
// consecutive nodes of `line` (the closing edge is not part of the line).
bool isOnPline(const VqPoint& p, const VqPline& line);
bool isOnPline(double x, double y, const VqPline& line);

// A point this close to a polyline lies on it: the node window and the
// segment detour of isOnPline, and the segment tests of fault closures.
constexpr double kOnLineTolerance = 0.01;

// How much longer the way from a to b is through p:
// |dist(a, b) - (dist(a, p) + dist(p, b))|, planar, nothing snapped.
double detourThrough(double px, double py, double ax, double ay, double bx, double by);

// True when the boxes overlap or touch, compared on their coordinates
// truncated toward zero to integers.
bool boxesOverlap(const VqRect& a, const VqRect& b);
