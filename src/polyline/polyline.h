#pragma once

// Polylines: the polyline, the owning list, the simplifier and the walks by length.
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"
#include "polyline/VqDPlineRedundant.h"
#include "polyline/lengthWalk.h"
