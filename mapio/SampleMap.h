#pragma once

#include "mapio/grid/SurfaceGrid.h"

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

// A map of the sample's character at scale, for measuring speed: `size` x
// `size` nodes at the sample's spacing, with domes, basins, plunging noses
// and faults (blank along their traces, their throw dying out towards their
// tips) scattered by a fixed pseudo-random sequence, as many per square
// kilometre at every size. The same map for the same size on every machine.
SampleMap makeLargeSampleMap(int size);

// The smooth ramp of the generated maps: 0 up to a, 1 from b on, the cubic
// 3s² − 2s³ between (a < b).
double smoothStep(double a, double b, double t);
