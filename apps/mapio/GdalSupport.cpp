/*
 * Turns GDAL's global error text and the WKT buffer it allocates into Qt values, freeing the
 * buffer whether or not the export worked.
 */
#include "GdalSupport.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_spatialref.h>

QString gdalMessage()
{
    const QString text = QString::fromUtf8(CPLGetLastErrorMsg()).trimmed();
    return text.isEmpty() ? QStringLiteral("GDAL gave no reason") : text;
}

QByteArray wktOf(const OGRSpatialReference& srs)
{
    char* wkt = nullptr;
    QByteArray result;
    if (srs.exportToWkt(&wkt) == OGRERR_NONE)
        result = wkt;
    CPLFree(wkt);
    return result;
}
