#pragma once

#include "mapio/measure/Structures.h"

#include <QByteArray>
#include <QVector>

// The same tables as JSON: {"lists": [{"list", "count", "largest_area",
// "max_relief", "max_diameter"}, ...], "structures": [{field: value, ...},
// ...]}, with null for missing values and for NaN or an infinity (JSON has
// no number for them); with `traps`, the trap fields after
// the others (outputFields); with `report` (runReportJson), a last member
// "report" holding it.
QByteArray structuresJson(const QVector<Structure>& structures, bool traps = false,
                          const QByteArray& report = QByteArray());
