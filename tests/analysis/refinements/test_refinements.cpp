// The refinements of the results, each on a small case of its own: contour
// ends trimmed where the values stop, nose bends joined down the slope,
// shoulders dropped beside closures, nested closures of the other class
// kept, the closure height, and contours closed against faults they stop
// short of.

#include "analysis/refinements/lowClosures.h"
#include "analysis/VqClosureNeighbours.h"
#include "analysis/refinements/closureShoulders.h"
#include "analysis/refinements/contourEnds.h"
#include "analysis/refinements/nestedOpposites.h"
#include "analysis/VqMicroStructure.h"
#include "analysis/VqRunOptions.h"
#include "analysis/refinements/noseJoins.h"

#include "mapFixtures.h"

#include <QPolygonF>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace vq::detail;

namespace {

// 41 x 41 nodes every 25 map units from the origin.
void slopeGrid(VqGrid& grid, const Surface& z)
{
    setSurface(grid, 0.0, 0.0, 25.0, 41, 41, z);
}

VqPline* triangle(double x, double y, double width, double height)
{
    return makePline({{x, y}, {x + width, y}, {x + width / 2, y + height}, {x, y}});
}

} // namespace

TEST(ContourEnds, StubsWhereTheValuesStopAreTrimmedAndInteriorEndsKept)
{
    VqGrid grid;
    slopeGrid(grid, [](double x, double y) { return (x > 600 && x < 660 && y > 730 && y < 770) ? 1e30 : y; });

    VqPlineList contours;
    // Runs out of the grid to the west, ending with a stub half a spacing
    // beyond the outermost nodes.
    contours.addPline(makePline({{500, 500}, {300, 500}, {100, 500}, {0, 500}, {-12.5, 512.5}}, "500"));
    // Ends beside the blank nodes around (625, 750).
    contours.addPline(makePline({{200, 750}, {400, 750}, {587.5, 750}, {600, 737.5}}, "750"));
    // Both ends inside the grid, far from any blank node.
    contours.addPline(makePline({{300, 300}, {400, 310}, {500, 300}}, "300"));
    // Short and at the edge all along: two nodes stay.
    contours.addPline(makePline({{0, 100}, {10, 100}, {20, 100}}, "100"));
    trimContourEnds(contours, grid);

    const VqPline& west = *contours.getPline(0);
    ASSERT_EQ(west.getCount(), 3);
    EXPECT_DOUBLE_EQ(west.getTailPt().x, 100.0);
    EXPECT_DOUBLE_EQ(west.getHeadPt().x, 500.0);
    EXPECT_DOUBLE_EQ(contours.getPline(0)->getLength(), 400.0);

    const VqPline& gap = *contours.getPline(1);
    ASSERT_EQ(gap.getCount(), 2);
    EXPECT_DOUBLE_EQ(gap.getTailPt().x, 400.0);

    EXPECT_EQ(contours.getPline(2)->getCount(), 3);
    EXPECT_EQ(contours.getPline(3)->getCount(), 2);
}

TEST(NoseJoins, BendsStackedDownTheSlopeJoinAndSideBySideStayApart)
{
    VqGrid grid;
    slopeGrid(grid, [](double, double y) { return 2000 - y; }); // the gradient runs north-south

    struct Case { const char* what; double dx, dy; int outlines; };
    const Case cases[] = {
        {"stacked 150 apart down the slope", 0, 350, 1},
        {"stacked beyond the distance", 0, 600, 2},
        {"side by side along the strike", 450, 0, 2},
        {"down the slope but shifted beyond half their width", 260, 350, 2},
    };
    for (const Case& c : cases) {
        VqPlineList outlines;
        outlines.addPline(triangle(300, 200, 400, 200));
        outlines.addPline(triangle(300 + c.dx, 200 + c.dy, 400, 200));
        joinNoseBends(outlines, grid, 300.0, 10.0, 10000.0);
        EXPECT_EQ(outlines.getCount(), c.outlines) << c.what;
    }

    // Three stacked bends become one hull that spans them all.
    VqPlineList chain;
    for (int k = 0; k < 3; ++k)
        chain.addPline(triangle(300, 100 + 300 * k, 400, 200));
    joinNoseBends(chain, grid, 300.0, 10.0, 10000.0);
    ASSERT_EQ(chain.getCount(), 1);
    const VqRect box = chain.getPline(0)->calculateBox();
    EXPECT_NEAR(box.yMin, 100.0, 1e-9);
    EXPECT_NEAR(box.yMax, 900.0, 1e-9);
    EXPECT_NEAR(chain.getPline(0)->getArea(), 400.0 * 800.0 - 2 * 0.5 * 200.0 * 200.0, 1e-6);
}

TEST(ClosureShoulders, OppositeClassBesideAClosureGoesAndTheSameClassNamesItsClosure)
{
    VqMicroStructure analyser;
    analyser.closedPositiveList.addPline(makeSquare(0, 0, 1000, "cp=0"));
    analyser.openNegativeList.addPline(makeSquare(1200, 0, 400));      // shoulder, 200 away
    analyser.openNegativeList.addPline(makeSquare(5000, 0, 400));      // far away
    analyser.openPositiveList.addPline(makeSquare(0, 1300, 400));      // plunge, 300 away
    analyser.openPositiveList.addPline(makeSquare(-2000, -2000, 400)); // far away

    const VqClosureNeighbours closures(analyser);
    ASSERT_EQ(closures.plungedClosure(*analyser.openPositiveList.getPline(0), true, 500.0),
              analyser.closedPositiveList.getPline(0));
    EXPECT_EQ(closures.plungedClosure(*analyser.openPositiveList.getPline(1), true, 500.0), nullptr);
    EXPECT_EQ(closures.plungedClosure(*analyser.openNegativeList.getPline(0), false, 500.0), nullptr);

    dropClosureShoulders(analyser.openPositiveList, analyser.openNegativeList, analyser, 500.0);
    ASSERT_EQ(analyser.openNegativeList.getCount(), 1);
    EXPECT_DOUBLE_EQ(analyser.openNegativeList.getPline(0)->calculateBox().xMin, 5000.0);
    EXPECT_EQ(analyser.openPositiveList.getCount(), 2);
}

TEST(NestedOpposites, OnlyTheOutermostClosureOfTheOtherClassInsideIsKept)
{
    // A dome of depth 90 around a sag rising to 99 inside 400..600.
    VqGrid grid;
    slopeGrid(grid, [](double x, double y) { return x > 400 && x < 600 && y > 400 && y < 600 ? 99.0 : 90.0; });
    VqPlineList closures;
    closures.addPline(makeSquare(50, 50, 900, "100"));  // the dome: values inside below 100, positive
    closures.addPline(makeSquare(390, 390, 220, "95")); // the sag: values inside above 95, negative
    closures.addPline(makeSquare(420, 420, 160, "98")); // inside the sag, negative too
    closures.addPline(makeSquare(100, 100, 100, "95")); // on the dome's flank, positive like the dome
    for (VqPline* p : closures.plines)
        p->calculateArea();

    VqPlineList kept;
    takeOppositeNested(closures, grid, kept);
    ASSERT_EQ(kept.getCount(), 1);
    EXPECT_STREQ(kept.getPline(0)->getName(), "95");
    EXPECT_DOUBLE_EQ(kept.getPline(0)->calculateBox().xMin, 390.0);
    EXPECT_EQ(closures.getCount(), 4);
}

TEST(ClosureHeights, IntervalHeightAndFilter)
{
    VqPlineList contours;
    for (const char* v : {"110", "100", "105.000", "105", "120"})
        contours.addPline(makePline({{0, 0}, {1, 1}}, v));
    EXPECT_DOUBLE_EQ(contourInterval(contours), 5.0);
    VqPlineList single;
    single.addPline(makePline({{0, 0}, {1, 1}}, "100"));
    EXPECT_DOUBLE_EQ(contourInterval(single), 0.0);

    // A high of a depth map: the crest inside the 100 contour at 97.
    VqGrid grid;
    slopeGrid(grid, [](double x, double y) { return 100.0 + std::hypot(x - 500, y - 500) / 100.0 - 3.0; });
    const std::unique_ptr<VqPline> high(makeSquare(300, 300, 400, "100"));
    EXPECT_NEAR(closureAmplitude(*high, grid), 3.0, 1e-5);
    // A low: the deepest node inside lies 4 beyond the contour.
    VqGrid lowGrid;
    slopeGrid(lowGrid, [](double x, double y) { return 100.0 - std::hypot(x - 500, y - 500) / 100.0 + 4.0; });
    EXPECT_NEAR(closureAmplitude(*high, lowGrid), 4.0, 1e-5);
    // Without a node inside there is no crest to measure.
    const std::unique_ptr<VqPline> tiny(makeSquare(501, 501, 10, "100"));
    EXPECT_DOUBLE_EQ(closureAmplitude(*tiny, grid), 0.0);

    VqPlineList closures;
    closures.addPline(makeSquare(300, 300, 400, "100"));
    closures.addPline(makeSquare(501, 501, 10, "100"));
    dropLowClosures(closures, grid, 2.5);
    ASSERT_EQ(closures.getCount(), 1);
    dropLowClosures(closures, grid, 3.5);
    EXPECT_EQ(closures.getCount(), 0);
}

TEST(NearbyFaults, ContoursStoppingShortOfAFaultOrOnOneSegmentCloseAgainstIt)
{
    // A high against a fault along x = 700: the 110 contour swings round it
    // at 200 from (700, 500), from (endX, 600) to (endX, 400), its end
    // segments pointing at the fault.
    const struct {
        const char* what;
        double endX;
        double faultNodeStep;
        int plainClosures;
    } cases[] = {
        {"ends 20 short, one fault segment", 680, 1000, 0},
        {"ends 20 short, fault nodes every 50", 680, 50, 0},
        {"ends on the fault, one fault segment", 700, 1000, 0},
        {"ends on the fault, fault nodes every 50", 700, 50, 1},
    };
    for (const auto& c : cases) {
        for (const bool nearby : {false, true}) {
            VqPlineList contours, faults;
            std::vector<std::pair<double, double>> arc{{c.endX, 600}, {c.endX - 20, 600}};
            for (int k = 1; k < 36; ++k) {
                const double a = M_PI / 2 + M_PI * k / 36;
                arc.push_back({700 + 200 * std::cos(a), 500 + 200 * std::sin(a)});
            }
            arc.push_back({c.endX - 20, 400});
            arc.push_back({c.endX, 400});
            VqPline* contour = new VqPline;
            for (const auto& [x, y] : arc)
                contour->addTailPt(VqPlNode(x, y, 0));
            contour->setName("110");
            contours.addPline(contour);
            VqPline* fault = new VqPline;
            for (double y = 0; y <= 1000; y += c.faultNodeStep)
                fault->addTailPt(VqPlNode(700, y, 0));
            faults.addPline(fault);

            VqMicroStructure analyser;
            analyser.findOpenStructures = false;
            analyser.setContourList(contours);
            analyser.setFaultList(faults);
            setSurface(analyser, 0, 0, 25, 41, 41, [](double x, double y) { return 100 + std::hypot(x - 700, y - 500) / 20; });
            VqRunOptions options;
            options.refinements.closeAgainstNearbyFaults = nearby;
            ASSERT_TRUE(analyser.run(options)) << c.what;
            EXPECT_EQ(analyser.faultPositiveList.getCount(), nearby ? 1 : c.plainClosures) << c.what << ", nearby " << nearby;
            EXPECT_EQ(analyser.faultNegativeList.getCount(), 0) << c.what;
            if (analyser.faultPositiveList.getCount() == 1) {
                // The outline is the half disc west of the fault.
                const VqRect box = analyser.faultPositiveList.getPline(0)->calculateBox();
                EXPECT_NEAR(box.xMin, 500, 1) << c.what;
                EXPECT_NEAR(box.xMax, 700, 21) << c.what;
            }
        }
    }
}
