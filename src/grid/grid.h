#pragma once

// Structure grid: the grid model, the Zgk reader and the statistics inside a polyline.
#include "grid/VqGrid.h"
#include "grid/gridStatistics.h"
