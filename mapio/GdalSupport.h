#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <gdal_priv.h>

#include <memory>

class OGRSpatialReference;

struct DatasetCloser
{
    void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
// An open GDAL dataset, closed (and so flushed) when it goes out of scope.
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

// Whether `path` names a file in one of GDAL's virtual file systems
// (/vsizip/, /vsigzip/, /vsitar/, /vsicurl/ ...): only GDAL's own readers
// reach it, and files are looked up through GDAL's VSI calls, not the
// local file system's.
bool isVirtualPath(const QString& path);

// GDAL's last error message for the tool's own messages; never empty.
QString gdalMessage();

// The spatial reference as WKT; empty when GDAL cannot write it.
QByteArray wktOf(const OGRSpatialReference& srs);

// The date every GeoPackage the tool writes carries in its time stamps
// instead of the time of writing, so that the same content gives the same
// bytes: 2000-01-01T00:00:00Z.
QDateTime geoPackageDate();

// A new, empty GeoPackage at `path`, or null (gdalMessage() says why); its
// time stamps are geoPackageDate().
Dataset createGeoPackage(const QString& path);
