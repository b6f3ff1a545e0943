#include "analysis/stages/crossings.h"
#include "polyline/VqPline.h"

#include "mapFixtures.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cmath>

namespace {

VqPlNode node(double x, double y)
{
    return VqPlNode(x, y);
}

std::vector<double> lengthsOf(const QVector<VqPlNode>& nodes)
{
    std::vector<double> out;
    for (const VqPlNode& n : nodes)
        out.push_back(n.L);
    return out;
}

Points pointsOf(const QVector<VqPlNode>& nodes)
{
    Points out;
    for (const VqPlNode& n : nodes)
        out.emplace_back(n.x, n.y);
    return out;
}

// The straightforward crossing search: addCrossing over every pair of
// segments whose ends are not equal.
QVector<VqPlNode> crossingsOfEveryPair(const VqPline& circle, const VqPline& contour)
{
    QVector<VqPlNode> crossings;
    for (int i = 1; i < circle.getCount(); ++i)
        for (int j = 1; j < contour.getCount(); ++j)
            if (!(circle[i - 1] == circle[i]) && !(contour[j - 1] == contour[j]))
                addCrossing(circle[i - 1], circle[i], contour[j - 1], contour[j], crossings);
    return crossings;
}

struct SegmentCase
{
    const char* what;
    VqPlNode a, b, c, d;
    int code;
    bool hasPoint;
    double x, y;
};

} // namespace

TEST(CrossSegments, CodesAndMeetingPoints)
{
    const SegmentCase cases[] = {
        {"crossing", node(0, 0), node(10, 10), node(0, 10), node(10, 0), 1, true, 5, 5},
        {"end inside the other", node(0, 0), node(10, 0), node(5, 0), node(5, 10), 2, true, 5, 0},
        {"end inside, segments swapped", node(5, 0), node(5, 10), node(0, 0), node(10, 0), 2, true, 5, 0},
        {"shared end, not parallel", node(0, 0), node(10, 0), node(10, 0), node(10, 10), 3, true, 10, 0},
        {"collinear overlap", node(0, 0), node(10, 0), node(5, 0), node(20, 0), 4, true, 5, 0},
        {"shared end, parallel", node(0, 0), node(10, 0), node(0, 0), node(5, 0), 5, true, 0, 0},
        {"reversed segment", node(0, 0), node(10, 0), node(10, 0), node(0, 0), 6, false, 0, 0},
        {"parallel apart", node(0, 0), node(10, 0), node(0, 1), node(10, 1), 0, false, 0, 0},
        {"beyond the end", node(0, 0), node(10, 0), node(20, -5), node(20, 5), 0, false, 0, 0},
        {"collinear apart", node(0, 0), node(10, 0), node(11, 0), node(20, 0), 0, false, 0, 0},
        {"same side", node(0, 0), node(10, 0), node(2, 1), node(8, 5), 0, false, 0, 0},
        {"degenerate", node(3, 3), node(3, 3), node(0, 0), node(10, 0), -1, false, 0, 0},
    };
    for (const SegmentCase& t : cases) {
        VqPlNode point(-99, -99);
        EXPECT_EQ(crossSegments(t.a, t.b, t.c, t.d, point), t.code) << t.what;
        if (t.hasPoint) {
            EXPECT_DOUBLE_EQ(point.x, t.x) << t.what;
            EXPECT_DOUBLE_EQ(point.y, t.y) << t.what;
        } else {
            EXPECT_EQ(point.x, -99) << t.what;
            EXPECT_EQ(point.y, -99) << t.what;
        }
    }
}

TEST(CrossSegments, CrossingPointComesFromSinglePrecisionProducts)
{
    // Far from the origin the single-precision rounding of the line products
    // moves the meeting point visibly off the exact one (5000005.3, 5000005.3).
    VqPlNode point;
    ASSERT_EQ(crossSegments(node(5e6 + 0.3, 5e6 + 0.3), node(5e6 + 10.3, 5e6 + 10.3),
                            node(5e6 + 0.3, 5e6 + 10.3), node(5e6 + 10.3, 5e6 + 0.3), point),
              1);
    // m2 = -100000106 rounds to the float -100000104, which gives 5000005.2.
    EXPECT_DOUBLE_EQ(point.x, 5000005.2);
    EXPECT_DOUBLE_EQ(point.y, 5000005.2);
}

TEST(AddCrossing, ListsCrossingsByPositionAlongTheContour)
{
    const VqPline circle = measuredPlineOf({{0, -10}, {0, 10}});
    const VqPline contour = measuredPlineOf({{-5, 0}, {5, 0}, {5, 5}, {-5, 5}, {-5, 8}, {5, 8}});
    QVector<VqPlNode> crossings;
    // Contour segments offered last first: the list still rises.
    for (int j : {5, 3, 1})
        EXPECT_TRUE(addCrossing(circle[0], circle[1], contour[j - 1], contour[j], crossings));
    EXPECT_FALSE(addCrossing(circle[0], circle[1], contour[1], contour[2], crossings));
    EXPECT_EQ(lengthsOf(crossings), (std::vector<double>{5, 20, 33}));
    // z is the position along the circle, A is 0.
    EXPECT_EQ(crossings[0].z, 10);
    EXPECT_EQ(crossings[2].z, 18);
    EXPECT_EQ(crossings[1].A, 0);

    // An equal position goes after the one already listed.
    QVector<VqPlNode> equal;
    addCrossing(node(0, -1), node(0, 1), node(-5, 0), node(5, 0), equal);
    addCrossing(node(-1, -1), node(1, 1), node(-5, 0), node(5, 0), equal);
    ASSERT_EQ(equal.size(), 2);
    EXPECT_EQ(equal[0].L, equal[1].L);
    EXPECT_LT(equal[0].z, equal[1].z); // the second circle segment lies sqrt(2) from its start
}

TEST(FindCrossings, NodeOnACircleSegmentIsFoundFromBothContourSegments)
{
    const VqPline circle = measuredPlineOf({{0, 0}, {10, 0}, {10, 10}});
    const VqPline contour = measuredPlineOf({{5, -5}, {5, 0}, {6, 5}});
    QVector<VqPlNode> crossings;
    ASSERT_TRUE(findCrossings(circle, contour, crossings));
    ASSERT_EQ(crossings.size(), 2);
    for (const VqPlNode& c : crossings) {
        EXPECT_EQ(c.x, 5);
        EXPECT_EQ(c.y, 0);
        EXPECT_EQ(c.L, 5);
        EXPECT_EQ(c.z, 5);
    }

    // A contour node equal to a circle node is a shared end: not a crossing.
    const VqPline throughCorner = measuredPlineOf({{5, -5}, {10, 0}, {20, 5}});
    QVector<VqPlNode> none;
    EXPECT_TRUE(findCrossings(circle, throughCorner, none));
    EXPECT_TRUE(none.isEmpty());
}

TEST(FindCrossings, RefusesShortContoursAndTheSameLine)
{
    const VqPline circle = measuredPlineOf({{0, -10}, {0, 10}, {10, 10}});
    QVector<VqPlNode> crossings{VqPlNode(1, 1)};
    EXPECT_FALSE(findCrossings(circle, measuredPlineOf({{-5, 0}}), crossings));
    // Same count and the same x at the first, second and last node.
    EXPECT_FALSE(findCrossings(circle, measuredPlineOf({{0, 5}, {0, -5}, {10, -20}}), crossings));
    EXPECT_EQ(crossings.size(), 1); // not cleared, nothing added
    EXPECT_TRUE(findCrossings(circle, measuredPlineOf({{-5, 0}, {5, 0}}), crossings));
    EXPECT_EQ(crossings.size(), 2);
}

TEST(FindCrossings, MatchesTheTestOfEveryPair)
{
    // The extent filter must not drop or reorder a single crossing: compare
    // with addCrossing over all pairs on circles across random zig-zags,
    // nodes on a coarse lattice so that touching and collinear cases occur.
    QRandomGenerator random(7);
    for (int round = 0; round < 200; ++round) {
        VqPline circle;
        circle.createEllipse(VqPoint(random.bounded(40), random.bounded(40)), 5 + random.bounded(30));
        circle.calculateLength();
        VqPline contour;
        for (int i = 0; i < 40; ++i)
            contour.addTailPt(random.bounded(20) * 4.0, random.bounded(20) * 4.0, 0);
        contour.calculateLength();

        const QVector<VqPlNode> expected = crossingsOfEveryPair(circle, contour);
        QVector<VqPlNode> found;
        ASSERT_TRUE(findCrossings(circle, contour, found));
        ASSERT_EQ(found.size(), expected.size()) << round;
        for (int k = 0; k < found.size(); ++k) {
            EXPECT_EQ(found[k].x, expected[k].x);
            EXPECT_EQ(found[k].y, expected[k].y);
            EXPECT_EQ(found[k].L, expected[k].L);
            EXPECT_EQ(found[k].z, expected[k].z);
        }
    }
}

TEST(FindCrossings, NodesThatAreNoNumberAreTestedAsEveryPairTestsThem)
{
    // A coordinate that is not a number makes every comparison of the segment
    // test false, so such a segment passes the extent test there: the filter
    // must not drop it either.
    const double nan = std::nan("");
    const VqPline circle = measuredPlineOf({{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {-10, -9}});
    const Points contours[] = {
        {{-30, 1}, {-20, 1}, {nan, nan}, {30, 2}},
        {{-30, 1}, {-20, 1}, {nan, 1}, {30, 2}},
        {{-30, 1}, {-20, 1}, {-20, nan}, {30, 2}},
        {{nan, nan}, {-30, 1}, {30, 2}},
        {{40, 1}, {30, 1}, {nan, nan}},
    };
    for (const Points& points : contours) {
        const VqPline contour = measuredPlineOf(points);
        const QVector<VqPlNode> expected = crossingsOfEveryPair(circle, contour);
        QVector<VqPlNode> found;
        ASSERT_TRUE(findCrossings(circle, contour, found));
        ASSERT_EQ(found.size(), expected.size()) << points[1].first;
        for (int k = 0; k < found.size(); ++k) {
            EXPECT_EQ(std::isnan(found[k].x), std::isnan(expected[k].x));
            if (!std::isnan(expected[k].x)) {
                EXPECT_EQ(found[k].x, expected[k].x);
            }
        }
    }
}

TEST(PieceBetweenLengths, WalksForwardBackwardAndClamps)
{
    const VqPline l = measuredPlineOf({{0, 0}, {10, 0}, {20, 0}, {30, 0}});
    QVector<VqPlNode> piece{VqPlNode(99, 99)};
    pieceBetweenLengths(5, 25, piece, l);
    EXPECT_EQ(pointsOf(piece), (Points{{5, 0}, {10, 0}, {20, 0}, {25, 0}}));
    EXPECT_EQ(lengthsOf(piece), (std::vector<double>{5, 10, 20, 25}));
    pieceBetweenLengths(25, 5, piece, l);
    EXPECT_EQ(pointsOf(piece), (Points{{25, 0}, {20, 0}, {10, 0}, {5, 0}}));
    pieceBetweenLengths(-5, 40, piece, l);
    EXPECT_EQ(pointsOf(piece), (Points{{0, 0}, {10, 0}, {20, 0}, {30, 0}}));
    pieceBetweenLengths(12, 12, piece, l);
    EXPECT_EQ(pointsOf(piece), (Points{{12, 0}, {12, 0}}));
    for (const VqPlNode& n : piece)
        EXPECT_EQ(n.A, 0);
}

TEST(PieceBetweenLengths, FallingPositionsAreNotClamped)
{
    // Reversed without recomputing L: positions fall from head to tail.
    VqPline l = measuredPlineOf({{0, 0}, {10, 0}, {20, 0}, {30, 0}});
    l.reversePt();
    QVector<VqPlNode> piece;
    pieceBetweenLengths(25, 5, piece, l);
    EXPECT_EQ(pointsOf(piece), (Points{{25, 0}, {20, 0}, {10, 0}, {5, 0}}));
    pieceBetweenLengths(5, 25, piece, l);
    EXPECT_EQ(pointsOf(piece), (Points{{5, 0}, {10, 0}, {20, 0}, {25, 0}}));
    pieceBetweenLengths(-5, 25, piece, l);
    EXPECT_TRUE(piece.isEmpty());
    pieceBetweenLengths(5, 31, piece, l);
    EXPECT_TRUE(piece.isEmpty());
}
