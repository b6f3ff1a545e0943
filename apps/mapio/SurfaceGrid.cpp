/*
 * Reads a surface grid from a Zgk file or a single-band raster, hands it to the analyser, and
 * writes it as Zgk, GeoTIFF or contour lines. In memory the rows run upward from yMin, xMin and
 * yMin are the position of the first node, and missing nodes hold one blank value. Rasters usually
 * start at the top and are placed by their outer edge, so readRaster flips and shifts them, and
 * memoryRaster undoes both for the GeoTIFF and contour outputs.
 */
#include "SurfaceGrid.h"

#include "GdalSupport.h"
#include "InputError.h"
#include "LineFiles.h"

#include "analysis/VqMicroStructure.h"
#include "polyline/VqPlineList.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cmath>

namespace {

// Zgk header: eight numbers, each behind a fixed-length tag, and one closing
// byte; the node values follow as doubles. The reader skips the tags; these
// are the ones this tool writes.
constexpr int zgkHeaderSize = 99;
// The analyser counts nodes in 32 bits.
constexpr qint64 maxNodeCount = 2147483647;
// The lengths matter more than the words: the first two tags have 3 bytes and the others 6,
// counting the trailing blank. With two 4-byte counts, six 8-byte doubles and the closing byte,
// that is 2 * 7 + 6 * 14 + 1 = 99 bytes, the value of zgkHeaderSize.
const char* const zgkTags[] = {"NC=", "NR=", "XMIN= ", "YMIN= ", "XINC= ", "YINC= ", "ZMIN= ", "ZMAX= "};

struct ZgkHeader
{
    qint32 columns = 0;
    qint32 rows = 0;
    double xMin = 0, yMin = 0, dx = 0, dy = 0, zMin = 0, zMax = 0;
};

// Expects a stream already set up by littleEndian. The tags are not compared, so success only
// means that the bytes were there; callers check the file size first and judge the numbers
// afterwards.
bool readZgkHeader(QDataStream& in, ZgkHeader& h)
{
    char tag[6];
    in.readRawData(tag, 3);
    in >> h.columns;
    in.readRawData(tag, 3);
    in >> h.rows;
    double* fields[] = {&h.xMin, &h.yMin, &h.dx, &h.dy, &h.zMin, &h.zMax};
    for (double* f : fields) {
        in.readRawData(tag, 6);
        in >> *f;
    }
    in.readRawData(tag, 1);
    return in.status() == QDataStream::Ok;
}

// Zgk files are little-endian with 8-byte doubles, while QDataStream starts out big-endian. Reader
// and writer both go through here, so they cannot drift apart.
QDataStream& littleEndian(QDataStream& s)
{
    s.setByteOrder(QDataStream::LittleEndian);
    s.setFloatingPointPrecision(QDataStream::DoublePrecision);
    return s;
}

// Checks the header fully before any memory is set aside for the values, so a damaged count ends
// in a message and not in a huge allocation.
SurfaceGrid readZgk(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw InputError(QStringLiteral("%1: cannot read the grid file: %2").arg(path, file.errorString()));
    QDataStream in(&file);
    littleEndian(in);
    ZgkHeader h;
    if (file.size() < zgkHeaderSize || !readZgkHeader(in, h))
        throw InputError(QStringLiteral("%1: too short for a Zgk grid header (%2 bytes)").arg(path).arg(file.size()));
    if (h.columns < 2 || h.rows < 2)
        throw InputError(QStringLiteral("%1: Zgk grid of %2 x %3 nodes; at least 2 x 2 are needed")
                             .arg(path).arg(h.columns).arg(h.rows));
    // Widened before multiplying: 50000 x 50000 is 2.5 billion, beyond a 32-bit int. Once past
    // this test, the plain int product used in resize below cannot overflow.
    if (qint64(h.columns) * h.rows > maxNodeCount)
        throw InputError(QStringLiteral("%1: Zgk grid of %2 x %3 nodes is too large").arg(path).arg(h.columns).arg(h.rows));
    // A 2 x 3 grid needs 99 + 8 * 6 = 147 bytes. The size must match exactly, so both a cut-off
    // file and one with trailing data are refused.
    const qint64 expected = zgkHeaderSize + 8 * qint64(h.columns) * h.rows;
    if (file.size() != expected)
        throw InputError(QStringLiteral("%1: not a complete Zgk grid: %2 x %3 nodes need %4 bytes, the file has %5")
                             .arg(path).arg(h.columns).arg(h.rows).arg(expected).arg(file.size()));
    // Written as !(dx > 0) so that NaN fails as well, which dx <= 0 would let through.
    if (!(h.dx > 0) || !(h.dy > 0) || !std::isfinite(h.xMin) || !std::isfinite(h.yMin) || !std::isfinite(h.dx)
        || !std::isfinite(h.dy))
        throw InputError(QStringLiteral("%1: Zgk grid with a spacing of %2 x %3 at (%4, %5); spacings must be positive")
                             .arg(path).arg(h.dx).arg(h.dy).arg(h.xMin).arg(h.yMin));
    SurfaceGrid grid;
    grid.columns = h.columns;
    grid.rows = h.rows;
    grid.xMin = h.xMin;
    grid.yMin = h.yMin;
    grid.dx = h.dx;
    grid.dy = h.dy;
    grid.values.resize(h.columns * h.rows);
    for (float& v : grid.values) {
        double d;
        in >> d;
        // The blank test runs on the stored double, before narrowing to float, and blanks are all
        // set to the same value.
        v = SurfaceGrid::isBlank(d) ? SurfaceGrid::blankValue : float(d);
    }
    if (in.status() != QDataStream::Ok)
        throw InputError(QStringLiteral("%1: cannot read the grid values").arg(path));
    return grid;
}

// Takes a raster of either row direction and turns its cells into nodes at the cell centres, with
// the first row at the lowest y. Anything that would not fit a regular, unrotated grid is refused
// before the values are read.
SurfaceGrid readRaster(const QString& path)
{
    CPLErrorReset();
    Dataset ds(GDALDataset::FromHandle(
        GDALOpenEx(QFile::encodeName(path).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
    if (!ds)
        throw InputError(QStringLiteral("%1: unknown grid format: neither a Zgk grid nor a raster GDAL reads").arg(path));
    if (ds->GetRasterCount() != 1)
        throw InputError(QStringLiteral("%1: raster has %2 bands; the grid must be a single-band raster")
                             .arg(path).arg(ds->GetRasterCount()));
    double gt[6];
    if (ds->GetGeoTransform(gt) != CE_None)
        throw InputError(QStringLiteral("%1: raster has no extent (no geotransform)").arg(path));
    // These two terms hold rotation and shear; the grid has only an origin and two spacings and
    // could not express them.
    if (gt[2] != 0.0 || gt[4] != 0.0)
        throw InputError(QStringLiteral("%1: rotated rasters are not supported").arg(path));
    // gt[5] may have either sign, which gives the row direction, but must not be zero.
    if (gt[1] <= 0.0 || gt[5] == 0.0)
        throw InputError(QStringLiteral("%1: raster with a pixel size of %2 x %3").arg(path).arg(gt[1]).arg(gt[5]));
    const int columns = ds->GetRasterXSize();
    const int rows = ds->GetRasterYSize();
    if (columns < 2 || rows < 2)
        throw InputError(QStringLiteral("%1: raster of %2 x %3 cells; at least 2 x 2 are needed").arg(path).arg(columns).arg(rows));
    if (qint64(columns) * rows > maxNodeCount)
        throw InputError(QStringLiteral("%1: raster of %2 x %3 cells is too large").arg(path).arg(columns).arg(rows));

    GDALRasterBand* band = ds->GetRasterBand(1);
    int hasNoData = 0;
    const double noData = band->GetNoDataValue(&hasNoData);
    std::vector<double> buffer(size_t(columns) * rows);
    if (band->RasterIO(GF_Read, 0, 0, columns, rows, buffer.data(), columns, rows, GDT_Float64, 0, 0) != CE_None)
        throw InputError(QStringLiteral("%1: cannot read the raster values: %2").arg(path, gdalMessage()));

    SurfaceGrid grid;
    grid.columns = columns;
    grid.rows = rows;
    grid.dx = gt[1];
    grid.dy = std::abs(gt[5]);
    // The geotransform gives the outer corner of the raster, the grid its first node, half a cell
    // further in: a left edge at 1000 with 25 wide cells puts xMin at 1012.5.
    grid.xMin = gt[0] + 0.5 * gt[1];
    const bool northUp = gt[5] < 0.0;
    // In a north-up raster the lowest row is the last one: with the top edge at 5000, 4 rows and
    // gt[5] = -25, yMin is 5000 - 3.5 * 25 = 4912.5.
    grid.yMin = northUp ? gt[3] + (rows - 0.5) * gt[5] : gt[3] + 0.5 * gt[5];
    grid.values.resize(columns * rows);
    for (int r = 0; r < rows; ++r) {
        // Grid row 0 comes from the last raster row when the raster is north-up, so that y grows
        // with the row index in either case.
        const double* line = buffer.data() + size_t(northUp ? rows - 1 - r : r) * columns;
        float* target = grid.values.data() + size_t(r) * columns;
        for (int c = 0; c < columns; ++c) {
            const double v = line[c];
            // The band's no-data value is compared in double precision, before the value is
            // narrowed to float.
            const bool blank = (hasNoData && v == noData) || SurfaceGrid::isBlank(v);
            target[c] = blank ? SurfaceGrid::blankValue : float(v);
        }
    }
    if (const OGRSpatialReference* srs = ds->GetSpatialRef())
        grid.srsWkt = wktOf(*srs);
    return grid;
}

// The grid as a north-up, single-precision in-memory raster whose pixel
// centres are the grid nodes; it holds the grid's values exactly.
Dataset memoryRaster(const SurfaceGrid& grid)
{
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("MEM");
    Dataset ds(driver->Create("", grid.columns, grid.rows, 1, GDT_Float32, nullptr));
    // Moves from the node positions back out to the raster's edges, half a cell to the left and
    // above, with a negative y step for rows running down.
    double gt[6] = {grid.xMin - 0.5 * grid.dx, grid.dx, 0.0, grid.yMaxNode() + 0.5 * grid.dy, 0.0, -grid.dy};
    ds->SetGeoTransform(gt);
    GDALRasterBand* band = ds->GetRasterBand(1);
    // Declares the blank value as no-data, so that programs reading the GeoTIFF copy can tell
    // blank nodes from depths.
    band->SetNoDataValue(double(SurfaceGrid::blankValue));
    for (int r = 0; r < grid.rows; ++r) {
        // RasterIO takes a non-const buffer for both directions but only reads it when writing to
        // the band; constData avoids a needless deep copy of the shared vector.
        float* line = const_cast<float*>(grid.values.constData()) + size_t(r) * grid.columns;
        // One row per call, because the row order is reversed on the way: grid row 0 becomes the
        // bottom raster row.
        if (band->RasterIO(GF_Write, 0, grid.rows - 1 - r, grid.columns, 1, line, grid.columns, 1, GDT_Float32, 0, 0)
            != CE_None)
            throw OutputError(QStringLiteral("cannot fill an in-memory raster: %1").arg(gdalMessage()));
    }
    if (!grid.srsWkt.isEmpty()) {
        OGRSpatialReference srs;
        if (srs.importFromWkt(grid.srsWkt.constData()) == OGRERR_NONE)
            ds->SetSpatialRef(&srs);
    }
    return ds;
}

// Recognises a Zgk file by its arithmetic and not by its extension or tags: the counts in the
// header must account for exactly the bytes that follow. A header of 2 x 3 nodes needs a body of
// 48 bytes.
bool looksLikeZgk(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < zgkHeaderSize)
        return false;
    QDataStream in(&file);
    littleEndian(in);
    ZgkHeader h;
    if (!readZgkHeader(in, h) || h.columns <= 0 || h.rows <= 0)
        return false;
    // Node count against the file's length without overflowing: any header
    // bytes of another format can read as columns and rows.
    const qint64 body = file.size() - zgkHeaderSize;
    // Dividing the body by 8 avoids multiplying the node count by 8, which could overflow even 64
    // bits for random header bytes.
    return body % 8 == 0 && body / 8 == qint64(h.columns) * h.rows;
}

} // namespace

// Returns false and leaves both arguments untouched when every node is blank, so callers set them
// beforehand.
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

SurfaceGrid readSurfaceGrid(const QString& path)
{
    checkReadable(path, "grid");
    // The extension also counts, so a damaged or truncated .zgk file gets readZgk's exact message
    // and not "unknown grid format".
    if (looksLikeZgk(path) || QFileInfo(path).suffix().compare(QLatin1String("zgk"), Qt::CaseInsensitive) == 0)
        return readZgk(path);
    return readRaster(path);
}

// For a Zgk file the analyser reads `path` itself and `grid` is not used, so changes made to the
// grid in memory do not reach it. For other formats the grid's own values are passed. `path` must
// be the file that `grid` was read from.
void loadGrid(VqMicroStructure& analyser, const SurfaceGrid& grid, const QString& path)
{
    if (looksLikeZgk(path)) {
        analyser.readZgkBinary(QFile::encodeName(path).constData());
        return;
    }
    // A grid with only blank nodes keeps this range of 0 to 0.
    double lowest = 0.0, highest = 0.0;
    grid.valueRange(lowest, highest);
    // The same header the Zgk reader sets: the upper ends one spacing beyond
    // the last node.
    double range[4] = {grid.xMin, grid.xMin + grid.columns * grid.dx, grid.yMin, grid.yMin + grid.rows * grid.dy};
    int size[2] = {grid.columns, grid.rows};
    double step[2] = {grid.dx, grid.dy};
    double zRange[2] = {lowest, highest};
    // With 3 columns of spacing 25 starting at x = 0, the range passed is 0 to 75, although the
    // last node lies at 50.
    analyser.setGridInfo(range, size, step, zRange);
    analyser.setZData(long(grid.values.size()), const_cast<float*>(grid.values.constData()));
}

// Writes the layout that readZgkHeader and readZgk expect, field by field in the same order. The
// format has no place for the spatial reference, so srsWkt is not kept.
void writeZgk(const SurfaceGrid& grid, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, file.errorString()));
    double lowest = 0.0, highest = 0.0;
    grid.valueRange(lowest, highest);
    QDataStream out(&file);
    littleEndian(out);
    // Raw writing puts out just the tag's characters; the stream operator for strings would add a
    // length in front and a zero byte behind and shift every later field.
    out.writeRawData(zgkTags[0], 3);
    out << qint32(grid.columns);
    out.writeRawData(zgkTags[1], 3);
    out << qint32(grid.rows);
    const double fields[] = {grid.xMin, grid.yMin, grid.dx, grid.dy, lowest, highest};
    // The first two tags belong to the counts, hence i + 2.
    for (int i = 0; i < 6; ++i) {
        out.writeRawData(zgkTags[i + 2], 6);
        out << fields[i];
    }
    out.writeRawData("\n", 1);
    for (float v : grid.values)
        out << double(v);
    if (out.status() != QDataStream::Ok || !file.flush())
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, file.errorString()));
}

void writeGeoTiff(const SurfaceGrid& grid, const QString& path)
{
    CPLErrorReset();
    Dataset source = memoryRaster(grid);
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    CPLStringList options;
    options.SetNameValue("COMPRESS", "DEFLATE");
    // The file is completed when `copy` is closed at the end of the function. It is declared after
    // `source` and therefore closed before it.
    Dataset copy(driver->CreateCopy(QFile::encodeName(path).constData(), source.get(), FALSE, options.List(), nullptr,
                                    nullptr));
    if (!copy)
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));
}

// Contours the grid through GDAL into an in-memory layer and appends the lines to `out`, each
// named after its level. The levels are base plus whole multiples of the interval: interval 5 and
// base 2 give 2, 7, 12 and so on.
void contourGrid(const SurfaceGrid& grid, double interval, double base, VqPlineList& out)
{
    CPLErrorReset();
    Dataset raster = memoryRaster(grid);
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("Memory");
    Dataset vectors(driver->Create("", 0, 0, 0, GDT_Unknown, nullptr));
    OGRLayer* layer = vectors->CreateLayer("contours", nullptr, wkbLineString, nullptr);
    OGRFieldDefn field("value", OFTReal);
    layer->CreateField(&field);

    CPLStringList options;
    // Seventeen significant digits carry a double through text unchanged, so the levels and the
    // blank value arrive in GDAL exactly as they are here.
    options.SetNameValue("LEVEL_INTERVAL", CPLSPrintf("%.17g", interval));
    options.SetNameValue("LEVEL_BASE", CPLSPrintf("%.17g", base));
    // The index of the "value" field created above, where GDAL stores each line's level; the loop
    // below reads it back from the same index.
    options.SetNameValue("ELEV_FIELD", "0");
    // Keeps blank nodes out of the interpolation, so contours end beside them and do not run
    // toward the blank value.
    options.SetNameValue("NODATA", CPLSPrintf("%.17g", double(SurfaceGrid::blankValue)));
    if (GDALContourGenerateEx(raster->GetRasterBand(1), OGRLayer::ToHandle(layer), options.List(), nullptr, nullptr)
        != CE_None)
        throw OutputError(QStringLiteral("contouring the grid failed: %1").arg(gdalMessage()));

    layer->ResetReading();
    // appendLines builds new polylines, so nothing in `out` refers to the in-memory layer, which
    // is closed on return.
    for (auto& feature : *layer)
        if (const OGRGeometry* geometry = feature->GetGeometryRef())
            appendLines(*geometry, contourValueText(feature->GetFieldAsDouble(0)), false, out);
}
