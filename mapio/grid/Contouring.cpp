/*
 * Traces contours by handing the grid to GDAL as an in-memory raster, collecting the lines in a
 * temporary vector layer and appending them to the caller's list, each with its level as text.
 */
#include "mapio/grid/Contouring.h"

#include "mapio/GdalSupport.h"
#include "mapio/InputError.h"
#include "mapio/grid/MemoryRaster.h"
#include "mapio/read/LineFiles.h"

#include "polyline/VqPlineList.h"

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

void contourGrid(const SurfaceGrid& grid, double interval, double base, VqPlineList& out)
{
    // Clears any error left by an earlier GDAL call.
    CPLErrorReset();
    Dataset raster = memoryRaster(grid);
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("Memory");
    Dataset vectors(driver->Create("", 0, 0, 0, GDT_Unknown, nullptr));
    OGRLayer* layer = vectors->CreateLayer("contours", nullptr, wkbLineString, nullptr);
    OGRFieldDefn field("value", OFTReal);
    layer->CreateField(&field);

    // Seventeen significant digits carry a double through text unchanged, so the levels and the
    // blank value arrive exactly.
    CPLStringList options;
    options.SetNameValue("LEVEL_INTERVAL", CPLSPrintf("%.17g", interval));
    options.SetNameValue("LEVEL_BASE", CPLSPrintf("%.17g", base));
    options.SetNameValue("ELEV_FIELD", "0");
    options.SetNameValue("NODATA", CPLSPrintf("%.17g", double(SurfaceGrid::blankValue)));
    if (GDALContourGenerateEx(raster->GetRasterBand(1), OGRLayer::ToHandle(layer), options.List(), nullptr, nullptr)
        != CE_None)
        throw OutputError(QStringLiteral("contouring the grid failed: %1").arg(gdalMessage()));

    // Appends to out; polylines already there stay.
    layer->ResetReading();
    for (auto& feature : *layer)
        if (const OGRGeometry* geometry = feature->GetGeometryRef())
            appendLines(*geometry, contourValueText(feature->GetFieldAsDouble(0)), false, out);
}
