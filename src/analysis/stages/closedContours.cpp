#include "analysis/stages/closedContours.h"

#include "analysis/stages/areaSort.h"
#include "analysis/stages/classification.h"
#include "analysis/stages/nestedClosures.h"
#include "polyline/VqPlineList.h"

namespace vq::detail {

namespace {

// Appends a clone of each closure to the list of its class.
void classifyClosures(const VqPlineList& closures, const VqGrid& grid, VqPlineList& positive, VqPlineList& negative)
{
    for (VqPline* p : closures.plines)
        (isPositiveClosure(*p, grid) ? positive : negative).addPline(p->clone());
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
