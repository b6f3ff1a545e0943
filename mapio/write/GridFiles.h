#pragma once

#include "mapio/grid/SurfaceGrid.h"

#include <QString>

// Writers for the sample map and the tests. Throw OutputError.
void writeZgk(const SurfaceGrid& grid, const QString& path);
void writeGeoTiff(const SurfaceGrid& grid, const QString& path);
