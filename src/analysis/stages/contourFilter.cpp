#include "analysis/stages/contourFilter.h"

#include "kernel/BoxIndex.h"
#include "parallel/threadPool.h"
#include "polyline/VqPlineList.h"

#include <QVector>

namespace vq::detail {

ContourFilterCounts filterContours(VqPlineList& contours, double minArea, int minPointCount)
{
    ContourFilterCounts counts;
    QList<VqPline*>& c = contours.plines;
    for (int i = c.count() - 1; i >= 0; --i) {
        VqPline* contour = c[i];
        if (!contour) {
            c.removeAt(i);
        } else if (minArea > contour->getArea() || contour->getCount() < minPointCount) {
            ++(minArea > contour->getArea() ? counts.tooSmall : counts.tooSparse);
            c.removeAt(i);
            delete contour;
        }
    }
    // Thinning a contour reads and writes that contour alone: the kept ones
    // are thinned side by side.
    const QList<VqPline*>& kept = c;
    forEachOnPool(kept.count(), [&kept](int i) { kept.at(i)->redundant(1.0); });
    return counts;
}

// A contour goes when any closed fault holds its middle node, so each closed
// fault is asked only about the contours whose boxes overlap its own.
int removeContoursInsideClosedFaults(VqPlineList& contours, const VqPlineList& faults, double faultCloseDistance)
{
    QList<VqPline*> closedFaults;
    for (VqPline* fault : faults.plines) {
        if (fault && fault->getHeadTailDistance() <= faultCloseDistance)
            closedFaults.append(fault);
    }
    if (closedFaults.isEmpty())
        return 0;

    QList<VqPline*>& c = contours.plines;
    QVector<VqRect> boxes;
    QVector<bool> present;
    boxesOf(contours, boxes, present);
    // A contour without nodes has no middle node to test.
    for (int i = 0; i < c.size(); ++i)
        present[i] = present[i] && c[i]->getCount() > 0;
    BoxIndex index(boxes, present);
    QVector<bool> inside(c.size(), false);
    QVector<int> overlapping;
    for (VqPline* fault : qAsConst(closedFaults)) {
        index.overlapping(fault->calculateBox(), overlapping);
        for (int i : qAsConst(overlapping)) {
            if (!inside[i] && fault->contains(c[i]->getAtPt(c[i]->getCount() / 2)))
                inside[i] = true;
        }
    }
    int removed = 0;
    for (int i = c.size() - 1; i >= 0; --i) {
        if (inside[i]) {
            delete c.takeAt(i);
            ++removed;
        }
    }
    return removed;
}

} // namespace vq::detail
