/*
 * Interpolates in the grid, summarises its values and passes it to the analyser. Blank nodes are
 * left out of the range and turn an interpolated value into NaN.
 */
#include "mapio/grid/SurfaceGrid.h"

#include "analysis/VqMicroStructure.h"
#include "grid/bilinear.h"

#include <algorithm>

double SurfaceGrid::valueAt(double x, double y) const
{
    if (columns < 2 || rows < 2)
        return std::nan("");
    const double fx = (x - xMin) / dx;
    const double fy = (y - yMin) / dy;
    // Written as a negated test so that a NaN coordinate, which fails every comparison, is turned
    // away too.
    if (!(fx >= 0.0 && fx <= columns - 1.0 && fy >= 0.0 && fy <= rows - 1.0))
        return std::nan("");
    // A point on the last node belongs to the cell before it: with five columns, fx = 4 gives c =
    // 3 and a weight of 1.
    const int c = std::min(int(fx), columns - 2);
    const int r = std::min(int(fy), rows - 2);
    const double v00 = at(c, r), v10 = at(c + 1, r), v01 = at(c, r + 1), v11 = at(c + 1, r + 1);
    for (double v : {v00, v10, v01, v11})
        if (isBlank(v))
            return std::nan("");
    return vq::bilinearBlend(v00, v10, v01, v11, fx - c, fy - r);
}

bool SurfaceGrid::valueRange(double& lowest, double& highest) const
{
    bool any = false;
    for (float v : values) {
        if (isBlank(v))
            continue;
        if (!any) {
            lowest = highest = v;
            any = true;
        } else {
            lowest = std::min<double>(lowest, v);
            highest = std::max<double>(highest, v);
        }
    }
    return any;
}

int SurfaceGrid::blankCount() const
{
    return int(std::count_if(values.begin(), values.end(), [](float v) { return isBlank(v); }));
}

void loadGrid(VqMicroStructure& analyser, const SurfaceGrid& grid)
{
    double lowest = 0.0, highest = 0.0;
    // A grid of blanks leaves both ends at the 0 set above.
    grid.valueRange(lowest, highest);
    // The same header the library's Zgk reader sets: the upper ends one
    // spacing beyond the last node.
    double range[4] = {grid.xMin, grid.xMin + grid.columns * grid.dx, grid.yMin, grid.yMin + grid.rows * grid.dy};
    int size[2] = {grid.columns, grid.rows};
    double step[2] = {grid.dx, grid.dy};
    double zRange[2] = {lowest, highest};
    analyser.setGridInfo(range, size, step, zRange);
    analyser.setZData(long(grid.values.size()), const_cast<float*>(grid.values.constData()));
}
