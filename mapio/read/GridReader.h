#pragma once

#include "mapio/grid/SurfaceGrid.h"

#include <QString>

// Reads a Zgk binary grid, an IRAP classic or CPS-3 ASCII grid, or a band
// of any raster GDAL reads: `band` counts from 1 as GDAL's -b does; 0 takes
// the raster's only band and refuses a raster of several, naming --band and
// gdal_translate -b. A band's nodata value, each format's blank mark and NaN
// become the blank value; a band's scale and offset apply to its values.
// North-up rasters are flipped so that row 0 is the lowest y. A path of
// GDAL's virtual file systems (/vsizip/ ...) reaches the rasters GDAL reads.
// Refuses a band the raster does not have, rotated rasters, rasters in a
// geographic spatial reference (naming a gdalwarp line that fixes them),
// grids too large for the memory free, and grids without a single value.
// Throws InputError naming the file and the problem.
SurfaceGrid readSurfaceGrid(const QString& path, int band = 0);

// The formats readSurfaceGrid reads, for messages.
QString gridFormats();

// An empty grid of the given shape for the readers, after the checks every
// format shares: at least 2 x 2 nodes, positive spacings, nodes within
// ±1e10 (mapCoordinateLimit), no more nodes than
// the file can hold values (`valuesAtMost`, -1: any), than the analysis
// counts and than fit into the memory free. `what` leads the messages
// ("surface.irap: IRAP classic grid"). Throws InputError.
SurfaceGrid makeSurfaceGrid(qint64 columns, qint64 rows, double xMin, double yMin, double dx, double dy,
                            const QString& what, qint64 valuesAtMost);

// The grid of a raster of columns x rows cells with the GDAL geotransform
// `gt`: its pixel centres are the nodes, its rows from the lowest y up.
// makeRasterGrid refuses rotated rasters and makeSurfaceGrid's cases, its
// messages led by `what`; setRasterRows fills `count` raster rows from
// `first` on as GDAL lays them out (from the top when north up, column
// fastest), the nodata value (when given), NaN and the library's blank
// becoming the blank value.
SurfaceGrid makeRasterGrid(const double gt[6], int columns, int rows, const QString& what);
void setRasterRows(SurfaceGrid& grid, const double gt[6], int first, int count, const double* values,
                   const double* noData);
