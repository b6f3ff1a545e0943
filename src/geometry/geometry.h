#pragma once

// Geometry primitives: vectors, nodes, points, rectangles, point arrays,
// the planar helpers and number formatting.
#include "geometry/vqexport.h"
#include "geometry/VqVector.h"
#include "geometry/VqPlNode.h"
#include "geometry/VqPoint.h"
#include "geometry/VqRect.h"
#include "geometry/VqPointAry.h"
#include "geometry/planar.h"
#include "geometry/formatting.h"
