#pragma once

#include "mapio/grid/SurfaceGrid.h"

#include <QByteArray>
#include <QString>

// CPS-3 ASCII grid: header lines led by keywords ("FSASCI 0 1 COMPUTED 0
// <blank>", "FSATTR 0 0", "FSLIMI xMin xMax yMin yMax zMin zMax", "FSNROW
// rows columns", "FSXINC dx dy") and comment lines led by "->", then the node
// values a column at a time from the lowest x on, each column from the
// highest y down; the FSASCI line's last number marks a node without a value.

// Whether the text opens like a CPS-3 ASCII grid (its first word is FSASCI).
bool looksLikeCps3(const QByteArray& head);

// Reads the grid from the file's whole text; `source` names it in the
// messages. Throws InputError for a header or a value count that does not hold.
SurfaceGrid readCps3(const QByteArray& text, const QString& source);
