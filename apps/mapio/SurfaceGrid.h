#pragma once

#include "grid/VqGrid.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cmath>

class VqMicroStructure;
class VqPlineList;

// The structure grid as the tool holds it: node (c, r) at
// (xMin + c * dx, yMin + r * dy), values row by row from the lowest y up,
// column fastest, blank nodes holding blankValue.
struct SurfaceGrid
{
    static constexpr float blankValue = VqGrid::nullValue;

    int columns = 0;
    int rows = 0;
    double xMin = 0.0;
    double yMin = 0.0;
    double dx = 1.0;
    double dy = 1.0;
    QVector<float> values;
    QByteArray srsWkt; // empty when the grid carries no spatial reference

    // The library's rule, and NaN: a node without a number has no value.
    static bool isBlank(double v) { return std::isnan(v) || VqGrid::isBlank(v); }

    float at(int c, int r) const { return values[c + r * columns]; }
    double nodeX(int c) const { return xMin + c * dx; }
    double nodeY(int r) const { return yMin + r * dy; }
    double xMaxNode() const { return nodeX(columns - 1); }
    double yMaxNode() const { return nodeY(rows - 1); }
    // Lowest and highest value that is not blank; false when every node is blank.
    bool valueRange(double& lowest, double& highest) const;
    int blankCount() const;
};

// Reads a Zgk binary grid or any single-band raster GDAL reads; raster nodata
// becomes the blank value and north-up rasters are flipped so that row 0 is
// the lowest y. Throws InputError naming the file and the problem.
SurfaceGrid readSurfaceGrid(const QString& path);

// The grid of a raster's values as GDAL lays them out (row 0 first, column
// fastest) with its GDAL geotransform: pixel centres are the nodes, north-up
// rasters are flipped so that row 0 is the lowest y, and the nodata value
// (when given), NaN and the library's blank become the blank value.
// checkRasterGeometry throws InputError, naming `source`, for a rotated or
// degenerate geotransform or fewer than 2 x 2 cells; gridFromRaster checks
// the same before it reads a value.
void checkRasterGeometry(const double gt[6], int columns, int rows, const QString& source);
SurfaceGrid gridFromRaster(const double* values, int columns, int rows, const double gt[6], const double* noData,
                           const QString& source);

// Hands the grid to the analyser: Zgk files through the library's own reader,
// everything else (and a grid made in memory, with an empty path) through
// setGridInfo and setZData with the same header the file reader would set.
void loadGrid(VqMicroStructure& analyser, const SurfaceGrid& grid, const QString& path);

// Writers for the sample map and the tests. Throw OutputError.
void writeZgk(const SurfaceGrid& grid, const QString& path);
void writeGeoTiff(const SurfaceGrid& grid, const QString& path);

// Contours of the grid at base + k * interval from GDAL's contour generator;
// blank nodes stop the contours. Each polyline's name holds its value as text.
void contourGrid(const SurfaceGrid& grid, double interval, double base, VqPlineList& out);
