#pragma once

#include "mapio/measure/Structures.h"
#include "mapio/measure/Traps.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// structures.gpkg: one polygon layer per list, always all six, with every
// field typed, in the grid's spatial reference when there is one, and a
// layer style for each in the table QGIS reads (layer_styles). With traps
// measured, the lists' layers carry the trap fields after the others, and
// two layers follow them: traps (each closure's trap outline at its spill
// level, multi-polygons) and spill_paths (lines), with their styles.
void writeStructureGeoPackage(const QString& path, const QVector<Structure>& structures, const QByteArray& srsWkt,
                              const TrapResults& traps = TrapResults());
