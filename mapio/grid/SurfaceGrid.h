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

// Reads a Zgk binary grid, an IRAP classic or CPS-3 ASCII grid, or any
// single-band raster GDAL reads; raster nodata, each format's blank mark and
// NaN become the blank value, and north-up rasters are flipped so that row 0
// is the lowest y. Refuses rotated rasters, rasters in a geographic spatial
// reference (naming a gdalwarp line that fixes them), grids too large for
// the memory free, and grids without a single value. Throws InputError
// naming the file and the problem.
SurfaceGrid readSurfaceGrid(const QString& path);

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

// Hands the grid to the analyser through setGridInfo and setZData, with the
// header the library's Zgk reader would set.
void loadGrid(VqMicroStructure& analyser, const SurfaceGrid& grid);

// Writers for the sample map and the tests. Throw OutputError.
void writeZgk(const SurfaceGrid& grid, const QString& path);
void writeGeoTiff(const SurfaceGrid& grid, const QString& path);

// Contours of the grid at base + k * interval from GDAL's contour generator;
// blank nodes stop the contours. Each polyline's name holds its value as text.
void contourGrid(const SurfaceGrid& grid, double interval, double base, VqPlineList& out);
