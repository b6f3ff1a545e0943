#pragma once

#include <QByteArray>
#include <QString>

class VqPlineList;

// Writes the polylines as one line layer of a GeoPackage; with `valueField`
// set, each feature carries its polyline's name read as a number.
void writeLineGeoPackage(const QString& path, const QString& layer, const VqPlineList& lines,
                         const QByteArray& srsWkt, const QString& valueField);
