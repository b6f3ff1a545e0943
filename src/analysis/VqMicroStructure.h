#pragma once

#include "analysis/VqRunOptions.h"
#include "polyline/VqPlineList.h"

#include <cstdint>

class VqGrid;

// The analyser: twenty parameters, six output lists, two input lists and the
// structure grid, all public and in this order, which hosts rely on. Lengths,
// distances and areas are in map units, values of the grid in its own units;
// each parameter's default is what a new analyser holds.
class VQ_EXPORT VqMicroStructure
{
public:
    // Contours enclosing less area are dropped at the start of run(); also
    // the least area of a contour closed against a fault. Default 1000 map units².
    double minArea;
    // Contours with fewer nodes are dropped at the start of run(). Default 4.
    int32_t minPointCount;
    // Drops the contours whose middle node lies inside a closed fault. Default true.
    bool removeContoursInClosedFaults;
    // A fault whose ends lie at most this far apart is closed. Default 100 map units.
    double faultCloseDistance;
    // Runs the closed-contour stage (closedPositiveList, closedNegativeList). Default true.
    bool findClosedStructures;
    // A contour whose ends lie at most this far apart is closed. Default 50 map units.
    double contourCloseDistance;
    // Runs the fault-closure stage (faultPositiveList, faultNegativeList). Default true.
    bool findFaultStructures;
    // A contour end joins a fault only where its end segment, prolonged,
    // meets the fault closer than this to one of its two end nodes. Default 200 map units.
    double faultSearchDistance;
    // Runs the open-contour stage (openPositiveList, openNegativeList). Default true.
    bool findOpenStructures;
    // Distance of the offset curves built on both sides of an open contour. Default 250 map units.
    double offsetDistance;
    // Offset-curve nodes turning to an angle below this are bend candidates. Default 140 degrees.
    double bendAngle;
    // Tolerance to which the offset curves are thinned. Default 0.6 map units.
    double offsetTolerance;
    // Size of the ellipse placed on each bend candidate, whose stretch of
    // the contour becomes a bend piece. Default 800 map units.
    double ellipseSize;
    // Spline-smooths each open-structure outline before buffering. Default false.
    bool smoothOutlines;
    // Buffer around each open-structure outline; 0 or less: none. Default 10 map units.
    double bufferDistance;
    // Of a positive and a negative open structure overlapping by at least
    // this share of the smaller one, the smaller goes. Default 0.7.
    double overlapRatio;
    // Carried into every open-contour task record; nothing reads it. Default false.
    bool spareFlag;
    // Structures whose bounding diameter exceeds this many inscribed
    // diameters are dropped when named. Default 10.
    double maxElongation;
    // Structures whose relief (highest minus lowest grid node inside) lies
    // outside minRelief … maxRelief are dropped when named. Defaults 0 and
    // 100 grid units.
    double minRelief;
    double maxRelief;

    // Outputs, named "<prefix>=<position>,<area/1000>,<relief>,<bounding>,
    // <inscribed>" (analysis/VqResultLists.h has their table): closures of a
    // closed contour (cp, cn), contours closed against a fault (fp, fn) and
    // noses on open contours (np, nn), each of class positive or negative.
    VqPlineList closedPositiveList;
    VqPlineList closedNegativeList;
    VqPlineList faultPositiveList;
    VqPlineList faultNegativeList;
    VqPlineList openPositiveList;
    VqPlineList openNegativeList;
    // Inputs, clones of the host's lines: contours named by their value, and faults.
    VqPlineList contourList;
    VqPlineList faultList;
    // The structure grid, shared by analysers copied from one another.
    VqGrid* grid;

    VqMicroStructure();
    VqMicroStructure(const VqMicroStructure& other);
    VqMicroStructure(VqMicroStructure&& other);
    VqMicroStructure& operator=(const VqMicroStructure& other);
    VqMicroStructure& operator=(VqMicroStructure&& other);
    ~VqMicroStructure();

    void setContourList(const VqPlineList& list);
    void setFaultList(const VqPlineList& list);
    void setGridInfo(double* range, int* size, double* step, double* zRange);
    void setZData(long count, float* values);
    int readZgkBinary(const char* path);
    bool run();
    // run() with a host's options: progress reports and cancelling.
    bool run(const VqRunOptions& options);
    void clearMemory();

private:
    // Analysers copied from one another share one grid; this count of the
    // analysers holding `grid` lives beside it, and the last to let go
    // deletes both. Null while no grid is held.
    int* gridHolders;

    VQ_NO_EXPORT void holdGrid(VqGrid* g, int* holders);
    VQ_NO_EXPORT void releaseGrid();
};
