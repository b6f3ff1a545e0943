#pragma once

#include "mapio/measure/ResultList.h"

#include "analysis/VqMicroStructure.h"
#include "analysis/VqRunOptions.h"

#include <QString>
#include <QVector>

#include <limits>

struct SurfaceGrid;

// Which way the grid's values grow: Down on depth maps (the default: a larger
// value lies deeper), Up on elevation maps.
enum class ZPositive { Down, Up };

constexpr double noValue = std::numeric_limits<double>::quiet_NaN();

// One structure with all its measures: those the analyser wrote into its
// name, "cp=0,10.000000,0.00,141.42,100.00" (position in the list when it
// was named, area / 1000, relief, bounding and inscribed diameter), and those
// measured on the grid and the contours afterwards. A measure a structure
// does not have is NaN.
struct Structure
{
    const ResultList* list = nullptr;
    const VqPline* outline = nullptr;
    QString name;
    bool parsed = false; // the name read as the analyser's measures
    int listIndex = -1;
    double area = 0.0; // square map units
    double relief = 0.0;
    double boundingDiameter = 0.0;
    double inscribedDiameter = 0.0;

    // Geologically high or low: from the library's class, the sign of the
    // reference value the class was decided on, and the z direction.
    bool high = false;
    // Closed contours and fault closures: the value of the contour that
    // closes the structure, and the height of the crest above it (below it
    // for a low), positive for a proper closure. NaN for noses.
    double closingLevel = noValue;
    double closureHeight = noValue;
    // The grid node inside the outline that lies highest for a high (lowest
    // for a low), geologically: the smallest value of a high on a depth map.
    // NaN when no grid node with a value lies inside.
    double crestX = noValue;
    double crestY = noValue;
    double crestZ = noValue;
    // Noses: the mean grid value along the outline. NaN for closures.
    double outlineLevel = noValue;
    // Noses that are the plunge of a closure: the closure's name up to its
    // first measure ("cp=3"); empty otherwise (see namePlungedClosures).
    QString plungeOf;

    // The closure's trap, when the run measures traps (TrapOptions): the
    // smallest trap that holds the outline, filled from the crest (Traps.h).
    struct Trap
    {
        bool measured = false; // closed and fault structures with a crest and a closing level
        bool sealed = false;   // the trap never spills: no spill level, point or column
        double spillLevel = noValue;
        double spillX = noValue;
        double spillY = noValue;
        double columnHeight = noValue; // |crestZ - spillLevel|
        double area = noValue;         // square map units; of a sealed trap, all it floods
        double volume = noValue;       // square map units times grid units, below the spill level
        // "cp=3" (the closure whose trap receives the spill), "edge",
        // "unmapped"; empty when the trap never spills.
        QString spillsInto;
    } trap;

    // How significant the structure is (Significance.h). Closures: the
    // column height in contour intervals, with traps and a spill (NaN
    // otherwise). Noses: how far the surface along the axis stands out from
    // its flanks (grid units, positive where the nose stands out as its
    // relief says), the number of contours whose bends lie in the outline,
    // and the outline's length along the plunge (map units); NaN and -1 for
    // closures.
    double columnIntervals = noValue;
    double noseAmplitude = noValue;
    int noseContours = -1;
    double noseLength = noValue;
    // 1 for the most significant structure of its list (rankStructures); 0
    // before ranking.
    int rank = 0;

    bool isNose() const { return list && list->isOpen(); }
};

// Reads the analyser's measures from a result's name; `parsed` says whether
// the name held them.
Structure parseStructure(const ResultList& list, const VqPline& outline);

// Every structure of the analyser's six lists, in list order, with the
// measures its name holds (parseStructure). The records point into the
// analyser's lists.
QVector<Structure> collectStructures(const VqMicroStructure& analyser);

// Sets each structure's reference level (closing level, or outline level of
// a nose) and whether it is high, as measureStructures does, without the
// other measures: what a picture needs to colour highs and lows.
void classifyRelief(QVector<Structure>& structures, const VqPlineList& contours, const SurfaceGrid& grid,
                    ZPositive zPositive);

// Every structure of the analyser's six lists, in list order, with all
// measures. `contours` are the contours the analysis was given (the host's
// own list: run() consumes the analyser's copy) and `grid` the grid it was
// given (run() releases the analyser's values); they give the closing level,
// the crest and the level along nose outlines. The records point into the
// analyser's lists.
QVector<Structure> measureStructures(const VqMicroStructure& analyser, const VqPlineList& contours,
                                     const SurfaceGrid& grid, ZPositive zPositive);

// Fills plungeOf of each nose that is the plunge of a closure: the nearest
// closure within `distance` is of its own class (VqClosureNeighbours::plungedClosure).
void namePlungedClosures(QVector<Structure>& structures, const VqMicroStructure& analyser, double distance);

// The measures of a run with `refinements`, as the hosts give them: with the
// closures' shoulders dropped, each nose that is a closure's plunge names it.
QVector<Structure> measureStructures(const VqMicroStructure& analyser, const VqPlineList& contours,
                                     const SurfaceGrid& grid, ZPositive zPositive, const VqRefinements& refinements);

// Removes, and deletes, the structures of the analyser's six lists whose
// area exceeds `maxArea`: a filter of the host's on finished results.
// Returns how many went.
int dropStructuresLargerThan(VqMicroStructure& analyser, double maxArea);
