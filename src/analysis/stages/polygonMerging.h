#pragma once

#include <QList>
#include <QPolygonF>

namespace vq::detail {
class RunProgress;
}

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
// is the same whatever their number. With `progress`, each merge is a step
// of its stage and the merging stops soon after a cancel, leaving the set
// as it was.
void mergeOverlapping(QList<QPolygonF*>& set, vq::detail::RunProgress* progress = nullptr);

// The same shapes in the same order, except that a connected group of more
// than `largeGroup` overlapping polygons leaves, in place of the ring of its
// union, the points of its polygons' regions one after another: no ring of
// the union, but a polygon whose points that are points of the set's
// polygons have the hull of the union's. The groups are found without a
// union: a union overlaps another shape when one of its polygons overlaps
// one of the other's (the area a union shares is what its polygons share),
// and it is never the same polygon as another, which in a group united pair
// by pair it may be. A polygon whose region is a sliver no wider than the
// rounding of its coordinates may lend the hull a corner where the overlay
// of a union would drop what sticks out of it. With `progress`, as above.
void mergeOverlapping(QList<QPolygonF*>& set, int largeGroup, vq::detail::RunProgress* progress = nullptr);

// Removes, from its own set, the smaller polygon of each positive-negative
// pair whose overlap covers at least `ratio` of the smaller one's area;
// polygons of equal area both stay. With `progress`, it stops soon after a
// cancel, leaving the sets as they were.
void removeMinorOverlaps(QList<QPolygonF*>& positive, QList<QPolygonF*>& negative, double ratio,
                         vq::detail::RunProgress* progress = nullptr);

// Area of the polygon read as a closed ring; 0 for an empty polygon.
double polygonArea(const QPolygonF& polygon);
