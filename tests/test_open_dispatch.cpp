/*
 * Checks how the search for open contours is split into index ranges, run as tasks and gathered
 * into one list. Expected ranges are written out by hand, while the collected pieces are compared
 * with a search made contour by contour. Where only order and failure matter, numberRange takes
 * the place of the real search. Searching changes the contours in place, so each thread count
 * starts from freshly built ones.
 */
#include "analysis/VqMicroStructure.h"
#include "analysis/openContourWorker.h"
#include "analysis/openStructures.h"
#include "analysis/runProgress.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include "mapFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

using Ranges = std::vector<std::pair<int, int>>;

Ranges rangesOf(const QVector<QwtDotsCommand>& commands)
{
    Ranges out;
    for (const QwtDotsCommand& c : commands)
        out.emplace_back(c.startIndex, c.endIndex);
    return out;
}

void addContours(VqMicroStructure& analyser, int count)
{
    for (int i = 0; i < count; ++i)
        analyser.contourList.addPline(makePline({{0, double(i)}, {10, double(i)}}));
}

// V-shaped noses of different widths, side by side.
void addNoses(VqPlineList& list)
{
    // Half-widths grow from 800 to 2600, so with centres 6000 apart no two noses overlap: the last
    // two span 27700 to 32300 and 33400 to 38600. The second and fourth nodes lie halfway along
    // straight legs, so thinning can drop them.
    for (int i = 0; i < 7; ++i) {
        const double x = i * 6000, w = 800 + 300 * i;
        list.addPline(makePline({{x - w, 2000}, {x - w / 2, 1000}, {x, 0}, {x + w / 2, 1000}, {x + w, 2000}}));
    }
}

// A task that numbers its range and fails on the range starting at 4.
VqPlineList* numberRange(QwtDotsCommand command)
{
    // The task count decides whether this happens: two tasks over ten contours start at 0 and 5,
    // five tasks start at 0, 2, 4, 6 and 8.
    if (command.startIndex == 4)
        throw std::runtime_error("contour 4 cannot be searched");
    auto* list = new VqPlineList;
    for (int i = command.startIndex; i <= command.endIndex; ++i)
        list->addPline(makePline({{double(i), 0}, {double(i), 1}}));
    return list;
}

} // namespace

TEST(OpenDispatch, RangesCoverTheContoursInContiguousBlocks)
{
    VqMicroStructure analyser;
    addContours(analyser, 10);
    // The block size is the contour count divided by the task count, rounded down, and the last
    // block takes the rest: 10 / 4 gives 2, so the fourth runs from 6 to 9.
    EXPECT_EQ(rangesOf(openContourCommands(analyser, 4)), (Ranges{{0, 1}, {2, 3}, {4, 5}, {6, 9}}));
    EXPECT_EQ(rangesOf(openContourCommands(analyser, 1)), (Ranges{{0, 9}}));
    EXPECT_EQ(rangesOf(openContourCommands(analyser, 0)), (Ranges{{0, 9}}));

    VqMicroStructure three;
    addContours(three, 3);
    // 3 / 8 rounds down to 0, so seven commands get an empty range, written as an end below the
    // start, and the last one gets the three contours.
    EXPECT_EQ(rangesOf(openContourCommands(three, 8)),
              (Ranges{{0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, 2}}));

    VqMicroStructure none;
    EXPECT_EQ(rangesOf(openContourCommands(none, 2)), (Ranges{{0, -1}, {0, -1}}));
}

TEST(OpenDispatch, CommandsCarryTheAnalysersParameters)
{
    VqMicroStructure analyser;
    addContours(analyser, 2);
    analyser.offsetDistance = 111;
    analyser.offsetTolerance = 0.25;
    analyser.contourCloseDistance = 33;
    analyser.bendAngle = 120;
    analyser.ellipseSize = 444;
    analyser.spareFlag = true;
    // Two contours over three tasks include empty ranges, and those commands must carry the
    // parameters too.
    for (const QwtDotsCommand& c : openContourCommands(analyser, 3)) {
        EXPECT_EQ(c.contourList, &analyser.contourList);
        EXPECT_EQ(c.offsetDistance, 111);
        EXPECT_EQ(c.offsetTolerance, 0.25);
        EXPECT_EQ(c.contourCloseDistance, 33);
        EXPECT_EQ(c.bendAngle, 120);
        EXPECT_EQ(c.ellipseSize, 444);
        EXPECT_TRUE(c.spareFlag);
    }
}

TEST(OpenDispatch, CollectsInTaskOrderWhateverTheThreadCount)
{
    // The contours one by one, in index order, give the expected list.
    VqPlineList expected;
    {
        VqPlineList contours;
        addNoses(contours);
        for (int i = 0; i < contours.getCount(); ++i) {
            std::unique_ptr<VqPlineList> pieces(searchOpenContours(commandFor(contours, i, i)));
            for (VqPline* p : pieces->plines)
                expected.addPline(p);
            // The expected list now holds these same pointers, so the temporary list must drop
            // them before it is destroyed.
            pieces->plines.clear();
        }
    }
    // More than seven pieces from seven noses means that at least one contour gave several, so
    // order within a contour is compared as well.
    ASSERT_GT(expected.getCount(), 7);

    for (int threads : {1, 2, 3, 8, 16}) {
        VqMicroStructure analyser;
        addNoses(analyser.contourList);
        VqPlineList collected;
        collectOpenStructures(analyser, threads, collected);
        ASSERT_EQ(collected.getCount(), expected.getCount()) << threads;
        for (int i = 0; i < collected.getCount(); ++i)
            EXPECT_EQ(pointsOf(*collected.getPline(i)), pointsOf(*expected.getPline(i))) << threads;
    }
}

TEST(OpenDispatch, TaskFailureReachesTheCallerWithItsText)
{
    VqMicroStructure analyser;
    addContours(analyser, 10);
    VqPlineList collected;
    runOpenContourTasks(openContourCommands(analyser, 2), numberRange, collected);
    ASSERT_EQ(collected.getCount(), 10);
    EXPECT_EQ(collected.getPline(7)->getHeadPt().x, 7);

    VqPlineList failed;
    try {
        // The third range starts at 4 and throws, which leaves the two pieces from each of the
        // ranges {0, 1} and {2, 3}.
        runOpenContourTasks(openContourCommands(analyser, 5), numberRange, failed);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "contour 4 cannot be searched");
    }
    // The tasks before the failed one were collected; none is leaked.
    EXPECT_EQ(failed.getCount(), 4);
}

TEST(OpenDispatch, WithoutGridValuesNothingIsOutput)
{
    VqMicroStructure analyser;
    addNoses(analyser.contourList);
    analyser.findOpenStructures = true;
    const VqRunOptions none;
    RunProgress progress(none);
    searchOpenStructures(analyser, false, progress); // no grid values: nothing is output
    EXPECT_EQ(analyser.openPositiveList.getCount(), 0);
    EXPECT_EQ(analyser.openNegativeList.getCount(), 0);
    // The contours were thinned by their tasks.
    for (const VqPline* p : analyser.contourList.plines)
        EXPECT_EQ(p->getCount(), 3);
}
