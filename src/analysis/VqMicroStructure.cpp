/*
 * Sets up, copies and tears down the analyser's state and takes in its inputs. Contour and fault
 * lines come in as clones, while the grid is held by pointer with a count of its holders, so
 * copies of an analyser work on one grid. holdGrid and releaseGrid keep that count through
 * copying, assignment, clearMemory and destruction. After clearMemory, setGridInfo must come
 * before setZData or readZgkBinary, which act only on a grid that is held.
 */
#include "analysis/VqMicroStructure.h"

#include "analysis/VqResultLists.h"
#include "grid/VqGrid.h"

namespace {

// An input list takes clones of the host's polylines. Clearing comes first,
// so passing the analyser's own list leaves it empty.
void replaceByClones(VqPlineList& input, const VqPlineList& host)
{
    input.clearPline();
    for (const VqPline* p : host.plines) {
        // Null entries are skipped, so the input can end up shorter than the host's list.
        if (p)
            input.addPline(p->clone());
    }
}

} // namespace

// A new analyser is the one holder of its own grid, so the count starts at 1 without a call to
// holdGrid.
VqMicroStructure::VqMicroStructure()
    : minArea(1000.0)
    , minPointCount(4)
    , removeContoursInClosedFaults(true)
    , faultCloseDistance(100.0)
    , findClosedStructures(true)
    , contourCloseDistance(50.0)
    , findFaultStructures(true)
    , faultSearchDistance(200.0)
    , findOpenStructures(true)
    , offsetDistance(250.0)
    , bendAngle(140.0)
    , offsetTolerance(0.6)
    , ellipseSize(800.0)
    , smoothOutlines(false)
    , bufferDistance(10.0)
    , overlapRatio(0.7)
    , spareFlag(false)
    , maxElongation(10.0)
    , minRelief(0.0)
    , maxRelief(100.0)
    , grid(new VqGrid)
    , gridHolders(new int(1))
{
}

VqMicroStructure::VqMicroStructure(const VqMicroStructure& other)
    : minArea(other.minArea)
    , minPointCount(other.minPointCount)
    , removeContoursInClosedFaults(other.removeContoursInClosedFaults)
    , faultCloseDistance(other.faultCloseDistance)
    , findClosedStructures(other.findClosedStructures)
    , contourCloseDistance(other.contourCloseDistance)
    , findFaultStructures(other.findFaultStructures)
    , faultSearchDistance(other.faultSearchDistance)
    , findOpenStructures(other.findOpenStructures)
    , offsetDistance(other.offsetDistance)
    , bendAngle(other.bendAngle)
    , offsetTolerance(other.offsetTolerance)
    , ellipseSize(other.ellipseSize)
    , smoothOutlines(other.smoothOutlines)
    , bufferDistance(other.bufferDistance)
    , overlapRatio(other.overlapRatio)
    , spareFlag(other.spareFlag)
    , maxElongation(other.maxElongation)
    , minRelief(other.minRelief)
    , maxRelief(other.maxRelief)
    , closedPositiveList(other.closedPositiveList)
    , closedNegativeList(other.closedNegativeList)
    , faultPositiveList(other.faultPositiveList)
    , faultNegativeList(other.faultNegativeList)
    , openPositiveList(other.openPositiveList)
    , openNegativeList(other.openNegativeList)
    , contourList(other.contourList)
    , faultList(other.faultList)
    , grid(nullptr)
    , gridHolders(nullptr)
{
    // Both pointers are null by now, so there is nothing to release; a first copy raises the
    // shared count from 1 to 2.
    holdGrid(other.grid, other.gridHolders);
}

// Moving an analyser copies it: the source keeps its lists and its share of the grid.
VqMicroStructure::VqMicroStructure(VqMicroStructure&& other)
    : VqMicroStructure(static_cast<const VqMicroStructure&>(other))
{
}

VqMicroStructure& VqMicroStructure::operator=(const VqMicroStructure& other)
{
    if (this == &other)
        return *this;
    // A new parameter or list must be added here and in the copy constructor, or copies lose it.
    minArea = other.minArea;
    minPointCount = other.minPointCount;
    removeContoursInClosedFaults = other.removeContoursInClosedFaults;
    faultCloseDistance = other.faultCloseDistance;
    findClosedStructures = other.findClosedStructures;
    contourCloseDistance = other.contourCloseDistance;
    findFaultStructures = other.findFaultStructures;
    faultSearchDistance = other.faultSearchDistance;
    findOpenStructures = other.findOpenStructures;
    offsetDistance = other.offsetDistance;
    bendAngle = other.bendAngle;
    offsetTolerance = other.offsetTolerance;
    ellipseSize = other.ellipseSize;
    smoothOutlines = other.smoothOutlines;
    bufferDistance = other.bufferDistance;
    overlapRatio = other.overlapRatio;
    spareFlag = other.spareFlag;
    maxElongation = other.maxElongation;
    minRelief = other.minRelief;
    maxRelief = other.maxRelief;
    closedPositiveList = other.closedPositiveList;
    closedNegativeList = other.closedNegativeList;
    faultPositiveList = other.faultPositiveList;
    faultNegativeList = other.faultNegativeList;
    openPositiveList = other.openPositiveList;
    openNegativeList = other.openNegativeList;
    contourList = other.contourList;
    faultList = other.faultList;
    // Analysers already on one grid leave the count alone. Otherwise the old share goes first,
    // since holdGrid overwrites both pointers without releasing what they held.
    if (grid != other.grid) {
        releaseGrid();
        holdGrid(other.grid, other.gridHolders);
    }
    return *this;
}

VqMicroStructure& VqMicroStructure::operator=(VqMicroStructure&& other)
{
    return *this = static_cast<const VqMicroStructure&>(other);
}

VqMicroStructure::~VqMicroStructure()
{
    releaseGrid();
}

void VqMicroStructure::holdGrid(VqGrid* g, int* holders)
{
    grid = g;
    gridHolders = g ? holders : nullptr;
    if (gridHolders)
        ++*gridHolders;
}

void VqMicroStructure::releaseGrid()
{
    // With two holders, the first release takes the count from 2 to 1 and deletes nothing; the
    // second reaches 0 and deletes both. The pointers are nulled either way, so the destructor
    // does nothing more after clearMemory.
    if (gridHolders && --*gridHolders == 0) {
        delete grid;
        delete gridHolders;
    }
    grid = nullptr;
    gridHolders = nullptr;
}

void VqMicroStructure::setContourList(const VqPlineList& list)
{
    replaceByClones(contourList, list);
}

void VqMicroStructure::setFaultList(const VqPlineList& list)
{
    replaceByClones(faultList, list);
}

void VqMicroStructure::setGridInfo(double* range, int* size, double* step, double* zRange)
{
    // The count starts at 0 because holdGrid adds this analyser's 1. A grid still held is changed
    // in place instead, for every analyser sharing it.
    if (!grid)
        holdGrid(new VqGrid, new int(0));
    grid->setInfo(range, size, step, zRange);
}

void VqMicroStructure::setZData(long count, float* values)
{
    // The grid copies only into storage it holds, and no further than it reaches.
    if (grid)
        grid->setValues(count, values);
}

int VqMicroStructure::readZgkBinary(const char* path)
{
    return grid ? grid->loadZgkBinary(path) : 0;
}

void VqMicroStructure::clearMemory()
{
    // The table lists just the outputs, so the input lists and parameters stay. Other holders of
    // the grid keep it.
    for (const VqResultList& l : vqResultLists)
        (this->*l.list).clearPline();
    releaseGrid();
}
