#pragma once

#include "mapio/measure/Structures.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// structures.gpkg: one polygon layer per list, always all six, with every
// field typed, in the grid's spatial reference when there is one, and a
// layer style for each in the table QGIS reads (layer_styles).
void writeStructureGeoPackage(const QString& path, const QVector<Structure>& structures, const QByteArray& srsWkt);
