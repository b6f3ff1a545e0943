#include "analysis/stages/closedContours.h"

#include "analysis/stages/areaSort.h"
#include "analysis/stages/classification.h"
#include "analysis/stages/nestedClosures.h"
#include "parallel/threadPool.h"
#include "polyline/VqPlineList.h"

#include <vector>

namespace vq::detail {

namespace {

// Appends a clone of each closure to the list of its class. A closure's
// class reads that closure and the grid alone: the classes are found side
// by side, the clones then added in the closures' order.
void classifyClosures(const VqPlineList& closures, const VqGrid& grid, VqPlineList& positive, VqPlineList& negative)
{
    const QList<VqPline*>& all = closures.plines;
    std::vector<char> isPositive(static_cast<std::size_t>(all.count()));
    forEachOnPool(all.count(), [&](int i) { isPositive[std::size_t(i)] = isPositiveClosure(*all.at(i), grid); });
    for (int i = 0; i < all.count(); ++i)
        (isPositive[std::size_t(i)] ? positive : negative).addPline(all.at(i)->clone());
}

} // namespace

void takeClosedContours(VqPlineList& contours, double contourCloseDistance, VqPlineList& closed)
{
    QList<VqPline*>& c = contours.plines;
    for (int i = c.count() - 1; i >= 0; --i) {
        if (c[i]->getHeadTailDistance() <= contourCloseDistance)
            closed.addPline(c.takeAt(i));
    }
}

int settleClosures(VqPlineList& closures, const VqPlineList& alsoKept, const VqGrid& grid, bool gridHasValues,
                    VqPlineList& positive, VqPlineList& negative)
{
    sortByArea(closures);
    for (VqPline* p : qAsConst(closures.plines)) {
        p->resetBox();
        p->calculateBox();
    }
    const int before = closures.getCount();
    removeNestedClosures(closures);
    const int nested = before - closures.getCount();
    positive.clearPline();
    negative.clearPline();
    if (gridHasValues) {
        classifyClosures(closures, grid, positive, negative);
        classifyClosures(alsoKept, grid, positive, negative);
    }
    return nested;
}

} // namespace vq::detail
