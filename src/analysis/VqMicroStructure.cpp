#include "analysis/VqMicroStructure.h"

#include "kernel/BoxIndex.h"
#include "analysis/stages/areaSort.h"
#include "analysis/stages/classification.h"
#include "analysis/refinements/closureHeights.h"
#include "analysis/refinements/closureShoulders.h"
#include "analysis/refinements/contourEnds.h"
#include "analysis/stages/faultClosures.h"
#include "analysis/stages/nestedClosures.h"
#include "analysis/refinements/nestedOpposites.h"
#include "analysis/refinements/noseJoins.h"
#include "analysis/stages/openStructures.h"
#include "analysis/refinements/roundedNoses.h"
#include "analysis/runProgress.h"
#include "analysis/stages/structureNames.h"
#include "geometry/VqPoint.h"
#include "geometry/planar.h"
#include "grid/VqGrid.h"
#include "grid/gridStatistics.h"

#include <QString>
#include <QVector>

#include <algorithm>
#include <cstdlib>

namespace {

// Stage 2: drops contours too small or too sparse, thins the others. The
// area read here is cached before thinning; the area sort reads it later.
void filterContours(VqPlineList& contours, double minArea, int minPointCount)
{
    QList<VqPline*>& c = contours.plines;
    for (int i = c.count() - 1; i >= 0; --i) {
        VqPline* contour = c[i];
        if (!contour) {
            c.removeAt(i);
        } else if (minArea > contour->getArea() || contour->getCount() < minPointCount) {
            c.removeAt(i);
            delete contour;
        } else {
            contour->redundant(1.0);
        }
    }
}

// Stage 3: drops contours whose middle node lies inside a closed fault. A
// contour goes when any closed fault holds its middle node, so each closed
// fault is asked only about the contours whose boxes overlap its own.
void removeContoursInsideClosedFaults(VqPlineList& contours, VqPlineList& faults, double faultCloseDistance)
{
    QList<VqPline*> closedFaults;
    for (VqPline* fault : qAsConst(faults.plines)) {
        if (fault && fault->getHeadTailDistance() <= faultCloseDistance)
            closedFaults.append(fault);
    }
    if (closedFaults.isEmpty())
        return;

    QList<VqPline*>& c = contours.plines;
    QVector<VqRect> boxes;
    QVector<bool> present;
    boxesOf(contours, boxes, present);
    // A contour without nodes has no middle node to test.
    for (int i = 0; i < c.size(); ++i)
        present[i] = present[i] && c[i]->getCount() > 0;
    BoxIndex index(boxes, present);
    QVector<bool> inside(c.size(), false);
    QVector<int> overlapping;
    for (VqPline* fault : qAsConst(closedFaults)) {
        index.overlapping(fault->calculateBox(), overlapping);
        for (int i : qAsConst(overlapping)) {
            if (!inside[i] && fault->contains(c[i]->getAtPt(c[i]->getCount() / 2)))
                inside[i] = true;
        }
    }
    for (int i = c.size() - 1; i >= 0; --i) {
        if (inside[i])
            delete c.takeAt(i);
    }
}

// Sorts the closures largest first, refreshes their boxes and keeps only
// the outermost closure of each nest.
void keepOutermostClosures(VqPlineList& closures)
{
    sortByArea(closures);
    for (VqPline* p : qAsConst(closures.plines)) {
        p->resetBox();
        p->calculateBox();
    }
    removeNestedClosures(closures);
}

// Appends a clone of each closure to the list of its class.
void classifyClosures(VqPlineList& closures, const VqGrid& grid, VqPlineList& positive, VqPlineList& negative)
{
    for (VqPline* p : qAsConst(closures.plines))
        (isPositiveClosure(*p, grid) ? positive : negative).addPline(p->clone());
}

// The rest of stages 4 and 5 once their closures are taken: the outermost
// closure of each nest (and, with the refinement, the closures of the other
// class inside one) classified into `positive` and `negative`, which are
// cleared first.
void settleClosures(VqPlineList& closures, const VqGrid& grid, bool gridHasValues, bool keepNestedOpposite,
                    VqPlineList& positive, VqPlineList& negative)
{
    VqPlineList nestedInside;
    if (keepNestedOpposite && gridHasValues)
        takeOppositeNested(closures, grid, nestedInside);
    keepOutermostClosures(closures);
    positive.clearPline();
    negative.clearPline();
    if (gridHasValues) {
        classifyClosures(closures, grid, positive, negative);
        classifyClosures(nestedInside, grid, positive, negative);
    }
}

// Stage 4 step 1: moves the contours closed on themselves out of `contours`.
void takeClosedContours(VqPlineList& contours, double contourCloseDistance, VqPlineList& closed)
{
    QList<VqPline*>& c = contours.plines;
    for (int i = c.count() - 1; i >= 0; --i) {
        if (c[i]->getHeadTailDistance() <= contourCloseDistance)
            closed.addPline(c.takeAt(i));
    }
}

// The nearest fault hit of one contour end so far.
struct EndHit {
    VqPlNode hit;
    int fault = -1;
    double distance = 0;

    void offer(const VqPlNode& neighbour, const VqPlNode& end, const VqPline& f, int faultIndex,
               double searchDistance)
    {
        VqPlNode h;
        if (!endSegmentHit(neighbour, end, f, h, true))
            return;
        const double d = std::min(planarDistance(h, neighbour), planarDistance(h, end));
        // Ties keep the earlier fault.
        if (d < searchDistance && (fault < 0 || d < distance)) {
            hit = h;
            fault = faultIndex;
            distance = d;
        }
    }
};

// Stage 5 up to the sort: closes contours whose two ends meet the same fault
// along the path between the hits, and moves those large enough out of
// `contours`. With `nearby`, the faults within the search distance of a
// contour are looked at, and hits on one fault segment close along it.
void takeFaultClosedContours(VqPlineList& contours, VqPlineList& faults, double faultSearchDistance,
                             double minArea, bool nearby, VqPlineList& closed)
{
    QVector<VqRect> faultBoxes;
    QVector<bool> present;
    boxesOf(faults, faultBoxes, present);
    BoxIndex faultIndex(faultBoxes, present);
    QVector<int> nearFaults;

    QList<VqPline*>& c = contours.plines;
    for (int i = c.count() - 1; i >= 0; --i) {
        VqPline* contour = c[i];
        const int n = contour->getCount();
        if (n < 2)
            continue;
        VqRect contourBox = contour->calculateBox();
        if (nearby) {
            contourBox.setXMin(contourBox.getXMin() - faultSearchDistance);
            contourBox.setYMin(contourBox.getYMin() - faultSearchDistance);
            contourBox.setXMax(contourBox.getXMax() + faultSearchDistance);
            contourBox.setYMax(contourBox.getYMax() + faultSearchDistance);
        }
        const VqPlNode head = contour->getAtPt(0);
        const VqPlNode second = contour->getAtPt(1);
        const VqPlNode tail = contour->getAtPt(n - 1);
        const VqPlNode secondLast = contour->getAtPt(n - 2);

        // The faults whose boxes overlap the contour's, in list order.
        EndHit headEnd, tailEnd;
        faultIndex.overlapping(contourBox, nearFaults);
        for (int f : qAsConst(nearFaults)) {
            const VqPline& fault = *faults.getPline(f);
            headEnd.offer(second, head, fault, f, faultSearchDistance);
            tailEnd.offer(secondLast, tail, fault, f, faultSearchDistance);
        }
        if (headEnd.fault < 0 || headEnd.fault != tailEnd.fault)
            continue;

        const VqPoint headHit(headEnd.hit), tailHit(tailEnd.hit);
        const VqPline& fault = *faults.getPline(headEnd.fault);
        VqPline path = faultPath(headHit, tailHit, fault);
        if (path.isEmpty() && nearby)
            path = oneSegmentFaultPath(headHit, tailHit, fault);
        if (path.isEmpty())
            continue;
        // Tail, tail hit, back along the fault to the head hit, and on to the head.
        for (int k = path.getCount() - 1; k >= 0; --k)
            contour->addTailPt(path.getAtPt(k));
        contour->calculateArea();
        if (contour->getArea() >= minArea)
            closed.addPline(c.takeAt(i));
    }
}

// An input list takes clones of the host's polylines. Clearing comes first,
// so passing the analyser's own list leaves it empty.
void replaceByClones(VqPlineList& input, const VqPlineList& host)
{
    input.clearPline();
    for (const VqPline* p : host.plines) {
        if (p)
            input.addPline(p->clone());
    }
}

} // namespace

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
    closedPositiveList.clearPline();
    closedNegativeList.clearPline();
    faultPositiveList.clearPline();
    faultNegativeList.clearPline();
    openPositiveList.clearPline();
    openNegativeList.clearPline();
    releaseGrid();
}

bool VqMicroStructure::run()
{
    return run(VqRunOptions());
}

// The pipeline of the analysis. Each stage reports to the host's progress
// callback; a cancel ends the run at the next report, without results.
bool VqMicroStructure::run(const VqRunOptions& options)
{
    // 1. Entry.
    if (contourList.getCount() == 0)
        return false;
    const bool gridHasValues = grid && grid->nodeCount() > 0;
    // A released grid reads as one without values.
    const VqGrid noGrid;
    const VqGrid& surface = grid ? *grid : noGrid;
    RunProgress progress(options);
    const VqRefinements& refine = options.refinements;
    const double interval = refine.minClosureHeight > 0 ? contourInterval(contourList) : 0.0;

    // 2. Contour filter.
    if (progress.report("filtering", 0, 1)) {
        filterContours(contourList, minArea, minPointCount);

        // 3. Contours inside closed faults.
        if (removeContoursInClosedFaults)
            removeContoursInsideClosedFaults(contourList, faultList, faultCloseDistance);
        progress.report("filtering", 1, 1);
    }

    // 4. Closed contours.
    VqPlineList closedContours;
    if (findClosedStructures && contourList.getCount() > 0 && progress.report("closed contours", 0, 1)) {
        takeClosedContours(contourList, contourCloseDistance, closedContours);
        settleClosures(closedContours, surface, gridHasValues, refine.keepNestedOpposite, closedPositiveList,
                       closedNegativeList);
        progress.report("closed contours", 1, 1);
    }

    // The open contours lose the stubs with which they stop where the values
    // stop: their ends then point where the contours ran, at the fault they
    // meet or off the map, and turn in no bend.
    if (refine.dropContourEnds && gridHasValues && !progress.cancelled())
        trimContourEnds(contourList, surface);

    // 5. Contours closed against a fault.
    VqPlineList faultClosedContours;
    if (findFaultStructures && faultList.getCount() > 0 && progress.report("fault closures", 0, 1)) {
        takeFaultClosedContours(contourList, faultList, faultSearchDistance, minArea, refine.closeAgainstNearbyFaults,
                                faultClosedContours);
        settleClosures(faultClosedContours, surface, gridHasValues, refine.keepNestedOpposite, faultPositiveList,
                       faultNegativeList);
        progress.report("fault closures", 1, 1);
    }

    // 6. Open contours, searched, merged and outlined on the pool.
    if (!progress.cancelled()) {
        openPositiveList.clearPline();
        openNegativeList.clearPline();
        if (findOpenStructures) {
            searchOpenStructures(*this, gridHasValues, progress);
            if (refine.findRoundedNoses && gridHasValues && !progress.cancelled())
                addRoundedNoses(*this, refine.roundedNoseTolerance);
        }
    }

    // Refinements of the results, while the grid still holds its values.
    if (!progress.cancelled() && gridHasValues) {
        if (refine.minClosureHeight > 0)
            for (VqPlineList* closures : {&closedPositiveList, &closedNegativeList, &faultPositiveList, &faultNegativeList})
                dropLowClosures(*closures, surface, refine.minClosureHeight * interval);
        // Shoulders are judged against the closures that stay: the low ones
        // dropped above are mostly noise, beside real noses.
        if (refine.dropClosureShoulders)
            dropClosureShoulders(openPositiveList, openNegativeList, *this, refine.shoulderDistance);
        if (refine.joinNoseBends) {
            joinNoseBends(openPositiveList, surface, refine.noseJoinDistance, maxElongation, maxRelief);
            joinNoseBends(openNegativeList, surface, refine.noseJoinDistance, maxElongation, maxRelief);
        }
    }

    // 7. Attributes, of every structure of the six lists, each measured
    // structure reported.
    struct Naming { bool enabled; VqPlineList& list; const char* prefix; };
    const Naming namings[] = {
        {findClosedStructures, closedPositiveList, "cp"}, {findClosedStructures, closedNegativeList, "cn"},
        {findFaultStructures, faultPositiveList, "fp"},   {findFaultStructures, faultNegativeList, "fn"},
        {findOpenStructures, openPositiveList, "np"},     {findOpenStructures, openNegativeList, "nn"},
    };
    {
        QVector<NamingList> lists;
        for (const Naming& n : namings)
            if (n.enabled)
                lists.append({&n.list, QLatin1String(n.prefix)});
        // A cancel leaves measuring tasks behind: they end with this scope,
        // before the grid goes.
        StructureNaming naming(lists, surface, maxElongation, minRelief, maxRelief);
        const int total = naming.count();
        if (progress.report("naming", 0, total)
            && naming.finish([&progress, total](int done, int) { return progress.report("naming", done, total); }))
            progress.report("naming", total, total);
    }

    // 8. End: the inputs are consumed; the working lists go with this scope.
    if (grid)
        grid->releaseValues();
    faultList.clearPline();
    contourList.clearPline();
    if (progress.cancelled()) {
        for (const Naming& n : namings)
            n.list.clearPline();
        return false;
    }
    return true;
}
