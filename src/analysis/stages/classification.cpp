/*
 * Takes the contour value from the name with atof, which yields 0 without a leading number.
 */
#include "analysis/stages/classification.h"

#include "grid/gridStatistics.h"
#include "polyline/VqPline.h"

#include <cstdlib>

bool isPositiveClosure(VqPline& closure, const VqGrid& grid)
{
    return isPositiveStructure(std::atof(closure.getName()), gridMeanInside(closure, grid, nullptr, nullptr));
}
