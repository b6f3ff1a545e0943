#pragma once

#include "analysis/VqRunOptions.h"
#include "polyline/VqPlineList.h"

#include <cstdint>

class VqGrid;

// The analyser: twenty parameters, six output lists, two input lists and the
// structure grid, all public and in this order, which hosts rely on.
class VQ_EXPORT VqMicroStructure
{
public:
    double minArea;
    int32_t minPointCount;
    bool removeContoursInClosedFaults;
    double faultCloseDistance;
    bool findClosedStructures;
    double contourCloseDistance;
    bool findFaultStructures;
    double faultSearchDistance;
    bool findOpenStructures;
    double offsetDistance;
    double bendAngle;
    double offsetTolerance;
    double ellipseSize;
    bool smoothOutlines;
    double bufferDistance;
    double overlapRatio;
    bool spareFlag;
    double maxElongation;
    double minRelief;
    double maxRelief;

    VqPlineList closedPositiveList;
    VqPlineList closedNegativeList;
    VqPlineList faultPositiveList;
    VqPlineList faultNegativeList;
    VqPlineList openPositiveList;
    VqPlineList openNegativeList;
    VqPlineList contourList;
    VqPlineList faultList;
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
