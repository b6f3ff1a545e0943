/*
 * Bridges GDAL's strings, error state and dataset handles to the Qt types and owning pointer its
 * callers use.
 */
#include "mapio/GdalSupport.h"

#include <QFile>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_spatialref.h>

bool isVirtualPath(const QString& path)
{
    return path.startsWith(QLatin1String("/vsi"));
}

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
    // GDAL allocated the string, so it is freed here on failure too; the result already holds its
    // own copy.
    CPLFree(wkt);
    return result;
}

QDateTime geoPackageDate()
{
    return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
}

// The date option is process-wide and stays set after the return, so it also covers tables added
// later.
Dataset createGeoPackage(const QString& path)
{
    // GeoPackage stamps its tables with the current time unless told a date.
    CPLSetConfigOption("OGR_CURRENT_DATE",
                       geoPackageDate().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toLatin1().constData());
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    // Zero size and no bands: a container for vector layers only.
    return Dataset(driver->Create(QFile::encodeName(path).constData(), 0, 0, 0, GDT_Unknown, nullptr));
}
