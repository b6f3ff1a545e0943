/*
 * Cuts back contour ends that lie where the grid's values run out. trimContourEnds asks
 * endsWhereValuesStop about each end separately and removes nodes only from an end that qualifies,
 * changing the contours in place.
 */
#include "analysis/refinements/contourEnds.h"

#include "geometry/planar.h"
#include "grid/VqGrid.h"
#include "polyline/VqPlineList.h"

#include <algorithm>
#include <cmath>

namespace vq::detail {

bool endsWhereValuesStop(const VqPlNode& end, const VqGrid& grid)
{
    const double spacing = std::max(grid.dx, grid.dy);
    const double xLast = grid.nodeX(grid.columnCount() - 1), yLast = grid.nodeY(grid.rowCount() - 1);
    if (end.x <= grid.xMin + spacing || end.x >= xLast - spacing || end.y <= grid.yMin + spacing
        || end.y >= yLast - spacing)
        return true;
    // Starts one column before the cell holding the end, so four columns surround it: with xMin 0,
    // dx 10 and x 47 the cell starts at column 4 and columns 3 to 6 are read.
    const int c0 = int(std::floor((end.x - grid.xMin) / grid.dx)) - 1;
    const int r0 = int(std::floor((end.y - grid.yMin) / grid.dy)) - 1;
    for (int r = r0; r <= r0 + 3; ++r)
        for (int c = c0; c <= c0 + 3; ++c)
            if (c >= 0 && r >= 0 && c < grid.columnCount() && r < grid.rowCount()
                && VqGrid::isBlank(grid.nodeValue(c, r)))
                return true;
    return false;
}

int trimContourEnds(VqPlineList& contours, const VqGrid& grid)
{
    int trimmedContours = 0;
    // An empty grid has no last row or column for the edge test to read.
    if (grid.nodeCount() == 0)
        return trimmedContours;
    const double reach = 1.5 * std::max(grid.dx, grid.dy);
    for (VqPline* contour : qAsConst(contours.plines)) {
        if (!contour || contour->getCount() < 2)
            continue;
        bool trimmed = false;
        // A copy of the original end, since distances are measured from it while nodes go. With
        // spacing 10 the reach is 15: nodes 0, 6 and 14 along a line go and 22 becomes the head.
        const VqPlNode head = contour->getHeadPt();
        if (endsWhereValuesStop(head, grid)) {
            while (contour->getCount() > 2 && planarDistance(contour->getHeadPt(), head) <= reach) {
                contour->removeHead();
                trimmed = true;
            }
        }
        const VqPlNode tail = contour->getTailPt();
        if (endsWhereValuesStop(tail, grid)) {
            while (contour->getCount() > 2 && planarDistance(contour->getTailPt(), tail) <= reach) {
                contour->removeTail();
                trimmed = true;
            }
        }
        if (trimmed) {
            contour->calculateLength();
            contour->resetBox();
            ++trimmedContours;
        }
    }
    return trimmedContours;
}

} // namespace vq::detail
