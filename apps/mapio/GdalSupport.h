#pragma once

#include <QByteArray>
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

// GDAL's last error message for the tool's own messages; never empty.
QString gdalMessage();

// The spatial reference as WKT; empty when GDAL cannot write it.
QByteArray wktOf(const OGRSpatialReference& srs);

// A new, empty GeoPackage at `path`, or null (gdalMessage() says why). Its
// time stamps are a fixed date, so that the same content gives the same bytes.
Dataset createGeoPackage(const QString& path);
