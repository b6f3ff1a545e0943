#pragma once

// Structure grid: the grid model, the Zgk reader, the statistics inside a
// polyline, and the traps of the surface (where closures spill).
#include "grid/VqGrid.h"
#include "grid/VqTraps.h"
#include "grid/gridStatistics.h"
