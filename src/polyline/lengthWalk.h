#pragma once

// Walking a polyline by length: both read the nodes' L, so calculateLength()
// must have run since the last edit.

class VqPline;

enum class VqAxis { X, Y };

// Index i of the segment (node i to node i + 1) whose L range holds s;
// -100 before the first node, node count + 100 past the last.
int findSegmentAtLength(double s, const VqPline& line);

// x or y of the point at length s on segment i, linear in L.
double interpolateAtLength(double s, int i, const VqPline& line, VqAxis axis);
