/*
 * Copies a grid into a GDAL raster, turning the rows over, since the grid counts them from the
 * south and the raster from the north.
 */
#include "mapio/grid/MemoryRaster.h"

#include "mapio/InputError.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

Dataset memoryRaster(const SurfaceGrid& grid)
{
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("MEM");
    Dataset ds(driver->Create("", grid.columns, grid.rows, 1, GDT_Float32, nullptr));
    // The origin is the outer corner of the top left pixel: with xMin 100 and dx 10 the left edge
    // lies at 95.
    double gt[6] = {grid.xMin - 0.5 * grid.dx, grid.dx, 0.0, grid.yMaxNode() + 0.5 * grid.dy, 0.0, -grid.dy};
    ds->SetGeoTransform(gt);
    GDALRasterBand* band = ds->GetRasterBand(1);
    band->SetNoDataValue(double(SurfaceGrid::blankValue));
    for (int r = 0; r < grid.rows; ++r) {
        float* line = const_cast<float*>(grid.values.constData()) + size_t(r) * grid.columns;
        if (band->RasterIO(GF_Write, 0, grid.rows - 1 - r, grid.columns, 1, line, grid.columns, 1, GDT_Float32, 0, 0)
            != CE_None)
            throw OutputError(QStringLiteral("cannot fill an in-memory raster: %1").arg(gdalMessage()));
    }
    // A reference that fails to parse is left off; the raster stays usable.
    if (!grid.srsWkt.isEmpty()) {
        OGRSpatialReference srs;
        if (srs.importFromWkt(grid.srsWkt.constData()) == OGRERR_NONE)
            ds->SetSpatialRef(&srs);
    }
    return ds;
}
