#pragma once

#include "SurfaceGrid.h"

#include "polyline/VqPlineList.h"

// The bundled synthetic depth map: a regional dip to the south with closed
// highs and lows, two plunging noses, and two faults whose throw cuts the
// surface, one with a high and a low closing against it. Grid nodes along
// the fault traces are blank, so contours stop at the faults. Built from
// closed-form functions only: the same map on every machine.
struct SampleMap
{
    SurfaceGrid grid;
    VqPlineList faults;
    double contourInterval = 0.0;
};

SampleMap makeSampleMap();
