#pragma once

#include <QList>
#include <QPolygonF>

#include <vector>

// Polygon sets of the open-structure stage: heap polygons owned by the set.
// A polygon encloses the area of the closed ring of its points under the
// even-odd rule; two polygons overlap when those areas share a positive area
// (touching along an edge or at a point is no overlap). Intersections and
// unions are exact GEOS overlays in the precision of the coordinates.
// Two polygons count as the same when they have the same, non-zero number of
// points and their first, middle and last points round to the same integers;
// the same polygons are never merged with, or weighed against, each other.

// Replaces overlapping polygons of `set` by their union (appended at the end,
// the scan then starting over) until no two polygons of the set overlap.
// Polygons apart from each other are merged on the pool's threads; the set
// is the same whatever their number.
void mergeOverlapping(QList<QPolygonF*>& set);

// The shapes mergeOverlapping leaves, each as the places in `set`, rising,
// of the polygons it is made of, in the order it leaves them: a polygon it
// keeps as it is alone, a union as the polygons it unites. No union is made:
// a union overlaps another shape when one of its polygons overlaps one of
// the other's (the area a union shares is what its polygons share), and it
// is never the same polygon as another. So the scan weighs the set's own
// polygons only, each pair at most once, and a group of overlapping polygons
// is united at once by whoever needs its region.
std::vector<std::vector<int>> overlappingGroups(const QList<QPolygonF*>& set);

// Removes, from its own set, the smaller polygon of each positive-negative
// pair whose overlap covers at least `ratio` of the smaller one's area;
// polygons of equal area both stay.
void removeMinorOverlaps(QList<QPolygonF*>& positive, QList<QPolygonF*>& negative, double ratio);

// Area of the polygon read as a closed ring; 0 for an empty polygon.
double polygonArea(const QPolygonF& polygon);
