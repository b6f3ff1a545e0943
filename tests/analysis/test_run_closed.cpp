/*
 * Checks which contours run() accepts as closed, by their own ends or against a fault, and how it
 * sorts, classifies, names and filters them. A test sets a surface, adds contours and faults,
 * calls run() and reads the result lists. A run uses up contours, faults and grid values, so a
 * second run in one test needs a new surface and new input, while settings carry over. The open
 * stage is off except where a test turns it on or builds an analyser with default stages.
 */
#include "analysis/VqMicroStructure.h"
#include "grid/VqGrid.h"

#include "mapFixtures.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

// With the surface at 0, a contour named by a positive number is classed positive and has relief
// 0, which keeps class and attributes out of the tests on geometry.
double flat(double, double)
{
    return 0;
}

// A map of 1200 x 1200 map units around the origin, grid spacing 10.
class RunClosed : public ::testing::Test
{
protected:
    VqMicroStructure a;

    void SetUp() override
    {
        a.findOpenStructures = false;
        useSurface(flat);
    }

    static void useSurface(VqMicroStructure& m, const Surface& z) { setSurface(m, -600, -600, 10, 121, 121, z); }
    void useSurface(const Surface& z) { useSurface(a, z); }

    void addContour(VqPline* p) { a.contourList.addPline(p); }
    void addFault(VqPline* p) { a.faultList.addPline(p); }

    static QString nameAt(const VqPlineList& list, int i) { return list.getPline(i)->getName(); }
};

// U-shaped contour open towards a fault running north along x = 0 that
// kinks away to the east at its far end (so its box reaches the contour's).
VqPline* uContour(const char* name)
{
    // The ends are 200 apart, too far for the default contourCloseDistance of 50, and 20 from the
    // fault. The four nodes just meet the default minPointCount.
    return makePline({{20, -100}, {300, -100}, {300, 100}, {20, 100}}, name);
}

VqPline* northFault()
{
    // The node at (0, 0) puts the hits at y = -100 and y = 100 on different segments; hits on one
    // segment do not close the contour.
    return makePline({{0, -500}, {0, 0}, {0, 500}, {50, 600}}, "fault");
}

} // namespace

TEST_F(RunClosed, EmptyContourListChangesNothing)
{
    a.closedPositiveList.addPline(makeSquare(0, 0, 100, "kept"));
    a.faultList.addPline(northFault());
    // Without contours run() returns false and leaves results, faults and grid as they were.
    EXPECT_FALSE(a.run());
    EXPECT_EQ(namesOf(a.closedPositiveList), QStringList({"kept"}));
    EXPECT_EQ(a.faultList.getCount(), 1);
    EXPECT_EQ(a.grid->nodeCount(), 121 * 121);
}

TEST_F(RunClosed, ConsumesItsInputs)
{
    addContour(makeSquare(0, 0, 100, "100"));
    addFault(northFault());
    EXPECT_TRUE(a.run());
    EXPECT_EQ(a.contourList.getCount(), 0);
    EXPECT_EQ(a.faultList.getCount(), 0);
    EXPECT_EQ(a.grid->nodeCount(), 0);
    EXPECT_EQ(a.grid->columnCount(), 121);
    EXPECT_EQ(a.closedPositiveList.getCount(), 1);
}

TEST_F(RunClosed, NameOfTheSquareOfSideHundred)
{
    // Grid nodes every 1000 units: none inside the square, relief 0.
    setSurface(a, -500, -500, 1000, 2, 2, flat);
    addContour(makeSquare(0, 0, 100, "100 a long contour name, longer than the attributes"));
    ASSERT_TRUE(a.run());
    ASSERT_EQ(a.closedPositiveList.getCount(), 1);
    const QString name = nameAt(a.closedPositiveList, 0);
    // Area 100 * 100 = 10000 is written in thousands as 10.000000, then comes the relief 0.00 and
    // the diagonal 100 * sqrt(2) = 141.42.
    ASSERT_TRUE(name.startsWith("cp=0,10.000000,0.00,141.42,")) << qPrintable(name);
    const QString inscribed = name.mid(QString("cp=0,10.000000,0.00,141.42,").size());
    EXPECT_NEAR(inscribed.toDouble(), 100.0, 0.02) << qPrintable(name);
    EXPECT_EQ(inscribed.size(), 6) << qPrintable(name); // two decimals, nothing behind
}

TEST_F(RunClosed, FilterBoundaries)
{
    // Both limits are inclusive: area 10000 passes a minimum of 10000 but not of 10000.5, and five
    // nodes pass a minimum of 5 but not of 6.
    struct Case {
        const char* what;
        double minArea;
        int minPointCount;
        bool kept;
    } cases[] = {
        {"area exactly minArea", 10000, 4, true},
        {"area just below minArea", 10000.5, 4, false},
        {"exactly minPointCount nodes", 1000, 5, true},
        {"one node short", 1000, 6, false},
    };
    for (const Case& c : cases) {
        VqMicroStructure b;
        b.findOpenStructures = false;
        b.minArea = c.minArea;
        b.minPointCount = c.minPointCount;
        useSurface(b, flat);
        b.contourList.addPline(makeSquare(0, 0, 100, "100")); // five nodes, area 10000
        // A second contour keeps the closed stage running when the first is dropped.
        b.contourList.addPline(makePline(
            {{-400, -400}, {-300, -400}, {-200, -400}, {-200, -200}, {-400, -200}, {-400, -400}}, "100"));
        ASSERT_TRUE(b.run()) << c.what;
        // The second contour has six nodes and area 200 * 200 = 40000, so it passes in every case
        // and the count tells the fate of the first.
        EXPECT_EQ(b.closedPositiveList.getCount(), c.kept ? 2 : 1) << c.what;
    }
}

TEST_F(RunClosed, ClosingDistances)
{
    // Head and tail exactly contourCloseDistance (50) apart: a closed candidate.
    addContour(makePline({{0, 0}, {200, 0}, {200, 200}, {0, 200}, {0, 50}}, "100"));
    ASSERT_TRUE(a.run());
    EXPECT_EQ(a.closedPositiveList.getCount(), 1);

    useSurface(flat);
    // The same gap of 50 is now just over the limit, so the contour no longer counts as closed.
    a.contourCloseDistance = 49.99;
    addContour(makePline({{0, 0}, {200, 0}, {200, 200}, {0, 200}, {0, 50}}, "100"));
    ASSERT_TRUE(a.run());
    EXPECT_EQ(a.closedPositiveList.getCount(), 0);
}

TEST_F(RunClosed, ContoursInsideClosedFaults)
{
    // Fault ends exactly faultCloseDistance (100) apart: a closed fault.
    auto fault = [] { return makePline({{-500, -500}, {500, -500}, {500, 500}, {-500, 500}, {-500, -400}}, "f"); };
    addFault(fault());
    addContour(makeSquare(0, 0, 100, "100"));
    addContour(makeSquare(-550, -580, 40, "100")); // outside the fault
    a.minArea = 100;
    ASSERT_TRUE(a.run());
    ASSERT_EQ(a.closedPositiveList.getCount(), 1);
    // The first corner identifies the survivor as the square outside; the one at the origin lay
    // within the closed fault and was removed.
    EXPECT_EQ(pointsOf(*a.closedPositiveList.getPline(0))[0], std::make_pair(-550.0, -580.0));

    useSurface(flat);
    a.faultCloseDistance = 99.99;
    addFault(fault());
    addContour(makeSquare(0, 0, 100, "100"));
    ASSERT_TRUE(a.run());
    EXPECT_EQ(a.closedPositiveList.getCount(), 1);
    EXPECT_EQ(pointsOf(*a.closedPositiveList.getPline(0))[0], std::make_pair(0.0, 0.0));

    useSurface(flat);
    a.faultCloseDistance = 100;
    // The fault is closed again, but with the filter off the contour inside it stays.
    a.removeContoursInClosedFaults = false;
    addFault(fault());
    addContour(makeSquare(0, 0, 100, "100"));
    ASSERT_TRUE(a.run());
    EXPECT_EQ(a.closedPositiveList.getCount(), 1);
}

TEST_F(RunClosed, NestingKeepsTheOutermost)
{
    // The outermost contour comes last and the middle one second, so the result cannot come from
    // the order of input. The square at (300, 300) stands apart and is kept.
    addContour(makeSquare(-50, -50, 100, "120"));
    addContour(makeSquare(-100, -100, 200, "110"));
    addContour(makeSquare(300, 300, 100, "100"));
    addContour(makeSquare(-150, -150, 300, "100"));
    ASSERT_TRUE(a.run());
    ASSERT_EQ(a.closedPositiveList.getCount(), 2);
    EXPECT_TRUE(nameAt(a.closedPositiveList, 0).startsWith("cp=0,90.000000,")); // the outer one
    EXPECT_TRUE(nameAt(a.closedPositiveList, 1).startsWith("cp=1,10.000000,"));
}

TEST_F(RunClosed, EqualAreasComeOutInTheSortsOrder)
{
    // Taken from the last contour to the first, then sorted: c0, c1, c3, c2.
    const double xs[] = {-500, -200, 100, 400};
    const char* names[] = {"10", "20", "30", "40"};
    for (int i = 0; i < 4; ++i)
        addContour(makeSquare(xs[i], 0, 100, names[i]));
    ASSERT_TRUE(a.run());
    ASSERT_EQ(a.closedPositiveList.getCount(), 4);
    // Neither input order nor its reverse: the sort's own exchanges settle the ties, so another
    // sorting method may change this order and with it the numbers in the names.
    const double expected[] = {-500, -200, 400, 100};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pointsOf(*a.closedPositiveList.getPline(i))[0].first, expected[i]) << i;
        EXPECT_TRUE(nameAt(a.closedPositiveList, i).startsWith(QString("cp=%1,").arg(i)));
    }
}

TEST_F(RunClosed, SortReadsTheAreaCachedBeforeThinning)
{
    // A bump of 0.9 on the south side adds 45 before thinning removes it.
    addContour(makePline({{0, 0}, {50, -0.9}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}, "100"));
    // Larger areas come first. This one, 100 * 100.2 = 10020, lies between the first contour's
    // 10045 before thinning and 10000 after, so sorting by the thinned area would put it in front.
    addContour(makeRectangle(-300, 0, 100, 100.2, "100"));
    ASSERT_TRUE(a.run());
    ASSERT_EQ(a.closedPositiveList.getCount(), 2);
    EXPECT_EQ(nameAt(a.closedPositiveList, 0).left(15), "cp=0,10.000000,");
    EXPECT_EQ(nameAt(a.closedPositiveList, 1).left(15), "cp=1,10.020000,");
}

TEST_F(RunClosed, Classification)
{
    // For a positive value the class is positive while the surface mean is at most that value; for
    // a negative value the mean must be above it. A tie is therefore positive at 100 and negative
    // at -100.
    struct Case {
        const char* name;
        double surface;
        bool positive;
    } cases[] = {
        {"100", 90, true},  {"100", 110, false}, {"100", 100, true},
        {"-100", -90, true}, {"-100", -110, false}, {"-100", -100, false},
    };
    for (const Case& c : cases) {
        VqMicroStructure b;
        b.findOpenStructures = false;
        useSurface(b, [&c](double, double) { return c.surface; });
        b.contourList.addPline(makeSquare(0, 0, 100, c.name));
        ASSERT_TRUE(b.run());
        EXPECT_EQ(b.closedPositiveList.getCount(), c.positive ? 1 : 0) << c.name << " on " << c.surface;
        EXPECT_EQ(b.closedNegativeList.getCount(), c.positive ? 0 : 1) << c.name << " on " << c.surface;
    }
}

TEST_F(RunClosed, ClassificationWithoutNodesInside)
{
    // Squares between grid nodes: the grid mean is 0, the value is weighed against it.
    struct Case {
        // A name without a number is classed like the value 0, and 0 against a mean of 0 is
        // negative.
        const char* name;
        bool positive;
    } cases[] = {{"50", true}, {"-50", true}, {"0", false}, {"no number", false}};
    for (const Case& c : cases) {
        VqMicroStructure b;
        b.findOpenStructures = false;
        // The square's area is 8 * 8 = 64, which the default minimum of 1000 would drop.
        b.minArea = 10;
        // The surface of 500 would make the contour named 50 negative if any node were counted; it
        // comes out positive because the mean is 0.
        useSurface(b, [](double, double) { return 500; });
        b.contourList.addPline(makeSquare(1, 1, 8, c.name));
        ASSERT_TRUE(b.run());
        EXPECT_EQ(b.closedPositiveList.getCount(), c.positive ? 1 : 0) << c.name;
        EXPECT_EQ(b.closedNegativeList.getCount(), c.positive ? 0 : 1) << c.name;
    }
}

TEST_F(RunClosed, ContourClosedAgainstAFault)
{
    // Between x = 0 and x = 300 the surface runs from 50 to 80, below the contour's 100, so the
    // class is positive.
    useSurface([](double x, double) { return 50 + 0.1 * x; });
    addContour(uContour("100"));
    addFault(northFault());
    ASSERT_TRUE(a.run());
    EXPECT_EQ(a.closedPositiveList.getCount() + a.closedNegativeList.getCount(), 0);
    ASSERT_EQ(a.faultPositiveList.getCount(), 1);
    EXPECT_EQ(a.faultNegativeList.getCount(), 0);
    const VqPline& closed = *a.faultPositiveList.getPline(0);
    // The contour, then the tail's hit, back along the fault to the head's hit.
    EXPECT_EQ(pointsOf(closed),
              Points({{20, -100}, {300, -100}, {300, 100}, {20, 100}, {0, 100}, {0, 0}, {0, -100}}));
    EXPECT_TRUE(QString(closed.getName()).startsWith("fp=0,60.000000,")) << closed.getName();
}

TEST_F(RunClosed, FaultHitsThatDoNotClose)
{
    struct Case {
        const char* what;
        // This limit is exclusive, unlike contourCloseDistance: a hit at 20 fails with a limit of
        // 20 and passes with 20.001.
        double faultSearchDistance;
        std::vector<VqPline*> faults;
        int closed;
    } cases[] = {
        {"hit exactly at faultSearchDistance", 20, {northFault()}, 0},
        {"hit just within faultSearchDistance", 20.001, {northFault()}, 1},
        {"ends on two faults", 200,
         {makePline({{0, -500}, {0, -50}, {50, -40}}), makePline({{0, 500}, {0, 50}, {50, 40}})}, 0},
        {"one end on a fault", 200, {makePline({{0, -500}, {0, -50}, {50, -40}})}, 0},
        {"both hits on one fault segment", 200, {makePline({{0, -500}, {0, 500}, {50, 600}})}, 0},
    };
    for (const Case& c : cases) {
        VqMicroStructure b;
        b.findOpenStructures = false;
        b.faultSearchDistance = c.faultSearchDistance;
        useSurface(b, flat);
        b.contourList.addPline(uContour("100"));
        for (VqPline* f : c.faults)
            b.faultList.addPline(f);
        ASSERT_TRUE(b.run()) << c.what;
        EXPECT_EQ(b.faultPositiveList.getCount(), c.closed) << c.what;
        EXPECT_EQ(b.faultNegativeList.getCount(), 0) << c.what;
    }
}

TEST_F(RunClosed, AttributeFiltersTakeTheAnalysersLimits)
{
    // Sorted by area: a rectangle about 50 times longer than wide, a square
    // with relief 90 on the ramp east of x = 500, and a small flat square.
    struct Case {
        double maxElongation, minRelief, maxRelief;
        // Numbers are given before the filters run and are not closed up afterwards: dropping the
        // long rectangle leaves cp=1 and cp=2.
        QStringList positions;
    } cases[] = {
        {10, 0, 100, {"cp=1", "cp=2"}},
        {60, 0, 100, {"cp=0", "cp=1", "cp=2"}},
        {60, 0, 89.9, {"cp=0", "cp=2"}},
        {60, 0.5, 100, {"cp=1"}},
    };
    for (const Case& c : cases) {
        VqMicroStructure b;
        b.findOpenStructures = false;
        b.maxElongation = c.maxElongation;
        b.minRelief = c.minRelief;
        b.maxRelief = c.maxRelief;
        // Nodes inside the ramp square lie at x = 510 to 600 and hold 10 to 100, hence relief 90,
        // which fails a maximum of 89.9.
        useSurface(b, [](double x, double) { return x < 500 ? 0 : x - 500; });
        b.contourList.addPline(makeSquare(505, 5, 100, "1000"));               // area 10000, relief 90
        b.contourList.addPline(makeRectangle(-500, 200.5, 1000, 20, "1000")); // area 20000, relief 0
        b.contourList.addPline(makeSquare(-300, -300, 50, "1000"));           // area 2500, relief 0
        ASSERT_TRUE(b.run());
        QStringList positions;
        for (const QString& name : namesOf(b.closedPositiveList))
            positions << name.section(',', 0, 0);
        EXPECT_EQ(positions, c.positions) << c.maxElongation << " " << c.minRelief << " " << c.maxRelief;
    }
}

TEST_F(RunClosed, WhichListsEachStageClears)
{
    auto sentinels = [this] {
        for (VqPlineList* list : {&a.closedPositiveList, &a.closedNegativeList, &a.faultPositiveList,
                                  &a.faultNegativeList, &a.openPositiveList, &a.openNegativeList}) {
            list->clearPline();
            list->addPline(makeSquare(0, 0, 100, "sentinel"));
        }
    };

    // Every contour filtered away: the closed lists keep their content, which
    // the attribute step still names; no fault, so the fault lists stay too.
    sentinels();
    addContour(makeSquare(0, 0, 10, "100"));
    ASSERT_TRUE(a.run());
    EXPECT_EQ(namesOf(a.closedPositiveList), QStringList({"cp=0,10.000000,0.00,141.42,100.00"}));
    EXPECT_EQ(namesOf(a.faultNegativeList), QStringList({"fn=0,10.000000,0.00,141.42,100.00"}));
    EXPECT_EQ(a.openPositiveList.getCount(), 0);
    EXPECT_EQ(a.openNegativeList.getCount(), 0);

    // A fault given: the fault lists are cleared even though nothing closes.
    // Stages switched off neither clear nor name their lists.
    useSurface(flat);
    sentinels();
    a.findClosedStructures = false;
    addContour(makeSquare(0, 0, 100, "100"));
    // Far beyond the default search distance of 200, so nothing can close against it.
    addFault(makePline({{900, 900}, {1000, 1000}}));
    ASSERT_TRUE(a.run());
    EXPECT_EQ(namesOf(a.closedPositiveList), QStringList({"sentinel"}));
    EXPECT_EQ(namesOf(a.closedNegativeList), QStringList({"sentinel"}));
    EXPECT_EQ(a.faultPositiveList.getCount(), 0);
    EXPECT_EQ(a.faultNegativeList.getCount(), 0);
    EXPECT_EQ(a.openPositiveList.getCount(), 0);

    // The open lists are cleared also with the open stage on.
    useSurface(flat);
    sentinels();
    // The closed stage is still off from the round before, so the open stage is the only one left
    // on.
    a.findOpenStructures = true;
    a.findFaultStructures = false;
    addContour(makeSquare(0, 0, 100, "100"));
    ASSERT_TRUE(a.run());
    EXPECT_EQ(namesOf(a.faultPositiveList), QStringList({"sentinel"}));
    EXPECT_EQ(a.openPositiveList.getCount(), 0);
    EXPECT_EQ(a.openNegativeList.getCount(), 0);
}

TEST_F(RunClosed, GridWithoutValuesOutputsNothing)
{
    // The grid object stays, only its values go. This differs from a contour without nodes inside,
    // which is still classified with a mean of 0.
    a.grid->releaseValues();
    a.closedPositiveList.addPline(makeSquare(0, 0, 100, "sentinel"));
    a.faultNegativeList.addPline(makeSquare(0, 0, 100, "sentinel"));
    addContour(makeSquare(0, 0, 100, "100"));
    addContour(uContour("100"));
    addFault(northFault());
    ASSERT_TRUE(a.run());
    for (const VqPlineList* list : {&a.closedPositiveList, &a.closedNegativeList, &a.faultPositiveList,
                                    &a.faultNegativeList})
        EXPECT_EQ(list->getCount(), 0);
}

TEST_F(RunClosed, ContoursOfFewerThanTwoNodes)
{
    // Short contours reach every stage: with the closed stages on, and with
    // them off so that the fault and open stages see them.
    for (bool closedStages : {true, false}) {
        VqMicroStructure b;
        // Zero limits let the empty, one-node and two-node contours past the filters that would
        // otherwise drop them.
        b.minArea = 0;
        b.minPointCount = 0;
        b.findClosedStructures = closedStages;
        b.removeContoursInClosedFaults = closedStages;
        useSurface(b, flat);
        b.contourList.addPline(new VqPline);
        b.contourList.addPline(makePline({{10, 10}}, "100"));
        b.contourList.addPline(makePline({{10, -100}, {20, -100}}, "100"));
        // The closed fault surrounds the one-node and two-node contours, so the containment check
        // has to deal with them when it is on.
        b.faultList.addPline(makeSquare(-300, -300, 600, "closed fault"));
        b.faultList.addPline(northFault());
        // Three contours are in the list, so run() returns true even though none yields a closed
        // result.
        ASSERT_TRUE(b.run());
        EXPECT_EQ(b.contourList.getCount(), 0);
        for (const VqPlineList* list : {&b.closedPositiveList, &b.closedNegativeList, &b.faultPositiveList,
                                        &b.faultNegativeList})
            EXPECT_EQ(list->getCount(), 0);
    }
}
