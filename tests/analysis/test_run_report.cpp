#include "analysis/VqMicroStructure.h"
#include "analysis/VqRunOptions.h"

#include "mapFixtures.h"

#include <gtest/gtest.h>

namespace {

// A map of 1200 x 1200 map units around the origin, grid spacing 10.
void useSurface(VqMicroStructure& a, const Surface& z)
{
    setSurface(a, -600, -600, 10, 121, 121, z);
}

int closures(const VqMicroStructure& a)
{
    return a.closedPositiveList.getCount() + a.closedNegativeList.getCount() + a.faultPositiveList.getCount()
        + a.faultNegativeList.getCount();
}

} // namespace

// One contour for each filter of the analyser, each counted where it goes.
TEST(RunReport, CountsWhatEachFilterDrops)
{
    const auto build = [](VqMicroStructure& a) {
        a.findOpenStructures = false;
        a.maxRelief = 50;
        useSurface(a, [](double x, double) { return x < 0 ? 0 : x; });
        a.contourList.addPline(makeSquare(-500, -500, 20, "100"));                              // too small
        a.contourList.addPline(makePline({{-400, -400}, {-300, -400}, {-350, -300}}, "100"));   // too sparse
        a.faultList.addPline(makePline({{-500, 200}, {-300, 200}, {-300, 500}, {-500, 500}, {-500, 210}}, "f"));
        a.contourList.addPline(makeSquare(-450, 300, 100, "100"));                              // in the fault
        a.contourList.addPline(makeSquare(-200, -200, 200, "100"));                             // kept
        a.contourList.addPline(makeSquare(-150, -150, 50, "100"));                              // nested
        a.contourList.addPline(makeSquare(0, -500, 100, "100"));                                // relief 80
        a.contourList.addPline(makeRectangle(-590, 100.5, 500, 10, "100"));                     // elongated
    };
    VqMicroStructure plain, counted;
    build(plain);
    build(counted);
    VqRunReport report;
    VqRunOptions options;
    options.report = &report;
    ASSERT_TRUE(plain.run());
    ASSERT_TRUE(counted.run(options));

    EXPECT_EQ(report.contoursTooSmall, 1);
    EXPECT_EQ(report.contoursTooSparse, 1);
    EXPECT_EQ(report.contoursInClosedFaults, 1);
    EXPECT_EQ(report.nestedClosures, 1);
    EXPECT_EQ(report.withoutArea, 0);
    EXPECT_EQ(report.outsideRelief, 1);
    EXPECT_EQ(report.tooElongated, 1);
    EXPECT_EQ(report.lowClosuresDropped, 0);
    // Asking for the report changes nothing of the results.
    EXPECT_EQ(namesOf(counted.closedPositiveList), namesOf(plain.closedPositiveList));
    EXPECT_EQ(closures(counted), 1);
}

// A refinement's count is what it took: of two closures a contour interval
// apart on plateaus, the one 3 units high goes below half an interval.
TEST(RunReport, CountsWhatARefinementDrops)
{
    VqMicroStructure a;
    a.findOpenStructures = false;
    useSurface(a, [](double x, double y) {
        if (x > -520 && x < -280 && y > -520 && y < -280)
            return 103.0;
        if (x > 80 && x < 320 && y > 80 && y < 320)
            return 140.0;
        return 0.0;
    });
    a.contourList.addPline(makeSquare(-500, -500, 200, "100"));
    a.contourList.addPline(makeSquare(100, 100, 200, "110"));
    VqRunReport report;
    VqRunOptions options;
    options.report = &report;
    options.refinements.minClosureHeight = 0.5;
    ASSERT_TRUE(a.run(options));
    EXPECT_EQ(report.lowClosuresDropped, 1);
    EXPECT_EQ(closures(a), 1);
}
