#include "mapio/grid/SurfaceGrid.h"

#include "analysis/VqMicroStructure.h"

#include <algorithm>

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
