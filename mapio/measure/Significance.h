#pragma once

#include "mapio/measure/Structures.h"
#include "mapio/measure/Traps.h"

#include <QVector>

struct MapRefinements;
struct SurfaceGrid;
class VqMicroStructure;
class VqPlineList;

// The nose measures of one outline (docs/refinements.md, "Significance").
// The axis runs through the outline's centroid along the surface's
// gradient (the plane fitted to the grid nodes inside the outline; the
// outline's longest direction where that plane is flat). The amplitude is the
// median, over stations one grid spacing apart along the axis inside the
// outline, of the axis' level minus the mean of the two flank lines' levels
// half the outline's width (at least two spacings) to each side, counted up
// for a high and down for a low; NaN when no station has all three levels
// on the grid. The contours are those the nose's bends are made of: each
// contour with a run of nodes inside the outline that turns by at least
// noseBendTurn degrees from where it enters to where it leaves. The length
// is the outline's extent along the axis.
struct NoseMeasures
{
    double amplitude = noValue;
    int contours = 0;
    double length = noValue;
};
// Gentle enough that a wide nose (120° of opening) whose contours turn
// only partly inside its outline counts them.
constexpr double noseBendTurn = 20.0; // degrees

NoseMeasures measureNose(const VqPline& outline, bool high, const VqPlineList& contours, const SurfaceGrid& grid,
                         ZPositive zPositive);

// Sets the nose measures of every nose of `structures` (measureNose).
void measureNoses(QVector<Structure>& structures, const VqPlineList& contours, const SurfaceGrid& grid,
                  ZPositive zPositive);

// Sets each closure's column in contour intervals (when it has a column and
// the interval is above 0) and every structure's rank in its list: 1 for
// the most significant. Closures rank by their column height, or their
// closure height where they have no column (traps off, a trap that never
// spills); ties by closure height, then list order. Noses rank by amplitude
// times contours; ties by length, then list order. A measure a structure
// lacks ranks it last.
void rankStructures(QVector<Structure>& structures, double contourInterval);

// Whether any of the map run's significance filters is on.
bool filtersSignificance(const MapRefinements& refinements);

// The thresholds of the significance filters in grid units: the column and
// the amplitude in contour intervals, each at least noiseFactor times the
// grid's noise, up to noiseCap intervals.
struct SignificanceThresholds
{
    double column = 0.0;
    double amplitude = 0.0;
    double contours = 0.0;
    double gridNoise = noValue; // NaN when noiseFactor is 0 or the grid gives none
};
SignificanceThresholds significanceThresholds(const MapRefinements& refinements, double contourInterval,
                                              const SurfaceGrid& grid);

// What the map run's significance filters dropped.
struct SignificanceDrops
{
    SignificanceThresholds thresholds; // those they were dropped at
    int lowColumns = 0;     // closures below minColumnHeight
    int sharedCrests = 0;   // closures holding the crest of a larger one of their relief
    int flatNoses = 0;      // noses below minNoseAmplitude (or without an amplitude)
    int fewContourNoses = 0; // noses of enough amplitude made of fewer contours than minNoseContours
};

// Removes, and deletes, the structures of the analyser's lists that the
// significance filters drop at `thresholds`, and their records from
// `structures` and `traps` (whose shapes' indices follow). With the column
// filter on, a closure whose crest is that of a larger closure of its relief
// (a closed contour inside a fault closure, around its crest) is the same
// trap drawn twice, and goes too. A closure's column is its trap's when the trap
// spills, else its closure height; one without either counts 0. The
// survivors keep their names: they are the handles of the polyline files.
SignificanceDrops dropInsignificant(VqMicroStructure& analyser, QVector<Structure>& structures, TrapResults& traps,
                                    const SignificanceThresholds& thresholds);

// An estimate of the grid's noise, in grid units: the robust standard
// deviation (1.4826 times the median absolute deviation) of the grid minus
// its mean over a square of `window` nodes a side around each node, over
// the nodes whose square holds no blank node. A plane has none; a smooth
// surface little; noise of a correlation length well below the square
// shows almost whole. NaN when no node qualifies.
double gridNoise(const SurfaceGrid& grid, int window);
