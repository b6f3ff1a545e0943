#pragma once

#include "mapio/grid/SurfaceGrid.h"

#include <QString>

// Zgk binary grid: a header of the column and row counts and six numbers
// (x and y of the first node, the spacings, the lowest and highest value),
// each behind a tag, then the node values as little-endian doubles row by row
// from the lowest y up, the column fastest (grid/ZgkLayout.h).

// Whether the file holds a whole Zgk grid: a header of positive counts and
// exactly the values they announce.
bool looksLikeZgk(const QString& path);

// Reads the grid; a value beyond ±99999999 is blank. Throws InputError for
// a file too short, a header or a value count that does not hold.
SurfaceGrid readZgk(const QString& path);
