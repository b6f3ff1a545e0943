/*
 * Checks the analyser as an object that a host fills, copies and frees. Inputs are cloned into its
 * own lists, while copies share one grid and hold deep copies of the lists. The tests on copying
 * release the grid's holders one at a time and read node values in between. Surface values need
 * setGridInfo first, because setZData writes only into storage that exists. After clearMemory the
 * grid pointer is null until setGridInfo makes a new grid.
 */
#include "analysis/VqMicroStructure.h"
#include "grid/VqGrid.h"

#include "mapFixtures.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The unequal weights tell the axes apart: on a grid of spacing 10 from the origin, node (1, 2)
// holds 10 + 2 * 20 = 50, while swapped indices would read 40.
double plane(double x, double y)
{
    return x + 2 * y;
}

// Puts one square into each of the six output lists and leaves the two input lists alone, so a
// count of 1 later shows that a list was carried over and 0 that it was cleared.
void fillOutputs(VqMicroStructure& a)
{
    for (VqPlineList* list : {&a.closedPositiveList, &a.closedNegativeList, &a.faultPositiveList,
                              &a.faultNegativeList, &a.openPositiveList, &a.openNegativeList})
        list->addPline(makeSquare(0, 0, 100, "result"));
}

} // namespace

TEST(Analyser, Defaults)
{
    const VqMicroStructure a;
    EXPECT_EQ(a.minArea, 1000.0);
    EXPECT_EQ(a.minPointCount, 4);
    EXPECT_TRUE(a.removeContoursInClosedFaults);
    EXPECT_EQ(a.faultCloseDistance, 100.0);
    EXPECT_TRUE(a.findClosedStructures);
    EXPECT_EQ(a.contourCloseDistance, 50.0);
    EXPECT_TRUE(a.findFaultStructures);
    EXPECT_EQ(a.faultSearchDistance, 200.0);
    EXPECT_TRUE(a.findOpenStructures);
    EXPECT_EQ(a.offsetDistance, 250.0);
    EXPECT_EQ(a.bendAngle, 140.0);
    EXPECT_EQ(a.offsetTolerance, 0.6);
    EXPECT_EQ(a.ellipseSize, 800.0);
    EXPECT_FALSE(a.smoothOutlines);
    EXPECT_EQ(a.bufferDistance, 10.0);
    EXPECT_EQ(a.overlapRatio, 0.7);
    EXPECT_FALSE(a.spareFlag);
    EXPECT_EQ(a.maxElongation, 10.0);
    EXPECT_EQ(a.minRelief, 0.0);
    EXPECT_EQ(a.maxRelief, 100.0);
    for (const VqPlineList* list : {&a.closedPositiveList, &a.closedNegativeList, &a.faultPositiveList,
                                    &a.faultNegativeList, &a.openPositiveList, &a.openNegativeList,
                                    &a.contourList, &a.faultList})
        EXPECT_EQ(list->getCount(), 0);
    // A new analyser already has a grid object, but one without nodes or storage. The check is an
    // assertion because the lines after it dereference the pointer.
    ASSERT_NE(a.grid, nullptr);
    EXPECT_EQ(a.grid->nodeCount(), 0);
    EXPECT_EQ(a.grid->dimensionCount, 2);
    EXPECT_EQ(a.grid->values, nullptr);
}

TEST(Analyser, MembersInDeclaredOrder)
{
    // Hosts read the members by position: each lies after the one before it.
    VqMicroStructure a;
    // Addresses are taken as char pointers so that members of different types can stand in one
    // array. A member that is added or moved must change here and in the hosts alike.
    const char* order[] = {
        reinterpret_cast<char*>(&a.minArea), reinterpret_cast<char*>(&a.minPointCount),
        reinterpret_cast<char*>(&a.removeContoursInClosedFaults), reinterpret_cast<char*>(&a.faultCloseDistance),
        reinterpret_cast<char*>(&a.findClosedStructures), reinterpret_cast<char*>(&a.contourCloseDistance),
        reinterpret_cast<char*>(&a.findFaultStructures), reinterpret_cast<char*>(&a.faultSearchDistance),
        reinterpret_cast<char*>(&a.findOpenStructures), reinterpret_cast<char*>(&a.offsetDistance),
        reinterpret_cast<char*>(&a.bendAngle), reinterpret_cast<char*>(&a.offsetTolerance),
        reinterpret_cast<char*>(&a.ellipseSize), reinterpret_cast<char*>(&a.smoothOutlines),
        reinterpret_cast<char*>(&a.bufferDistance), reinterpret_cast<char*>(&a.overlapRatio),
        reinterpret_cast<char*>(&a.spareFlag), reinterpret_cast<char*>(&a.maxElongation),
        reinterpret_cast<char*>(&a.minRelief), reinterpret_cast<char*>(&a.maxRelief),
        reinterpret_cast<char*>(&a.closedPositiveList), reinterpret_cast<char*>(&a.closedNegativeList),
        reinterpret_cast<char*>(&a.faultPositiveList), reinterpret_cast<char*>(&a.faultNegativeList),
        reinterpret_cast<char*>(&a.openPositiveList), reinterpret_cast<char*>(&a.openNegativeList),
        reinterpret_cast<char*>(&a.contourList), reinterpret_cast<char*>(&a.faultList),
        reinterpret_cast<char*>(&a.grid),
    };
    for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i)
        EXPECT_LT(order[i - 1], order[i]) << "member " << i + 1;
    // The first member sits at offset zero, so a pointer to the analyser is also one to minArea. A
    // virtual method would usually put a hidden pointer in front and break this.
    EXPECT_EQ(reinterpret_cast<char*>(&a.minArea), reinterpret_cast<char*>(&a));
}

TEST(Analyser, InputsAreCloned)
{
    VqPlineList host;
    host.addPline(makeSquare(0, 0, 100, "100"));
    host.addPline(makeSquare(500, 0, 100, "200"));
    VqMicroStructure a;
    // This contour must be gone after the call below, since the new list replaces the old one: the
    // count is 2, not 3.
    a.contourList.addPline(makeSquare(0, 0, 10, "former"));
    a.setContourList(host);
    a.setFaultList(host);
    for (VqPlineList* list : {&a.contourList, &a.faultList}) {
        ASSERT_EQ(list->getCount(), 2);
        for (int i = 0; i < 2; ++i) {
            // Different pointers with equal names and points prove clones, so neither list depends
            // on the other's polylines.
            EXPECT_NE(list->getPline(i), host.getPline(i));
            EXPECT_STREQ(list->getPline(i)->getName(), host.getPline(i)->getName());
            EXPECT_EQ(pointsOf(*list->getPline(i)), pointsOf(*host.getPline(i)));
        }
    }
    EXPECT_EQ(host.getCount(), 2);

    // The own list as argument is cleared before it is read.
    a.setContourList(a.contourList);
    EXPECT_EQ(a.contourList.getCount(), 0);
    a.setFaultList(a.faultList);
    EXPECT_EQ(a.faultList.getCount(), 0);
}

TEST(Analyser, CopiesShareTheGridAndCopyListsDeep)
{
    auto* a = new VqMicroStructure;
    a->minArea = 5;
    a->faultSearchDistance = 7;
    setSurface(*a, 0, 0, 10, 3, 3, plane);
    fillOutputs(*a);
    a->setContourList(a->closedPositiveList);

    auto* copy = new VqMicroStructure(*a);
    EXPECT_EQ(copy->grid, a->grid);
    EXPECT_EQ(copy->minArea, 5);
    EXPECT_EQ(copy->faultSearchDistance, 7);
    ASSERT_EQ(copy->closedPositiveList.getCount(), 1);
    EXPECT_NE(copy->closedPositiveList.getPline(0), a->closedPositiveList.getPline(0));
    EXPECT_STREQ(copy->contourList.getPline(0)->getName(), "result");

    VqMicroStructure assigned;
    // Only the address is compared later, as the assignment may free this grid when its one holder
    // lets go.
    VqGrid* former = assigned.grid;
    assigned = *copy;
    EXPECT_EQ(assigned.grid, a->grid);
    EXPECT_NE(assigned.grid, former);
    EXPECT_EQ(assigned.openNegativeList.getCount(), 1);

    // The grid outlives every analyser but the last that holds it.
    delete a;
    EXPECT_EQ(copy->grid->nodeValue(2, 2), 60.0f);
    // Gives up only this copy's share; the values stay readable through the assigned analyser.
    copy->clearMemory();
    EXPECT_EQ(copy->grid, nullptr);
    EXPECT_EQ(assigned.grid->nodeValue(1, 2), 50.0f);
    delete copy;
    EXPECT_EQ(assigned.grid->nodeCount(), 9);

    // Self-assignment keeps everything.
    VqMicroStructure& self = assigned;
    // This is now the last holder, so releasing the old grid before taking the new share would
    // free the very grid that is being kept.
    assigned = self;
    EXPECT_EQ(assigned.grid->nodeCount(), 9);
    EXPECT_EQ(assigned.closedPositiveList.getCount(), 1);
}

TEST(Analyser, MovingCopies)
{
    VqMicroStructure source;
    source.bendAngle = 120;
    fillOutputs(source);
    VqGrid* grid = source.grid;

    // Moving acts as copying: the source keeps its grid pointer and its lists, so both objects
    // hold the grid afterwards.
    VqMicroStructure moved(std::move(source));
    EXPECT_EQ(moved.grid, grid);
    EXPECT_EQ(moved.bendAngle, 120);
    EXPECT_EQ(moved.faultNegativeList.getCount(), 1);
    EXPECT_EQ(source.grid, grid);
    EXPECT_EQ(source.faultNegativeList.getCount(), 1);

    VqMicroStructure target;
    target = std::move(moved);
    EXPECT_EQ(target.grid, grid);
    EXPECT_EQ(moved.grid, grid);
    EXPECT_EQ(target.openPositiveList.getCount(), 1);
    EXPECT_EQ(moved.openPositiveList.getCount(), 1);
}

TEST(Analyser, AssigningAClearedAnalyserLetsTheGridGo)
{
    VqMicroStructure cleared;
    cleared.clearMemory();
    VqMicroStructure a;
    a = cleared;
    EXPECT_EQ(a.grid, nullptr);
    VqMicroStructure b(cleared);
    EXPECT_EQ(b.grid, nullptr);
    // The new grid of one is not shared with the other.
    int size[2] = {2, 2};
    double range[4] = {0, 1, 0, 1}, step[2] = {1, 1}, zRange[2] = {0, 0};
    b.setGridInfo(range, size, step, zRange);
    ASSERT_NE(b.grid, nullptr);
    EXPECT_EQ(a.grid, nullptr);
    EXPECT_EQ(cleared.grid, nullptr);
}

TEST(Analyser, ClearMemoryKeepsTheAnalyserUsable)
{
    VqMicroStructure a;
    fillOutputs(a);
    a.contourList.addPline(makeSquare(0, 0, 100, "100"));
    a.faultList.addPline(makeSquare(0, 0, 100, "fault"));
    a.clearMemory();
    for (const VqPlineList* list : {&a.closedPositiveList, &a.closedNegativeList, &a.faultPositiveList,
                                    &a.faultNegativeList, &a.openPositiveList, &a.openNegativeList})
        EXPECT_EQ(list->getCount(), 0);
    EXPECT_EQ(a.contourList.getCount(), 1);
    EXPECT_EQ(a.faultList.getCount(), 1);
    EXPECT_EQ(a.grid, nullptr);
    a.clearMemory();
    EXPECT_EQ(a.grid, nullptr);

    // Without a grid: no values to take, no file to read, and run() classifies nothing.
    float values[4] = {1, 2, 3, 4};
    a.setZData(4, values);
    EXPECT_EQ(a.grid, nullptr);
    EXPECT_EQ(a.readZgkBinary("/nonexistent/grid.zgk"), 0);
    // The return value tells that there was a contour to work on, not that anything was found; the
    // contour is used up even without a grid.
    EXPECT_TRUE(a.run());
    EXPECT_EQ(a.contourList.getCount(), 0);
    EXPECT_EQ(a.closedPositiveList.getCount(), 0);
    EXPECT_EQ(a.closedNegativeList.getCount(), 0);

    // setGridInfo gives it a new grid.
    setSurface(a, 0, 0, 10, 2, 2, plane);
    ASSERT_NE(a.grid, nullptr);
    EXPECT_EQ(a.grid->nodeCount(), 4);
    EXPECT_EQ(a.grid->nodeValue(1, 1), 30.0f);
}

TEST(Analyser, SetZDataStaysWithinTheStorage)
{
    VqMicroStructure a;
    float values[6] = {1, 2, 3, 4, 5, 6};
    // A new grid has no storage: nothing is written.
    a.setZData(6, values);
    EXPECT_EQ(a.grid->values, nullptr);

    int size[2] = {2, 2};
    double range[4] = {0, 1, 0, 1}, step[2] = {1, 1}, zRange[2] = {0, 0};
    a.setGridInfo(range, size, step, zRange);
    a.setZData(6, values); // more values than nodes: the first four are taken
    EXPECT_EQ(a.grid->nodeValue(0, 0), 1.0f);
    EXPECT_EQ(a.grid->nodeValue(1, 1), 4.0f);
    // A negative count copies nothing and leaves the earlier values; converted to an unsigned size
    // it would become huge.
    a.setZData(-3, values);
    EXPECT_EQ(a.grid->nodeValue(0, 0), 1.0f);
}

TEST(Analyser, ReadZgkBinaryReportsTheReader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("grid.zgk");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Two columns and three rows, with x running fastest: node (1, 2) is element 1 + 2 * 2 = 5
    // counted from zero, the value 6.
    file.write(zgkImage({2, 3, 100, 200, 10, 20, 0, 1}, {1, 2, 3, 4, 5, 6}));
    file.close();

    VqMicroStructure a;
    EXPECT_EQ(a.readZgkBinary(path.toLocal8Bit().constData()), 1);
    EXPECT_EQ(a.grid->nodeCount(), 6);
    EXPECT_EQ(a.grid->nodeValue(1, 2), 6.0f);
    // A failed read returns 0 and leaves the grid of the earlier read in place.
    EXPECT_EQ(a.readZgkBinary(dir.filePath("missing.zgk").toLocal8Bit().constData()), 0);
    EXPECT_EQ(a.grid->nodeCount(), 6);

    a.clearMemory();
    // The file is readable, yet the result is 0: reading fills an existing grid and, unlike
    // setGridInfo, makes none.
    EXPECT_EQ(a.readZgkBinary(path.toLocal8Bit().constData()), 0);
    EXPECT_EQ(a.grid, nullptr);
}
