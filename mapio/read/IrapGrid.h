#pragma once

#include "mapio/grid/SurfaceGrid.h"

#include <QByteArray>
#include <QString>

// IRAP classic ASCII grid (also called ROXAR text): a header of 19 numbers,
// "-996 rows dx dy / xMin xMax yMin yMax / columns rotation xOrigin yOrigin /
// 0 0 0 0 0 0 0", then the node values row by row from the lowest y up, the
// column fastest; 9999900 marks a node without a value.

// Whether the text opens like an IRAP classic ASCII grid (its first word is -996).
bool looksLikeIrapClassic(const QByteArray& head);

// Reads the grid from the file's whole text; `source` names it in the
// messages. Throws InputError for a header or a value count that does not hold.
SurfaceGrid readIrapClassic(const QByteArray& text, const QString& source);
