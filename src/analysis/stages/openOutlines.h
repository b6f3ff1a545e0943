#pragma once

#include <QList>
#include <QPolygonF>

class VqGrid;
class VqPline;
class VqPlineList;

namespace geos {
namespace geom {
class GeometryFactory;
}
} // namespace geos
namespace vq::detail {
class RunProgress;
}

// Mean of the grid's bilinear values at the structure's nodes, counting only
// usable values (within +-99999999); 0 when none counts.
double outlineMean(const VqPline& structure, const VqGrid& grid);

// Sorts the structures, in order, into the polygon sets of the two classes,
// comparing each one's outlineMean with the grid mean inside it. With
// `progress`, the pool's loop is watched by it (forEachOnPool); after a
// cancel the sets are left unfilled.
void classifyOpenStructures(VqPlineList& structures, const VqGrid& grid,
                            QList<QPolygonF*>& positive, QList<QPolygonF*>& negative,
                            vq::detail::RunProgress* progress = nullptr);

// The outline of one merged shape: its convex hull (closed, z = 0), spline-
// smoothed when `smooth`, then buffered by `bufferDistance` when that is
// positive. Empty when the hull is degenerate (a point or a line).
VqPline outlineOf(const QPolygonF& shape, const geos::geom::GeometryFactory& factory, bool smooth,
                  double bufferDistance);

// The open-structure outlines: classifies the collected bend pieces, merges
// each class, outlines every merged shape, thins strongly overlapping
// positive-negative pairs and appends the survivors, unnamed, to the two
// output lists. With `progress`, every step reads its cancel and the
// caller's thread reports through it as the steps go (each merge a step of
// the stage's work); after a cancel it stops within a report interval of
// work, appends nothing and returns false.
bool outlineOpenStructures(VqPlineList& structures, const VqGrid& grid, bool smoothOutlines,
                           double bufferDistance, double overlapRatio, VqPlineList& positiveList,
                           VqPlineList& negativeList, vq::detail::RunProgress* progress = nullptr);
