/*
 * Reads a surface grid from a path and returns it with row 0 at the lowest y, whichever way the
 * source orders its rows. readSurfaceGrid sends virtual paths straight to GDAL and local ones
 * through readLocalGrid, which judges by the first bytes or the suffix which reader applies.
 * Raster and text grids pass through makeSurfaceGrid, which checks shape, spacing, extent and
 * memory before it allocates the values. For rasters, makeRasterGrid turns the geotransform into
 * node positions and setRasterRows then fills the rows block by block; both need the same
 * geotransform.
 */
#include "mapio/read/GridReader.h"

#include "mapio/GdalSupport.h"
#include "mapio/InputError.h"
#include "mapio/MapExtent.h"
#include "mapio/read/Cps3Grid.h"
#include "mapio/read/IrapGrid.h"
#include "mapio/read/ZgkGrid.h"

#include <QFile>
#include <QFileInfo>

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <unistd.h>

namespace {

// The analyser counts nodes in 32 bits.
constexpr qint64 maxNodeCount = 2147483647;

// Bytes the tool holds per grid node: the grid's floats, the analyser's
// copy, the contouring raster and the picture's share.
constexpr qint64 bytesPerNode = 16;

// Memory free for a new grid: what the system reports available; a grid may
// take half of it, the rest is the analysis's own.
qint64 availableMemory()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        // The figure follows the 13 characters of the label and is in kB, so "MemAvailable:
        // 8000000 kB" gives 8000000 * 1024 bytes.
        for (const QByteArray& line : meminfo.readAll().split('\n'))
            if (line.startsWith("MemAvailable:"))
                return line.mid(13).trimmed().split(' ').first().toLongLong() * 1024;
    }
    // Without that line the count of free physical pages serves; it leaves out memory the system
    // could reclaim, so it tends to be lower.
    return qint64(sysconf(_SC_AVPHYS_PAGES)) * sysconf(_SC_PAGESIZE);
}

QString gigabytes(qint64 bytes)
{
    // A gigabyte is 2^30 bytes here: 1610612736 bytes read as "1.5".
    return QString::number(double(bytes) / (1 << 30), 'f', 1);
}

// A suggestion that fixes a grid in degrees: the UTM zone of its centre and
// a spacing in metres close to its own.
QString geographicGridMessage(const QString& path, const OGRSpatialReference& srs, const double* gt, int columns,
                              int rows)
{
    // The centre lies half the raster's width and height from its corner; gt[5] carries its own
    // sign, so this holds for either row order.
    const double lon = gt[0] + 0.5 * columns * gt[1], lat = gt[3] + 0.5 * rows * gt[5];
    // Zones are 6 degrees wide, counted from 180 west: longitude 10.5 gives floor(31.75) + 1 = 32,
    // and EPSG 32632 in the north. The clamp keeps longitude 180, which would come out as 61, in
    // zone 60.
    const int zone = std::clamp(int(std::floor((lon + 180.0) / 6.0)) + 1, 1, 60);
    const int epsg = (lat >= 0.0 ? 32600 : 32700) + zone;
    // A degree of longitude shrinks with the cosine of the latitude; the floor of 0.1 keeps the
    // suggested spacing from collapsing near the poles.
    const double metres = std::abs(gt[1]) * 111320.0 * std::max(0.1, std::cos(lat * M_PI / 180.0));
    // Rounds to one significant digit: 0.000833 degrees at latitude 60 is about 46 m, the
    // magnitude is 10, and 50 is suggested. The lower bound of 1e-3 keeps the logarithm finite for
    // a pixel width of 0.
    const double magnitude = std::pow(10.0, std::floor(std::log10(std::max(metres, 1e-3))));
    const double spacing = std::round(metres / magnitude) * magnitude;
    return QStringLiteral("%1: the grid's spatial reference (%2) is geographic, in degrees; the analysis measures "
                          "lengths and areas in map units. Reproject it first, for example: gdalwarp -t_srs EPSG:%3 "
                          "-tr %4 %4 -r bilinear %1 projected.tif")
        .arg(path, QString::fromUtf8(srs.GetName() ? srs.GetName() : "unnamed")).arg(epsg).arg(spacing);
}

// The raster's band `band` (1-based; 0: its only band). A raster of several
// bands is refused without one: which of them is the surface is not ours to
// guess.
GDALRasterBand* chooseBand(GDALDataset& ds, const QString& path, int band)
{
    const int count = ds.GetRasterCount();
    if (count < 1)
        throw InputError(QStringLiteral("%1: raster has no band").arg(path));
    if (band == 0 && count > 1)
        throw InputError(QStringLiteral("%1: raster has %2 bands; choose the surface's with --band N (1 to %2), or "
                                        "write it out as a single-band raster: gdal_translate -b N %1 band.tif")
                             .arg(path).arg(count));
    if (band > count)
        throw InputError(QStringLiteral("%1: raster has %2; there is no band %3 (bands count from 1)")
                             .arg(path, count == 1 ? QStringLiteral("1 band") : QStringLiteral("%1 bands").arg(count))
                             .arg(band));
    // A band of 0 gets this far only for a raster with a single band, and becomes GDAL's band 1.
    return ds.GetRasterBand(std::max(band, 1));
}

SurfaceGrid readRaster(const QString& path, int bandNumber)
{
    // Clears GDAL's error state so that an error left by an earlier call is not taken for one of
    // this read.
    CPLErrorReset();
    Dataset ds(GDALDataset::FromHandle(
        GDALOpenEx(QFile::encodeName(path).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
    if (!ds)
        throw InputError(QStringLiteral("%1: unknown grid format; the formats read are %2%3")
                             .arg(path, gridFormats(),
                                  isVirtualPath(path) ? QStringLiteral(" (through a GDAL virtual path only the "
                                                                       "rasters GDAL reads)")
                                                      : QString()));
    GDALRasterBand* band = chooseBand(*ds, path, bandNumber);
    double gt[6];
    if (ds->GetGeoTransform(gt) != CE_None)
        throw InputError(QStringLiteral("%1: raster has no extent (no geotransform)").arg(path));
    // Only a reference known to be geographic is refused. A raster without one passes, as nothing
    // tells its units.
    const OGRSpatialReference* srs = ds->GetSpatialRef();
    if (srs && srs->IsGeographic())
        throw InputError(geographicGridMessage(path, *srs, gt, ds->GetRasterXSize(), ds->GetRasterYSize()));
    const int columns = ds->GetRasterXSize();
    const int rows = ds->GetRasterYSize();
    SurfaceGrid grid = makeRasterGrid(gt, columns, rows, path);

    // Read a band of rows at a time: the grid's floats are the only copy of
    // the whole raster. The nodata value is the band's stored one; the
    // values are the band's scale and offset applied to what is stored, as
    // GDAL's -unscale and QGIS read them.
    int hasNoData = 0;
    const double noData = band->GetNoDataValue(&hasNoData);
    int hasScale = 0, hasOffset = 0;
    const double bandScale = band->GetScale(&hasScale), bandOffset = band->GetOffset(&hasOffset);
    const double scale = hasScale ? bandScale : 1.0, offset = hasOffset ? bandOffset : 0.0;
    // When scale and offset change nothing, the values pass untouched and the nodata test is left
    // to setRasterRows.
    const bool scaled = scale != 1.0 || offset != 0.0;
    // About a million values are read at a time: 4000 columns give 262 rows, a buffer of some 8
    // MB. A raster wider than that is still read one row at a time. The division is sound because
    // makeRasterGrid has already refused fewer than 2 columns.
    const int rowsPerRead = std::max(1, int((1 << 20) / columns));
    std::vector<double> buffer(size_t(columns) * std::min(rows, rowsPerRead));
    for (int first = 0; first < rows; first += rowsPerRead) {
        const int count = std::min(rowsPerRead, rows - first);
        if (band->RasterIO(GF_Read, 0, first, columns, count, buffer.data(), columns, count, GDT_Float64, 0, 0)
            != CE_None)
            throw InputError(QStringLiteral("%1: cannot read the raster values: %2").arg(path, gdalMessage()));
        // The nodata value is a stored value, so it is compared before scaling: with a scale of
        // 0.1, a nodata of -9999 would otherwise turn into an ordinary -999.9. NaN carries the
        // mark on to setRasterRows.
        if (scaled)
            for (double& v : buffer)
                v = hasNoData && v == noData ? std::numeric_limits<double>::quiet_NaN() : v * scale + offset;
        // After scaling, the nodata value is withheld, since a true value may land on the same
        // number: -99990 stored at a scale of 0.1 is a real -9999.
        setRasterRows(grid, gt, first, count, buffer.data(), hasNoData && !scaled ? &noData : nullptr);
    }
    if (srs)
        grid.srsWkt = wktOf(*srs);
    return grid;
}

// A local file in any of the formats: the interpretation suites' grids by
// their first bytes (or the .zgk suffix), else a raster GDAL reads.
SurfaceGrid readLocalGrid(const QString& path, int band)
{
    // A file that cannot be opened leaves the head empty, which matches neither text format;
    // unless it counts as a Zgk grid, GDAL then gets to judge the path.
    QFile file(path);
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(256) : QByteArray();
    const bool zgk = looksLikeZgk(path) || QFileInfo(path).suffix().compare(QLatin1String("zgk"), Qt::CaseInsensitive) == 0;
    const bool text = !zgk && (looksLikeIrapClassic(head) || looksLikeCps3(head));
    if (!zgk && !text)
        return readRaster(path, band);
    // Bands 0 and 1 both mean the one surface these formats hold.
    if (band > 1)
        throw InputError(QStringLiteral("%1: a %2 has 1 band; there is no band %3")
                             .arg(path, zgk ? QStringLiteral("Zgk grid")
                                            : looksLikeCps3(head) ? QStringLiteral("CPS-3 grid")
                                                                  : QStringLiteral("IRAP classic grid"))
                             .arg(band));
    if (zgk)
        return readZgk(path);
    // The text is read whole; a byte array holds at most 2 GB.
    if (file.size() > (qint64(1) << 31) - 4096)
        throw InputError(QStringLiteral("%1: a text grid of %2 GB is more than the reader holds (2 GB); convert it "
                                        "to GeoTIFF first").arg(path, gigabytes(file.size())));
    // Reading the head moved the position, and the text readers need the header from its first
    // byte.
    file.seek(0);
    const QByteArray bytes = file.readAll();
    return looksLikeCps3(head) ? readCps3(bytes, path) : readIrapClassic(bytes, path);
}

} // namespace

SurfaceGrid makeSurfaceGrid(qint64 columns, qint64 rows, double xMin, double yMin, double dx, double dy,
                            const QString& what, qint64 valuesAtMost)
{
    if (columns < 2 || rows < 2)
        throw InputError(QStringLiteral("%1 of %2 x %3 nodes; at least 2 x 2 are needed").arg(what).arg(columns).arg(rows));
    // The spacing tests are written as negations so that NaN, which fails every comparison, is
    // refused too.
    if (!(dx > 0) || !(dy > 0) || !std::isfinite(xMin) || !std::isfinite(yMin) || !std::isfinite(dx)
        || !std::isfinite(dy))
        throw InputError(QStringLiteral("%1 with a spacing of %2 x %3 at (%4, %5); spacings must be positive")
                             .arg(what).arg(dx).arg(dy).arg(xMin).arg(yMin));
    const qint64 nodes = columns * rows; // both below 2^31: no overflow
    // Tested before the memory, so that a short file with an absurd header is reported as such and
    // not as a grid too large for the machine.
    if (valuesAtMost >= 0 && nodes > valuesAtMost)
        throw InputError(QStringLiteral("%1 announces %2 x %3 nodes; the file cannot hold that many values")
                             .arg(what).arg(columns).arg(rows));
    if (nodes > maxNodeCount)
        throw InputError(QStringLiteral("%1 of %2 x %3 nodes is too large: the analysis holds at most %4 nodes")
                             .arg(what).arg(columns).arg(rows).arg(maxNodeCount));
    // Nodes span one spacing fewer than their count: 101 nodes at 25 m from 0 end at 2500. The
    // negated comparison below also catches a far corner that overflowed to infinity.
    const double xMax = xMin + (columns - 1) * dx, yMax = yMin + (rows - 1) * dy;
    for (double v : {xMin, yMin, xMax, yMax})
        if (!(std::abs(v) <= mapCoordinateLimit))
            throw InputError(QStringLiteral("%1 reaches from (%2, %3) to (%4, %5); coordinates must be within ±1e10")
                                 .arg(what).arg(xMin, 0, 'g', 15).arg(yMin, 0, 'g', 15).arg(xMax, 0, 'g', 15)
                                 .arg(yMax, 0, 'g', 15));
    // 10000 x 10000 nodes at 16 bytes need 1.6e9 bytes, about 1.5 GB, and so pass only with about
    // 3 GB available.
    const qint64 needed = nodes * bytesPerNode, available = availableMemory();
    if (needed > available / 2)
        throw InputError(QStringLiteral("%1 of %2 x %3 nodes needs about %4 GB of memory; %5 GB are free")
                             .arg(what).arg(columns).arg(rows).arg(gigabytes(needed), gigabytes(available)));
    SurfaceGrid grid;
    // The narrowing to int loses nothing: the product is at most maxNodeCount and each count is at
    // least 2, so neither can exceed half of it.
    grid.columns = int(columns);
    grid.rows = int(rows);
    grid.xMin = xMin;
    grid.yMin = yMin;
    grid.dx = dx;
    grid.dy = dy;
    grid.values.resize(int(nodes));
    return grid;
}

SurfaceGrid makeRasterGrid(const double gt[6], int columns, int rows, const QString& what)
{
    // These two terms of the geotransform are the rotation; without them x depends on the column
    // alone and y on the row alone.
    if (gt[2] != 0.0 || gt[4] != 0.0)
        throw InputError(QStringLiteral("%1: rotated rasters are not supported").arg(what));
    if (gt[5] == 0.0)
        throw InputError(QStringLiteral("%1: raster with a pixel size of %2 x %3").arg(what).arg(gt[1]).arg(gt[5]));
    // The sign of gt[5] tells only the row order, so the spacing is its absolute value. A negative
    // gt[1] is passed on as it is and refused by makeSurfaceGrid.
    const bool northUp = gt[5] < 0.0;
    // The geotransform gives the corner of a pixel and the grid wants its centre, hence the
    // halves. With gt[3] = 1000, gt[5] = -10 and 100 rows, the lowest node is at 1000 + 99.5 * -10
    // = 5.
    return makeSurfaceGrid(columns, rows, gt[0] + 0.5 * gt[1],
                           northUp ? gt[3] + (rows - 0.5) * gt[5] : gt[3] + 0.5 * gt[5], gt[1], std::abs(gt[5]),
                           what + QStringLiteral(": raster"), -1);
}

void setRasterRows(SurfaceGrid& grid, const double gt[6], int first, int count, const double* values,
                   const double* noData)
{
    const bool northUp = gt[5] < 0.0;
    for (int i = 0; i < count; ++i) {
        const int line = first + i; // raster row, from the top when north up
        // The source is indexed within the block and the target within the whole grid: with 100
        // rows, north up, raster row 0 goes to grid row 99.
        const double* row = values + size_t(i) * grid.columns;
        float* target = grid.values.data() + size_t(northUp ? grid.rows - 1 - line : line) * grid.columns;
        for (int c = 0; c < grid.columns; ++c) {
            const double v = row[c];
            // A nodata value that is itself NaN never compares equal; isBlank catches those nodes.
            const bool blank = (noData && v == *noData) || SurfaceGrid::isBlank(v);
            target[c] = blank ? SurfaceGrid::blankValue : float(v);
        }
    }
}

QString gridFormats()
{
    return QStringLiteral("Zgk binary grids, IRAP classic ASCII grids, CPS-3 ASCII grids, and single-band rasters "
                          "GDAL reads (GeoTIFF, ESRI ASCII grid, Surfer grid, ZMap+ ...)");
}

SurfaceGrid readSurfaceGrid(const QString& path, int band)
{
    checkReadable(path, "grid");
    SurfaceGrid grid;
    // The formats of the interpretation suites are read from local files.
    if (isVirtualPath(path))
        grid = readRaster(path, band);
    else
        grid = readLocalGrid(path, band);
    // The range itself is not used here; the call tells whether at least one node holds a value.
    double lowest = 0.0, highest = 0.0;
    if (!grid.valueRange(lowest, highest))
        throw InputError(QStringLiteral("%1: no node of the grid holds a value (all %2 x %3 nodes are blank)")
                             .arg(path).arg(grid.columns).arg(grid.rows));
    return grid;
}
