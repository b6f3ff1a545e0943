#pragma once

#include "mapio/grid/SurfaceGrid.h"

class VqPlineList;

// Contours of the grid at base + k * interval from GDAL's contour generator;
// blank nodes stop the contours. Each polyline's name holds its value as text.
void contourGrid(const SurfaceGrid& grid, double interval, double base, VqPlineList& out);
