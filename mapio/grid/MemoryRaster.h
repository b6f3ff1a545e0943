#pragma once

#include "mapio/GdalSupport.h"
#include "mapio/grid/SurfaceGrid.h"

// The grid as a north-up, single-precision in-memory raster whose pixel
// centres are the grid nodes; it holds the grid's values exactly.
Dataset memoryRaster(const SurfaceGrid& grid);
