#pragma once

#include "geometry/VqPlNode.h"

#include <QVector>

class VqPline;

// Crossings of a bend circle with a contour, and stretches of a polyline cut
// out by position along it. Positions are node L values, so calculateLength()
// must have run on every polyline read here.

// How segment a-b meets segment c-d:
//   -1 a segment is degenerate (its ends are equal)   0 no meeting point
//    1 a crossing inside both                           2 an end node lies inside the other
//    3 a shared end node, not parallel                  4 collinear and overlapping
//    5 a shared end node, parallel                      6 equal segments
// For codes 1 to 5 `point` receives the meeting point (for 1 its x and y only,
// otherwise by node assignment).
int crossSegments(VqPlNode a, VqPlNode b, VqPlNode c, VqPlNode d, VqPlNode& point);

// When circle segment a-b crosses contour segment c-d (code 1 or 2), inserts
// the crossing into `crossings`, kept in rising L: its L is its position
// along the contour, its z its position along the circle. A crossing whose L
// equals one already listed goes after it.
bool addCrossing(const VqPlNode& a, const VqPlNode& b, const VqPlNode& c, const VqPlNode& d,
                 QVector<VqPlNode>& crossings);

// Adds every crossing of the two polylines, both taken as open lines, to
// `crossings` (not cleared first). False, adding nothing, when the contour
// has fewer than two nodes or the two count as the same line.
bool findCrossings(const VqPline& circle, const VqPline& contour, QVector<VqPlNode>& crossings);

// Replaces `piece` by the stretch of `line` from position `from` to `to`
// (walking backwards when `to` lies before `from`): an interpolated start
// point, the nodes between and an interpolated end point.
void pieceBetweenLengths(double from, double to, QVector<VqPlNode>& piece, const VqPline& line);
