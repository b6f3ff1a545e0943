/*
 * Checks how open contours are split into index ranges, searched range by range and gathered into
 * one list. Commands made from an analyser carry a range, its parameters and a pointer to its
 * contour list; a task turns each command into a new list, and the lists are joined in command
 * order. The searches thin the contours in place, so a test that compares runs builds fresh
 * contours for each. The last test runs the whole stage without grid values.
 */
#include "analysis/VqMicroStructure.h"
#include "analysis/stages/openContourWorker.h"
#include "analysis/stages/openStructures.h"
#include "analysis/runProgress.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include "mapFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

using namespace vq::detail;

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
    // Only the number of contours matters to the callers, so two-node lines are enough.
    for (int i = 0; i < count; ++i)
        analyser.contourList.addPline(makePline({{0, double(i)}, {10, double(i)}}));
}

// V-shaped noses of different widths, side by side.
void addNoses(VqPlineList& list)
{
    // The second and fourth nodes lie halfway along straight arms, so thinning can drop them and
    // leave 3 of the 5 nodes.
    for (int i = 0; i < 7; ++i) {
        const double x = i * 6000, w = 800 + 300 * i;
        list.addPline(makePline({{x - w, 2000}, {x - w / 2, 1000}, {x, 0}, {x + w / 2, 1000}, {x + w, 2000}}));
    }
}

// A task that numbers its range and fails on the range starting at 4.
VqPlineList* numberRange(QwtDotsCommand command)
{
    // Only a range that starts at 4 fails; one that merely contains 4, such as 0 to 4, is numbered
    // normally.
    if (command.startIndex == 4)
        throw std::runtime_error("contour 4 cannot be searched");
    // The caller takes over the list. A range such as 0 to -1 skips the loop and gives an empty
    // list, not null.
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
    // Each block gets 10 / 4 = 2 contours and the last one also takes the remainder, hence 6 to 9.
    // A thread count of 0 is treated as 1.
    EXPECT_EQ(rangesOf(openContourCommands(analyser, 4)), (Ranges{{0, 1}, {2, 3}, {4, 5}, {6, 9}}));
    EXPECT_EQ(rangesOf(openContourCommands(analyser, 1)), (Ranges{{0, 9}}));
    EXPECT_EQ(rangesOf(openContourCommands(analyser, 0)), (Ranges{{0, 9}}));

    VqMicroStructure three;
    addContours(three, 3);
    // With fewer contours than threads the share is 3 / 8 = 0, so the first seven ranges are
    // empty, written as end before start, and the last covers everything.
    EXPECT_EQ(rangesOf(openContourCommands(three, 8)),
              (Ranges{{0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, 2}}));

    VqMicroStructure none;
    EXPECT_EQ(rangesOf(openContourCommands(none, 2)), (Ranges{{0, -1}, {0, -1}}));
}

TEST(OpenDispatch, BalancedRangesCoverTheContoursWithEvenNodeCounts)
{
    // Contours of 2 to 400 nodes, a few very long ones among them.
    VqMicroStructure analyser;
    int total = 0, longest = 0;
    for (int i = 0; i < 500; ++i) {
        // Every 97th contour, from index 0 on, has 400 nodes; the others have 2 to 41, so equal
        // contour counts would not mean equal work.
        const int nodes = i % 97 == 0 ? 400 : 2 + (i * 37) % 40;
        Points line;
        for (int k = 0; k < nodes; ++k)
            line.emplace_back(k, i);
        analyser.contourList.addPline(makePline(line));
        total += nodes;
        longest = std::max(longest, nodes);
    }
    for (int threads : {1, 3, 8, 16}) {
        SCOPED_TRACE(threads);
        const Ranges ranges = rangesOf(balancedOpenContourCommands(analyser, threads));
        ASSERT_FALSE(ranges.empty());
        // At most four ranges per thread are made, so that a thread that finishes early can take
        // another.
        EXPECT_LE(int(ranges.size()), 4 * threads);
        EXPECT_EQ(ranges.front().first, 0);
        EXPECT_EQ(ranges.back().second, 499);
        for (size_t k = 0; k < ranges.size(); ++k) {
            // Unlike the plain split, no balanced range may be empty. Together with the fixed
            // first and last index and the contiguity check, this proves that each contour is in
            // exactly one range.
            EXPECT_LE(ranges[k].first, ranges[k].second);
            if (k > 0) {
                EXPECT_EQ(ranges[k].first, ranges[k - 1].second + 1);
            }
            int nodes = 0;
            // A contour is not divided between ranges. At 16 threads the share is 13063 / 64 = 204
            // nodes, less than one long contour, so the limit has to allow for the longest: 604.
            for (int i = ranges[k].first; i <= ranges[k].second; ++i)
                nodes += analyser.contourList.getPline(i)->getCount();
            // No range holds much more than its share: at most one contour over.
            EXPECT_LE(nodes, total / (4 * threads) + longest) << k;
        }
    }
    // Fewer contours than ranges: one range each; none: no range.
    VqMicroStructure three;
    addContours(three, 3);
    EXPECT_EQ(rangesOf(balancedOpenContourCommands(three, 8)), (Ranges{{0, 0}, {1, 1}, {2, 2}}));
    VqMicroStructure none;
    EXPECT_TRUE(balancedOpenContourCommands(none, 4).isEmpty());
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
    // Two contours on three threads give two empty ranges and one full one, so the parameters are
    // checked on empty commands too.
    for (const QwtDotsCommand& c : openContourCommands(analyser, 3)) {
        // The command refers to the analyser's own list, so the analyser has to outlive its
        // commands.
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
            // The pieces now belong to expected; clearing the list keeps them from being held by
            // two lists.
            pieces->plines.clear();
        }
    }
    // More pieces than noses means that some nose gives several, so the order within a contour is
    // compared as well as the order of the contours.
    ASSERT_GT(expected.getCount(), 7);

    for (int threads : {1, 2, 3, 8, 16}) {
        // A new analyser each time, because a search changes the contours it is given.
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
    // Two threads give the ranges 0 to 4 and 5 to 9. Neither starts at 4, so this run succeeds.
    runOpenContourTasks(openContourCommands(analyser, 2), numberRange, collected);
    ASSERT_EQ(collected.getCount(), 10);
    EXPECT_EQ(collected.getPline(7)->getHeadPt().x, 7);

    VqPlineList failed;
    try {
        // Five threads give ranges of two contours, and the third, 4 to 5, throws. The ranges 0 to
        // 1 and 2 to 3 come before it, which makes the 4 contours counted below.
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
    // The search is switched on, so the empty result comes from the null grid pointer passed
    // below.
    analyser.findOpenStructures = true;
    const VqRunOptions none;
    RunProgress progress(none);
    // No grid values: nothing is output.
    searchOpenStructures(analyser.contourList, OpenSearch::of(analyser), OutlineRule::of(analyser), nullptr, progress,
                         analyser.openPositiveList, analyser.openNegativeList);
    EXPECT_EQ(analyser.openPositiveList.getCount(), 0);
    EXPECT_EQ(analyser.openNegativeList.getCount(), 0);
    // The contours were thinned by their tasks.
    for (const VqPline* p : analyser.contourList.plines)
        EXPECT_EQ(p->getCount(), 3);
}
