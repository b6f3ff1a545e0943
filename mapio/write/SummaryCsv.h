#pragma once

#include "mapio/measure/Structures.h"

#include <QString>
#include <QVector>

// summary.csv: a header of the field names and one row per structure; with
// `traps`, the trap columns after the others (outputFields).
void writeSummaryCsv(const QString& path, const QVector<Structure>& structures, bool traps = false);
// A CSV cell: the text as it is, or quoted (quotes doubled) when it holds a
// comma, a quote or a line break.
QString csvCell(const QString& text);
