/*
 * Sorts a list of polyline pointers by descending area with an in-place quicksort; only pointers
 * move, and polylines of equal area may change their relative order.
 */
#include "analysis/stages/areaSort.h"

#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include <utility>

namespace {

// a comes before b when its area is greater.
inline bool before(VqPline* a, VqPline* b)
{
    return a->getArea() > b->getArea();
}

// Median-of-three quicksort over [first, end).
void sortRange(QList<VqPline*>& p, int first, int end)
{
    for (;;) {
        const int span = end - first;
        if (span < 2)
            return;
        const int last = end - 1;
        int low = first;
        int high = last - 1;
        const int pivot = first + span / 2;

        // These three swaps order first, middle and last by descending area, which already
        // finishes short ranges: areas 3, 9, 5 become 5, 9, 3 and then 9, 5, 3.
        if (before(p[last], p[first]))
            p.swapItemsAt(last, first);
        if (span == 2)
            return;

        if (before(p[pivot], p[first]))
            p.swapItemsAt(pivot, first);
        if (before(p[last], p[pivot]))
            p.swapItemsAt(last, pivot);
        if (span == 3)
            return;

        // The median waits at the end, out of the way of both scans.
        p.swapItemsAt(pivot, last);

        while (low < high) {
            while (low < high && before(p[low], p[last]))
                ++low;
            while (high > low && before(p[last], p[high]))
                --high;
            if (low < high) {
                p.swapItemsAt(low, high);
                ++low;
                --high;
            } else {
                break;
            }
        }

        // The scans can meet on an element not yet compared; if it is larger than the pivot, it
        // must stay on the left.
        if (before(p[low], p[last]))
            ++low;
        p.swapItemsAt(last, low);

        sortRange(p, first, low);
        first = low + 1; // the range after low, without a second recursion
    }
}

} // namespace

void sortByArea(VqPlineList& list)
{
    sortRange(list.plines, 0, list.plines.count());
}
