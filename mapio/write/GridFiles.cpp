/*
 * Writes a SurfaceGrid to disk, either as a Zgk binary file built field by field or as a
 * compressed GeoTIFF that GDAL copies from an in-memory raster. Both replace what is at the path
 * and report failure as OutputError.
 */
#include "mapio/write/GridFiles.h"

#include "mapio/GdalSupport.h"
#include "mapio/InputError.h"
#include "mapio/grid/MemoryRaster.h"
#include "mapio/grid/ZgkLayout.h"

#include <QDataStream>
#include <QFile>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>

// The header takes 2 * (3 + 4) + 6 * (6 + 8) + 1 = 99 bytes, so a grid of 100 by 50 nodes makes a
// file of 99 + 40000 bytes.
void writeZgk(const SurfaceGrid& grid, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, file.errorString()));
    double lowest = 0.0, highest = 0.0;
    grid.valueRange(lowest, highest);
    QDataStream out(&file);
    littleEndian(out);
    // writeRawData puts down the bare tag bytes; writeBytes would add a length in front of them.
    out.writeRawData(zgkTags[0], 3);
    out << qint32(grid.columns);
    out.writeRawData(zgkTags[1], 3);
    out << qint32(grid.rows);
    // The order must match the tags from zgkTags[2] on.
    const double fields[] = {grid.xMin, grid.yMin, grid.dx, grid.dy, lowest, highest};
    for (int i = 0; i < 6; ++i) {
        out.writeRawData(zgkTags[i + 2], 6);
        out << fields[i];
    }
    out.writeRawData("\n", 1);
    // Values go out in stored order, which must already be the file's: lowest row first.
    for (float v : grid.values)
        out << double(v);
    // The stream keeps its first error, so one check covers all the writes; flush brings out
    // errors still hidden by buffering, such as a full disk.
    if (out.status() != QDataStream::Ok || !file.flush())
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, file.errorString()));
}

void writeGeoTiff(const SurfaceGrid& grid, const QString& path)
{
    // Clears earlier errors, so that the message belongs to this write.
    CPLErrorReset();
    Dataset source = memoryRaster(grid);
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    CPLStringList options;
    options.SetNameValue("COMPRESS", "DEFLATE");
    Dataset copy(driver->CreateCopy(QFile::encodeName(path).constData(), source.get(), FALSE, options.List(), nullptr,
                                    nullptr));
    if (!copy)
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));
}
