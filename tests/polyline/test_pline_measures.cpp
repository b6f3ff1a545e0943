/*
 * Checks the measures taken from a polyline's nodes: length, area, centroid, angles, bounding box,
 * containment and nearest point. The shapes are small enough to work out by hand. Length, area and
 * box are kept once computed, so several cases move a node, expect the old value, and then force a
 * new calculation. Exact comparison is used where the arithmetic comes out exactly, and a
 * tolerance where roots or trigonometry leave rounding errors.
 */
#include "polyline/VqPline.h"

#include "polylineFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// Runs counterclockwise and does not repeat its first node. Length therefore covers three edges,
// while area and containment add the closing one. Each call gives a new polyline, so a test may
// change its nodes freely.
VqPline unitSquare()
{
    return plineOf({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
}
} // namespace

TEST(PlineLength, CumulativeAndOpen)
{
    VqPline p = unitSquare();
    p.calculateLength();
    const double L[] = {0, 1, 2, 3};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p[i].L, L[i]);
    EXPECT_EQ(p.length, 3.0); // no closing edge

    VqPline z = plineOf({{0, 0}, {3, 4}});
    z[1].z = 100; // planar
    z.calculateLength();
    EXPECT_EQ(z.length, 5.0);

    VqPline empty;
    // A leftover value, to show that the calculation resets the length even when there are no
    // nodes to add up.
    empty.length = 9;
    empty.calculateLength();
    EXPECT_EQ(empty.length, 0.0);
}

TEST(PlineLength, GettersComputeOnlyWhileUnset)
{
    VqPline p = unitSquare();
    EXPECT_EQ(p.getLength(), 3.0);
    // Moves the last node from (0,1) to (10,1), so the last edge grows from 1 to 9 and the total
    // from 3 to 1 + 1 + 9 = 11.
    p[3].x = 10;
    EXPECT_EQ(p.getLength(), 3.0); // stale until recalculated
    p.calculateLength();
    EXPECT_EQ(p.getLength(), 11.0);

    VqPline q = unitSquare();
    EXPECT_EQ(q.getLength(0), 0.0);
    EXPECT_EQ(q.length, 0.0); // index 0 reads nothing
    EXPECT_EQ(q.getLength(2), 2.0);
    EXPECT_EQ(q.length, 3.0); // the whole cache was filled

    // A value already set is returned as it stands, even if it does not fit the nodes.
    q[2].L = 7.5;
    EXPECT_EQ(q.getLength(2), 7.5);
    // A negative length counts as unset, so the getter computes it again.
    q.length = -1;
    EXPECT_EQ(q.getLength(), 3.0);
}

TEST(PlineLength, DistanceBetweenNodesIsWhole)
{
    VqPline p = plineOf({{0, 0}, {1, 0}, {2, 0}});
    // The distance comes from the stored L values, each cut to a whole number first: 10.9 and 3.2
    // give 10 - 3 = 7, not 7.7. The order of the indices does not matter, and an index outside the
    // nodes gives 0.
    p[0].L = 10.9;
    p[2].L = 3.2;
    struct Case { int a, b; double d; } cases[] = {
        {0, 2, 7.0}, {2, 0, 7.0}, {1, 1, 0.0}, {0, 3, 0.0}, {-1, 0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.getDistance(c.a, c.b), c.d) << c.a << "," << c.b;
    // Rounding down instead would give -3, and a distance of 6.
    p[0].L = -2.7; // toward zero: -2
    EXPECT_EQ(p.getDistance(0, 2), 5.0);
}

TEST(PlineArea, ShoelaceOverTheClosedRing)
{
    VqPline p = unitSquare();
    p.calculateArea();
    EXPECT_EQ(p.area, 1.0);

    VqPline rev = unitSquare();
    rev.reversePt();
    EXPECT_EQ(rev.getArea(), 1.0); // sign not kept

    VqPline tri = plineOf({{0, 0}, {4, 0}, {0, 3}});
    EXPECT_EQ(tri.getArea(), 6.0);
    // Doubles the base: the area goes from 4 * 3 / 2 = 6 to 8 * 3 / 2 = 12, but only after the
    // explicit recalculation.
    tri[1].x = 8;
    EXPECT_EQ(tri.getArea(), 6.0); // stale
    tri.calculateArea();
    EXPECT_EQ(tri.getArea(), 12.0);

    VqPline empty;
    empty.calculateArea();
    EXPECT_EQ(empty.area, 0.0);
}

TEST(PlineArea, Centroid)
{
    VqPline p = unitSquare();
    VqPoint c = p.calculateCentroid();
    EXPECT_DOUBLE_EQ(c.x, 0.5);
    EXPECT_DOUBLE_EQ(c.y, 0.5);
    EXPECT_EQ(p.area, 1.0); // runs the area first
    EXPECT_TRUE(c.valid);

    // Reversing the nodes flips the sign of the shoelace sum; the centroid must still come out in
    // the middle of the square.
    VqPline rev = unitSquare();
    rev.reversePt();
    c = rev.calculateCentroid();
    EXPECT_DOUBLE_EQ(c.x, 0.5);
    EXPECT_DOUBLE_EQ(c.y, 0.5);

    // For a triangle the centroid is the mean of the corners: (0 + 6 + 0) / 3 = 2 and (0 + 0 + 3)
    // / 3 = 1.
    VqPline tri = plineOf({{0, 0}, {6, 0}, {0, 3}});
    c = tri.calculateCentroid();
    EXPECT_DOUBLE_EQ(c.x, 2.0);
    EXPECT_DOUBLE_EQ(c.y, 1.0);

    // Nodes on one line enclose no area, and dividing by it leaves no finite result. Callers have
    // to test the coordinates before using them.
    const VqPoint flat = plineOf({{0, 0}, {1, 1}, {2, 2}}).calculateCentroid();
    EXPECT_FALSE(std::isfinite(flat.x));
    EXPECT_FALSE(std::isfinite(flat.y));
}

TEST(PlineAngles, BetweenTheEdgesAtEachNode)
{
    VqPline sq = unitSquare();
    sq.calculateAngle();
    // The first and last nodes have an edge on one side only and get a full turn instead of an
    // angle, even where the shape could be closed.
    EXPECT_EQ(sq[0].A, kTwoPi);
    EXPECT_DOUBLE_EQ(sq[1].A, kPi / 2);
    EXPECT_DOUBLE_EQ(sq[2].A, kPi / 2);
    EXPECT_EQ(sq[3].A, kTwoPi);

    VqPline straight = plineOf({{0, 0}, {1, 1}, {2, 2}});
    straight.calculateAngle();
    EXPECT_DOUBLE_EQ(straight[1].A, kPi);

    // Across the -pi/pi seam the smaller angle is taken.
    VqPline seam = plineOf({{1, 0.1}, {0, 0}, {1, -0.1}});
    seam.calculateAngle();
    // The edges open by about 0.199; the angle on the other side would be about 6.084.
    EXPECT_NEAR(seam[1].A, 2 * std::atan(0.1), 1e-15);

    // Doubling back gives 0 while going straight on gives pi, so the value is the opening between
    // the edges and not the change of direction.
    VqPline fold = plineOf({{0, 0}, {1, 0}, {0, 0}});
    fold.calculateAngle();
    EXPECT_EQ(fold[1].A, 0.0);

    VqPline one = plineOf({{5, 5}});
    one.calculateAngle();
    EXPECT_EQ(one[0].A, kTwoPi);
}

TEST(PlineBox, CachedWhileNotNull)
{
    VqPline p = plineOf({{1, 5}, {-2, 3}, {4, -1}});
    EXPECT_TRUE(p.getBox().isNull()); // getBox computes nothing
    const VqRect b = p.calculateBox();
    EXPECT_EQ(b.xMin, -2);
    EXPECT_EQ(b.xMax, 4);
    EXPECT_EQ(b.yMin, -1);
    EXPECT_EQ(b.yMax, 5);
    EXPECT_TRUE(b.valid);
    EXPECT_EQ(p.getBox().xMax, 4);

    // The stored box still ends at 4, because an existing box is returned without looking at the
    // nodes. Code that moves nodes has to reset it first.
    p[2].x = 40;
    EXPECT_EQ(p.calculateBox().xMax, 4); // stale until reset
    p.resetBox();
    EXPECT_TRUE(p.getBox().isNull());
    EXPECT_EQ(p.calculateBox().xMax, 40);

    // A line along one axis has a box: only one extent is zero.
    VqPline flat = plineOf({{0, 3}, {5, 3}});
    flat.calculateBox();
    // If a box without height counted as null, the next call would compute again and return 9.
    flat[1].x = 9;
    EXPECT_EQ(flat.calculateBox().xMax, 5);
}

TEST(PlineBox, WithoutExtentComputedOnEveryCall)
{
    VqPline p = plineOf({{2, 2}, {2, 2}});
    VqRect b = p.calculateBox();
    EXPECT_EQ(b.xMin, 2);
    EXPECT_EQ(b.yMax, 2);
    p[0].x = 1;
    b = p.calculateBox();
    EXPECT_EQ(b.xMin, 1); // the null box counted as not computed

    VqPline empty;
    EXPECT_TRUE(empty.calculateBox().isNull());
    // With no nodes the box is all zeros, not the start values of a search for minimum and
    // maximum.
    EXPECT_EQ(empty.calculateBox().xMax, 0.0);
}

TEST(PlineContains, EvenOddRuleOnTheSquare)
{
    const VqPline sq = unitSquare();
    // Counting only the left and bottom edges means that of two squares side by side, just one
    // contains a point on their shared edge.
    struct Case { double x, y; bool in; } cases[] = {
        {0.5, 0.5, true}, {1.5, 0.5, false}, {-0.5, 0.5, false}, {0.5, -0.5, false},
        // boundary: left and bottom edges count, right and top ones do not
        {0.0, 0.5, true}, {0.5, 0.0, true}, {1.0, 0.5, false}, {0.5, 1.0, false},
        {0.0, 0.0, true}, {1.0, 1.0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sq.contains(c.x, c.y), c.in) << c.x << "," << c.y;
    EXPECT_TRUE(sq.contains(VqPoint(0.25, 0.75)));
    EXPECT_FALSE(sq.contains(VqPlNode(2, 2)));
}

TEST(PlineContains, RingShapesAndDegenerateLines)
{
    // A concave ring: the notch between the prongs is outside.
    const VqPline u = plineOf({{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}});
    EXPECT_TRUE(u.contains(0.5, 2));
    // At this height the ring has edges at x = 0, 1, 2 and 3. Two lie on either side of 1.5, an
    // even number, so the point is outside; 0.5 and 2.5 have an odd number on each side.
    EXPECT_FALSE(u.contains(1.5, 2));
    EXPECT_TRUE(u.contains(2.5, 2));
    EXPECT_TRUE(u.contains(1.5, 0.5));

    // An open node list is closed by the edge from tail to head.
    const VqPline tri = plineOf({{0, 0}, {4, 0}, {0, 4}});
    // The only edge to the left of (1,1) is the closing one along x = 0; without it the crossings
    // on that side would be even.
    EXPECT_TRUE(tri.contains(1, 1));
    EXPECT_FALSE(tri.contains(3, 3));

    EXPECT_FALSE(plineOf({{0, 0}}).contains(0, 0));
    EXPECT_FALSE(VqPline().contains(0, 0));
}

TEST(PlineContains, Whole)
{
    const VqPline sq = unitSquare();
    // An empty polyline has no node that could lie outside, so it counts as contained. In the last
    // case a single node at x = 1.9 is enough to refuse the whole line.
    EXPECT_TRUE(sq.containsWhole(VqPline()));
    EXPECT_TRUE(sq.containsWhole(plineOf({{0.1, 0.1}, {0.9, 0.9}})));
    EXPECT_FALSE(sq.containsWhole(plineOf({{0.1, 0.1}, {1.9, 0.9}, {0.5, 0.5}})));
}

TEST(PlineDistances, FuzzyNodeDistanceAndCloseness)
{
    const VqPline p;
    // The tolerance applies to each axis separately: this pair lies about 6.6e-05 apart and still
    // counts as coincident, whereas 4.8e-05 along one axis is already measured.
    EXPECT_EQ(p.getDistance(VqPlNode(0, 0), VqPlNode(4.7e-05, -4.7e-05)), 0.0);
    EXPECT_EQ(p.getDistance(VqPlNode(0, 0), VqPlNode(3, 4)), 5.0);
    EXPECT_DOUBLE_EQ(p.getDistance(VqPlNode(0, 0), VqPlNode(0, 4.8e-05)), 4.8e-05);

    EXPECT_EQ(plineOf({{1, 1}}).getHeadTailDistance(), 0.0);
    EXPECT_EQ(plineOf({{0, 0}, {9, 9}, {3, 4}}).getHeadTailDistance(), 5.0);

    // The limit itself counts as close. A lone node is at distance 0 from itself, so 0 suffices
    // and -1 does not. Without nodes the answer is false for any tolerance tried, and in the last
    // case the gap of 1e-05 is taken as 0.
    struct Case { VqPline p; double tolerance; bool close; } cases[] = {
        {VqPline(), 0.0, false},
        {VqPline(), 100.0, false},
        {plineOf({{1, 1}}), 0.0, true},
        {plineOf({{1, 1}}), -1.0, false},
        {plineOf({{0, 0}, {9, 9}, {3, 4}}), 5.0, true},
        {plineOf({{0, 0}, {9, 9}, {3, 4}}), 4.99, false},
        {plineOf({{0, 0}, {9, 9}, {1e-05, 0}}), 0.0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.p.isClose(c.tolerance), c.close) << c.p.getCount() << " nodes, " << c.tolerance;
}

TEST(PlineDistances, FindIndexUsesAStrictSquareWindow)
{
    const VqPline p = plineOf({{0, 0}, {10, 10}, {10.5, 10.5}});
    // Node 2 is nearer, at 0.4 per axis, but the first node inside the window wins. The straight
    // distance to node 1 is about 1.27, so a circular window would have missed it.
    EXPECT_EQ(p.findIndex(VqPoint(10.9, 10.9), 1.0), 1); // 0.9 tolerance in both
    EXPECT_EQ(p.findIndex(VqPoint(11.0, 10.0), 1.0), 2); // exactly 1 from node 1
    EXPECT_EQ(p.findIndex(VqPoint(11.5, 9.5), 1.0), -1);
    // The comparison is strict, so with tolerance 0 not even an exact hit is found.
    EXPECT_EQ(p.findIndex(VqPoint(0, 0), 0.0), -1);
}

TEST(PlineNearest, EndsPerpendicularsAndAxes)
{
    const VqPline line = plineOf({{0, 0}, {10, 0}});
    int seg = 99;
    // Filled with recognisable values so that the checks below can tell which fields the call
    // overwrites.
    VqPlNode foot(7, 7, 7);
    foot.A = 1.25;
    foot.L = 3;
    foot.valid = false;

    // The query lies before the start of the line, so the foot is held at (0,0) and the distance
    // is that of a 3-4-5 triangle. Segments are numbered from 1.
    EXPECT_EQ(line.getNearest(VqPlNode(-3, 4), seg, foot), 5.0);
    EXPECT_EQ(seg, 1);
    EXPECT_EQ(foot.x, 0.0);
    EXPECT_EQ(foot.y, 0.0);
    EXPECT_EQ(foot.L, 0.0);
    EXPECT_EQ(foot.A, 1.25); // assigned: keeps its own A and flag
    EXPECT_FALSE(foot.valid);

    // A horizontal segment takes the point's x and the segment's mean y.
    EXPECT_EQ(line.getNearest(VqPlNode(4, 3), seg, foot), 3.0);
    EXPECT_EQ(foot.x, 4.0);

    // Sloped: the foot of the perpendicular.
    const VqPline diag = plineOf({{0, 0}, {4, 4}});
    EXPECT_NEAR(diag.getNearest(VqPlNode(0, 4), seg, foot), std::sqrt(8.0), 1e-12);
    EXPECT_NEAR(foot.x, 2.0, 1e-12);
    EXPECT_NEAR(foot.y, 2.0, 1e-12);

    // A vertical segment, held to its upper end, which brings the end's z.
    VqPline vert = plineOf({{2, 0}, {2, 5}});
    vert[1].z = 8;
    EXPECT_EQ(vert.getNearest(VqPlNode(2, 9), seg, foot), 4.0);
    EXPECT_EQ(foot.y, 5.0);
    EXPECT_EQ(foot.z, 8.0);
    EXPECT_EQ(foot.L, 0.0);
    EXPECT_EQ(vert.getNearest(VqPlNode(5, 1), seg, foot), 3.0);
    // A foot inside the segment has z = 0, so the 8 left by the previous call must not remain.
    EXPECT_EQ(foot.z, 0.0);
}

TEST(PlineNearest, SegmentChoice)
{
    int seg = 99;
    VqPlNode foot;
    // Two segments equally near: the first wins.
    const VqPline vee = plineOf({{-5, 0}, {0, 5}, {5, 0}});
    vee.getNearest(VqPlNode(0, 0), seg, foot);
    EXPECT_EQ(seg, 1);

    const VqPline zig = plineOf({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    EXPECT_EQ(zig.getNearest(VqPlNode(5, 9), seg, foot), 1.0);
    EXPECT_EQ(seg, 3);

    // The foot may be the query node itself: every segment is measured from
    // where the node stood.
    VqPlNode snapped(5, 9);
    // Were the foot (5,0) of segment 1 stored in the shared node at once, segment 3 would be
    // measured as 10 away instead of 1.
    EXPECT_EQ(zig.getNearest(snapped, seg, snapped), 1.0);
    EXPECT_EQ(seg, 3);
    EXPECT_EQ(snapped.x, 5.0);
    EXPECT_EQ(snapped.y, 10.0);

    // Coincident nodes form no segment.
    const VqPline dup = plineOf({{0, 0}, {0, 0}, {10, 0}});
    EXPECT_EQ(dup.getNearest(VqPlNode(5, 2), seg, foot), 2.0);
    // The skipped pair still uses up its number, so the segment between nodes 1 and 2 remains
    // number 2.
    EXPECT_EQ(seg, 2);

    // The last node differs by only 1e-05, within the coincidence tolerance, so no segment is
    // left. The returned 0 then does not mean that the query is on the line; only the -1 tells the
    // two apart.
    const VqPline allSame = plineOf({{1, 1}, {1, 1}, {1, 1.00001}});
    EXPECT_EQ(allSame.getNearest(VqPlNode(5, 5), seg, foot), 0.0);
    EXPECT_EQ(seg, -1);

    // Fewer than two nodes: 0, outputs untouched.
    seg = 42;
    foot = VqPlNode(3, 3);
    EXPECT_EQ(plineOf({{0, 0}}).getNearest(VqPlNode(5, 5), seg, foot), 0.0);
    EXPECT_EQ(seg, 42);
    EXPECT_EQ(foot.x, 3.0);
}

TEST(PlineNearest, VerticalAndReverseDistance)
{
    VqPline p = plineOf({{0, 0}, {3, 4}, {6, 8}});
    // Fills L with 0, 5 and 10. The reverse distance expected below for the first two nodes is 10,
    // while the stretch between them is 5.
    p.calculateLength();
    EXPECT_EQ(p.getVerticalDistance(p[0], p[2]), 0.0);
    EXPECT_EQ(p.getVerticalDistance(VqPlNode(1, 1), VqPlNode(9, 9)), 0.0);
    EXPECT_EQ(p.getReverseDistance(p[0], p[1]), 10.0);
    EXPECT_EQ(VqPline().getReverseDistance(VqPlNode(), VqPlNode()), 0.0);
}
