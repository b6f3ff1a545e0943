#pragma once

#include "mapio/measure/Structures.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Which way a grid's values grow, as the grid itself says it, and where it
// says it ("the vertical CRS MSL depth", "the metadata item positive=down").
struct ZDirectionHint
{
    ZPositive zPositive;
    QString source;
};

// From a spatial reference with a vertical part (a vertical or compound
// CRS): the direction of its vertical axis.
std::optional<ZDirectionHint> zDirectionOfSrs(const QByteArray& wkt);

// From a raster GDAL reads: its vertical CRS, else a metadata item of the
// dataset or of band `band` (as readSurfaceGrid counts it: 0 is the first)
// that names the direction (netCDF's `positive` of the vertical axis, an
// item on the vertical reference whose value is up, down, depth, height or
// elevation), else that band named depth, height or elevation. Nothing for
// other grids or when nothing says.
std::optional<ZDirectionHint> zDirectionOfGrid(const QString& path, int band = 0);

// The same rule on what a host has read of a raster itself (a dataset it
// holds open): its spatial reference as WKT, the metadata items
// ("key=value") of the dataset and of the band, and the band's name.
std::optional<ZDirectionHint> zDirectionOfRaster(const QByteArray& srsWkt, const QStringList& datasetItems,
                                                 const QStringList& bandItems, const QString& bandName);

// The console's statement of the convention a run takes.
QString zConventionText(ZPositive zPositive);
