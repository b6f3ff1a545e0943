#include "analysis/stages/nestedClosures.h"

#include "kernel/BoxIndex.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include <QVector>


bool hasNodeInside(const VqPline& outer, const VqPline& inner)
{
    const int n = inner.getCount();
    const VqPlNode* nodes = inner.getData();
    for (int i = 0; i < n; ++i) {
        const VqPlNode& node = nodes[i];
        if (!isOnPline(node.x, node.y, outer) && outer.contains(node.x, node.y))
            return true;
    }
    return false;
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
    vq::detail::boxesOf(list, boxes, kept);
    vq::detail::BoxIndex index(boxes, kept);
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
