#include "analysis/stages/nestedClosures.h"

#include "kernel/BoxIndex.h"
#include "geometry/VqPoint.h"
#include "geometry/VqRect.h"
#include "geometry/planar.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include <QVector>

#include <cmath>
#include <cstdint>

namespace {

bool onPline(double px, double py, const VqPline& line)
{
    const int n = line.getCount();
    const VqPlNode* nodes = line.getData();
    for (int i = 0; i < n; ++i) {
        const VqPlNode& b = nodes[i];
        if (std::fabs(px - b.x) < kOnLineTolerance && std::fabs(py - b.y) < kOnLineTolerance)
            return true;
        if (i > 0 && detourThrough(px, py, nodes[i - 1].x, nodes[i - 1].y, b.x, b.y) <= kOnLineTolerance)
            return true;
    }
    return false;
}

} // namespace

double detourThrough(double px, double py, double ax, double ay, double bx, double by)
{
    return std::fabs(planarDistance(ax, ay, bx, by)
                     - (planarDistance(ax, ay, px, py) + planarDistance(px, py, bx, by)));
}

bool isOnPline(const VqPoint& p, const VqPline& line)
{
    return onPline(p.x, p.y, line);
}

bool hasNodeInside(const VqPline& outer, const VqPline& inner)
{
    const int n = inner.getCount();
    const VqPlNode* nodes = inner.getData();
    for (int i = 0; i < n; ++i) {
        const VqPlNode& node = nodes[i];
        if (!onPline(node.x, node.y, outer) && outer.contains(node.x, node.y))
            return true;
    }
    return false;
}

// Coordinates beyond the 32-bit range, or NaN, truncate to INT_MIN, as the
// machine's conversion does.
bool boxesOverlap(const VqRect& a, const VqRect& b)
{
    const int32_t aLeft = truncateToInt32(a.xMin), aTop = truncateToInt32(a.yMax);
    const int32_t aRight = truncateToInt32(a.xMax), aBottom = truncateToInt32(a.yMin);
    const int32_t bLeft = truncateToInt32(b.xMin), bTop = truncateToInt32(b.yMax);
    const int32_t bRight = truncateToInt32(b.xMax), bBottom = truncateToInt32(b.yMin);
    return !(aTop < bBottom || aBottom > bTop || aLeft > bRight || aRight < bLeft);
}

// A closure goes when a surviving closure before it has one of its nodes
// inside: whether Q goes depends on P and Q alone, so deciding the closures
// in list order, each against the survivors before it whose boxes overlap
// its own, removes what one pass per P over every later Q removes.
void removeNestedClosures(VqPlineList& list)
{
    const QList<VqPline*>& closures = list.plines;
    const int n = closures.size();
    QVector<VqRect> boxes;
    QVector<bool> kept;
    boxesOf(list, boxes, kept);
    BoxIndex index(boxes, kept);
    QVector<int> overlapping;
    bool anyRemoved = false;
    for (int j = 0; j < n; ++j) {
        if (!kept[j])
            continue;
        index.overlapping(boxes[j], overlapping);
        for (int i : qAsConst(overlapping)) {
            if (i >= j)
                break;
            if (kept[i] && hasNodeInside(*closures[i], *closures[j])) {
                kept[j] = false;
                anyRemoved = true;
                break;
            }
        }
    }
    if (!anyRemoved)
        return;

    QList<VqPline*> survivors;
    for (int i = 0; i < n; ++i) {
        if (kept[i] || !closures[i])
            survivors.append(closures[i]);
        else
            delete closures[i];
    }
    list.plines = survivors;
}
