/*
 * Checks the operations that reshape a polyline or derive a new one from it: thinning, dropping
 * sharp nodes, walking and resampling by length, splitting, drawing a circle and closing. Several
 * of them read the L or A stored in the nodes, so the tests calculate these first, except where
 * missing or stale values are the point. Besides the resulting points, the tests fix which of z,
 * L, A, name and length survive each operation, since later steps may rely on them.
 */
#include "polyline/VqPline.h"

#include "polylineFixtures.h"
#include "polyline/lengthWalk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {
// z starts at 5 and is never zero, so an operation that loses it is noticed.
VqPline straight(int n)
{
    VqPline p;
    for (int i = 0; i < n; ++i)
        p.addTailPt(i, 0.0, 5.0 + i);
    return p;
}
} // namespace

// ---- thinning ----

TEST(Redundant, BelowFourNodesNothingChanges)
{
    VqPline p = straight(3);
    // Node 1 lies exactly on the line and would be dropped from a longer polyline. With three
    // nodes the call returns early, so z survives and the length stays uncalculated.
    p.redundant(0.01);
    ASSERT_EQ(p.getCount(), 3);
    EXPECT_EQ(p[1].z, 6.0);
    EXPECT_EQ(p.length, 0.0);
}

TEST(Redundant, KeepsTheMarkedNodesAndRecomputesLength)
{
    VqPline p = straight(10);
    // All ten nodes lie on one line, so just the two ends remain, with L recalculated as 0 and 9.
    p.redundant(0.01);
    EXPECT_EQ(pointsOf(p), (Points{{0, 0}, {9, 0}}));
    EXPECT_EQ(p.length, 9.0);
    EXPECT_EQ(p[1].L, 9.0);
    EXPECT_EQ(p[0].z, 0.0); // z is lost
    EXPECT_EQ(p[1].z, 0.0);
}

TEST(Redundant, EachSlotKeepsItsAngleAndFlag)
{
    VqPline p = plineOf({{0, 0}, {1, 0.001}, {2, 3}, {3, 0}, {4, 0}});
    VqPlNode* d = p.getNodeAry().data();
    for (int i = 0; i < 5; ++i)
        d[i].A = 10.0 + i;
    d[1].valid = false;
    p.redundant(1.0); // nodes 1 and 3 lie 0.83 from their chords
    ASSERT_EQ(pointsOf(p), (Points{{0, 0}, {2, 3}, {4, 0}}));
    EXPECT_EQ(p[0].A, 10.0);
    // The kept point (2, 3) came from index 2, where A was 12. It moves into slot 1, which still
    // holds 11 and its false flag, so A is out of step with the points after thinning.
    EXPECT_EQ(p[1].A, 11.0); // the slot's angle, not the kept node's
    EXPECT_EQ(p[2].A, 12.0);
    EXPECT_FALSE(p[1].valid);
    // Two segments remain, each sqrt(2 * 2 + 3 * 3) long.
    EXPECT_DOUBLE_EQ(p.length, 2.0 * std::sqrt(13.0));
}

// ---- sharp nodes ----

TEST(RemoveAtFrAngle, DropsTheHairpinAndClearsAngles)
{
    // (2, 0) -> (4, 0.2) -> (2, 0.4): the line folds back at node 2.
    VqPline p = plineOf({{0, 0}, {2, 0}, {4, 0.2}, {2, 0.4}, {0, 0.4}});
    p.calculateLength();
    // The removal compares the stored A values, so they have to be calculated beforehand.
    p.calculateAngle();
    ASSERT_LT(p[2].A, 0.5);
    // Node 3 moves to index 2 once the hairpin is gone, so its L is saved for the comparison. It
    // is carried along, not recalculated, and still counts the detour through the dropped node.
    const double l3 = p[3].L;
    p.removeAtFrAngle(0.5);
    ASSERT_EQ(pointsOf(p), (Points{{0, 0}, {2, 0}, {2, 0.4}, {0, 0.4}}));
    for (int i = 0; i < p.getCount(); ++i)
        EXPECT_EQ(p[i].A, 0.0) << i;
    EXPECT_EQ(p[2].L, l3);
}

TEST(RemoveAtFrAngle, FewerThanTwoKeptEmptiesThePolyline)
{
    VqPline p = plineOf({{0, 0}, {1, 0}, {2, 0}});
    p.calculateAngle(); // ends 2pi, middle pi
    // 7.0 exceeds even the 2pi given to the ends, so no node would remain; fewer than two kept
    // leaves the polyline empty.
    p.removeAtFrAngle(7.0);
    EXPECT_EQ(p.getCount(), 0);

    VqPline q = plineOf({{0, 0}, {1, 0}, {2, 0}});
    q.calculateAngle();
    q.removeAtFrAngle(M_PI); // A at or below the angle goes: the middle
    EXPECT_EQ(q.getCount(), 2);

    VqPline none;
    none.removeAtFrAngle(0.1);
    EXPECT_EQ(none.getCount(), 0);
}

TEST(RemoveAtFrAngle, DegreesFormMatchesRadians)
{
    // A right angle at node 1 (exactly pi/2), a sharper bend at node 2, and a
    // wide one at node 3.
    VqPline byDeg = plineOf({{0, 0}, {1, 0}, {1, 1}, {2, 0.5}, {4, 0.4}});
    byDeg.calculateAngle();
    // Node 1 sits exactly on the limit and angles equal to it are dropped, so a conversion of 90
    // degrees that came out slightly below pi / 2 would keep it and fail the test.
    ASSERT_EQ(byDeg[1].A, M_PI / 2);
    VqPline byRad = byDeg;
    byDeg.removeAtFrAngle2(90);
    byRad.removeAtFrAngle(M_PI / 2);
    EXPECT_EQ(pointsOf(byDeg), (Points{{0, 0}, {2, 0.5}, {4, 0.4}}));
    EXPECT_EQ(pointsOf(byDeg), pointsOf(byRad));
}

// ---- walking by length ----

TEST(LengthWalk, FindsTheSegmentHoldingALength)
{
    VqPline p = plineOf({{0, 0}, {1, 0}, {3, 0}, {6, 0}}); // L = 0, 1, 3, 6
    p.calculateLength();
    // A length before the head gives -100 and one past the tail gives 100 plus the node count,
    // here 104. A length exactly at a node belongs to the segment starting there, so 3 gives 2;
    // the final 6 has no such segment and falls to the last one.
    const std::vector<std::pair<double, int>> cases = {
        {-1, -100}, {7, 104}, {0, 0}, {6, 2}, {0.5, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5.9, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(findSegmentAtLength(c.first, p), c.second) << c.first;

    // Lengths that fall from head to tail, as after a reversal, swap the two outside cases: -1 now
    // lies past the tail, giving 100 + 3, and 7 lies before the head.
    VqPline falling = plineOf({{0, 0}, {1, 0}, {2, 0}});
    VqPlNode* d = falling.getNodeAry().data();
    d[0].L = 6;
    d[1].L = 3;
    d[2].L = 0;
    EXPECT_EQ(findSegmentAtLength(-1, falling), 103);
    EXPECT_EQ(findSegmentAtLength(7, falling), -100);
    EXPECT_EQ(findSegmentAtLength(6, falling), 0);
    EXPECT_EQ(findSegmentAtLength(0, falling), 1);
    EXPECT_EQ(findSegmentAtLength(4, falling), 0);

    VqPline two = plineOf({{0, 0}, {10, 0}});
    two.calculateLength();
    EXPECT_EQ(findSegmentAtLength(7, two), 0);
}

TEST(LengthWalk, InterpolatesLinearlyInLength)
{
    // A quarter of the way along segment 0 is x = 0 + 4 / 4 = 1 and y = 10 - 8 / 4 = 8. Nodes 1
    // and 2 coincide, so segment 1 has no length to divide by.
    VqPline p = plineOf({{0, 10}, {4, 2}, {4, 2}});
    p.calculateLength();
    EXPECT_EQ(interpolateAtLength(p[1].L / 4, 0, p, VqAxis::X), 1.0);
    EXPECT_EQ(interpolateAtLength(p[1].L / 4, 0, p, VqAxis::Y), 8.0);
    // A segment without length gives its first node.
    EXPECT_EQ(interpolateAtLength(123.0, 1, p, VqAxis::X), 4.0);
}

// ---- resampling ----

TEST(Sampling, EveryStepPlusTheTail)
{
    VqPline p = plineOf({{0, 0}, {10, 0}});
    p.calculateLength();
    VqPline out;
    p.sampling(out, 4);
    EXPECT_EQ(pointsOf(out), (Points{{0, 0}, {4, 0}, {8, 0}, {10, 0}}));
    // The last step lands on the tail, which is appended all the same, so the end point appears
    // twice. Interpolated samples have z and L 0; only the appended tail brings its own L.
    p.sampling(out, 5);
    EXPECT_EQ(pointsOf(out), (Points{{0, 0}, {5, 0}, {10, 0}, {10, 0}}));
    EXPECT_EQ(out[1].z, 0.0);
    EXPECT_EQ(out[1].L, 0.0);
    EXPECT_EQ(out[3].L, 10.0); // the tail is a copy
}

TEST(Sampling, PositionsAccumulateTheStep)
{
    VqPline p = plineOf({{0, 0}, {1, 0}});
    p.calculateLength();
    VqPline out;
    p.sampling(out, 0.1);
    double s = 0.0;
    for (int i = 0; i < 10; ++i)
        s = s + 0.1;
    ASSERT_NE(s, 1.0); // 0.9999999999999999: the sum, not 10 * 0.1
    // Eleven samples, from 0 to the accumulated sum just short of 1, and then the tail.
    // Multiplying the index by the step would put the eleventh at 1.0 instead.
    ASSERT_EQ(out.getCount(), 12);
    EXPECT_EQ(out[10].x, s);
    EXPECT_EQ(out[11].x, 1.0);
}

TEST(Sampling, ComputesLengthsNotYetComputedAndTakesTheName)
{
    VqPline p = plineOf({{0, 0}, {3, 4}, {3, 10}});
    p.setName("25");
    VqPline out;
    out.setName("abcd");
    out.addTailPt(99, 99, 99);
    // Lengths are calculated on the source itself, so p.length becomes 5 + 6 = 11. The old node in
    // out is discarded, and samples at 0, 5 and 10 are followed by the tail.
    p.sampling(out, 5);
    EXPECT_EQ(p.length, 11.0);
    EXPECT_STREQ(out.getName(), "25cd"); // written as setName writes
    EXPECT_EQ(pointsOf(out), (Points{{0, 0}, {3, 4}, {3, 9}, {3, 10}}));

    VqPline one = plineOf({{1, 1}});
    // A source with one node returns before out is cleared.
    one.sampling(out, 1);
    EXPECT_EQ(out.getCount(), 4); // untouched
}

TEST(Sampling, AStepThatCannotAdvanceStops)
{
    VqPline p = plineOf({{0, 0}, {10, 0}});
    p.calculateLength();
    VqPline out;
    // A zero step would sample the head forever; the walk ends after that first sample and appends
    // the tail.
    p.sampling(out, 0.0);
    EXPECT_EQ(pointsOf(out), (Points{{0, 0}, {10, 0}}));
    p.sampling(out, -1.0);
    EXPECT_EQ(out.getCount(), 2);
}

TEST(Sampling, AStaleHeadLengthOutsideTheLineAddsNoSample)
{
    VqPline p = plineOf({{0, 0}, {10, 0}});
    VqPlNode* d = p.getNodeAry().data();
    d[0].L = -3.0; // stale: the tail's 0 makes the lengths recomputed
    VqPline out;
    // The walk still starts at the stale -3, which lies in no segment and is skipped. The next
    // positions 1, 5 and 9 fall within the recalculated 0 to 10.
    p.sampling(out, 4);
    EXPECT_EQ(pointsOf(out), (Points{{1, 0}, {5, 0}, {9, 0}, {10, 0}}));
}

// ---- splitting ----

TEST(ToSinglePline, SplitsAtBreakNodes)
{
    VqPline p;
    p.setName("7");
    // Node 2 has z below the limit of 0.5 and is the break. It is shared: it ends the first piece
    // and starts the second.
    const double zs[] = {1, 1, 0, 1, 1};
    for (int i = 0; i < 5; ++i)
        p.addTailPt(i, 0, zs[i]);
    p.calculateLength();
    p.calculateAngle();

    QList<VqPline*> pieces;
    // New pieces are appended behind what the list already holds, and the caller owns them.
    VqPline* earlier = new VqPline;
    pieces.append(earlier);
    p.toSinglePline(pieces, 0.5);
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_EQ(pieces[0], earlier);
    EXPECT_EQ(pointsOf(*pieces[1]), (Points{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(pointsOf(*pieces[2]), (Points{{2, 0}, {3, 0}, {4, 0}}));
    for (int k = 1; k < 3; ++k) {
        EXPECT_STREQ(pieces[k]->getName(), "7");
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ((*pieces[k])[i].A, 0.0);
            // L is copied from the source, so the second piece starts at 2 rather than 0, and its
            // own length is not calculated.
            EXPECT_EQ((*pieces[k])[i].L, 2.0 * (k - 1) + i);
        }
        EXPECT_EQ(pieces[k]->length, 0.0);
    }
    qDeleteAll(pieces);
}

TEST(ToSinglePline, BreaksAtTheEndsGiveOneNodePieces)
{
    VqPline p;
    p.addTailPt(0, 0, 0);
    p.addTailPt(1, 0, 1);
    p.addTailPt(2, 0, 0);
    QList<VqPline*> pieces;
    // Both end nodes are breaks, so cutting at them gives node 0 alone, then all three nodes, then
    // node 2 alone.
    p.toSinglePline(pieces, 0.5);
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_EQ(pieces[0]->getCount(), 1);
    EXPECT_EQ(pieces[1]->getCount(), 3);
    EXPECT_EQ(pieces[2]->getCount(), 1);
    qDeleteAll(pieces);

    VqPline one;
    one.addTailPt(0, 0, 0);
    // qDeleteAll() freed the pieces but left the list's size at 3, so only the size may be looked
    // at here.
    one.toSinglePline(pieces, 0.5);
    EXPECT_EQ(pieces.size(), 3); // nothing appended
}

// ---- circle ----

TEST(CreateEllipse, ThirtySixPointsRoundTheCentre)
{
    // Starting with 50 nodes shows that the old ones are replaced, not extended or partly kept.
    VqPline p = straight(50);
    p.calculateLength();
    const double oldLength = p.length;
    p.createEllipse(VqPoint(10, 20, 5), 3);
    ASSERT_EQ(p.getCount(), 36);
    EXPECT_EQ(p[0].x, 13.0);
    EXPECT_EQ(p[0].y, 20.0);
    for (int i = 0; i < 36; ++i) {
        EXPECT_NEAR(std::hypot(p[i].x - 10, p[i].y - 20), 3.0, 1e-12);
        // The centre's z of 5 is not taken over.
        EXPECT_EQ(p[i].z, 0.0);
        EXPECT_EQ(p[i].L, -1.0);
        EXPECT_EQ(p[i].A, 0.0);
        if (i > 0) {
            EXPECT_FALSE(p[i] == p[i - 1]);
        }
    }
    EXPECT_FALSE(p[35] == p[0]); // not closed
    EXPECT_GT(p[9].y, 20.0);     // counter-clockwise
    // The cached length still describes the old straight line, 49, until it is calculated again.
    EXPECT_EQ(p.length, oldLength);
}

TEST(CreateEllipse, DegreesUseTheLibrarysDivisor)
{
    VqPline p;
    p.createEllipse(VqPoint(), 1000);
    for (int i = 0; i < 36; ++i) {
        // The comparison is exact, so the divisor and the order of operations have to match those
        // of createEllipse().
        const double a = (10.0 * i) / 57.29577950560105;
        EXPECT_EQ(p[i].x, 1000 * std::cos(a)) << i;
        EXPECT_EQ(p[i].y, 1000 * std::sin(a)) << i;
    }
    // 90 / 57.29577950560105 exceeds pi / 2: the north point leans west.
    EXPECT_LT(p[9].x, -1e-7);
    EXPECT_NE(p[9].x, 1000 * std::cos(M_PI / 2));
}

// ---- closing ----

TEST(Closing, AddsAClosingNodeBeyondTwoUnits)
{
    VqPline near = plineOf({{0, 0}, {1, 1}, {2, 0}});
    // A gap of exactly 2.0 counts as closed; a node is added only beyond that.
    near.closeTailPt();
    near.closeHeadPt();
    EXPECT_EQ(near.getCount(), 3); // exactly 2.0 apart

    VqPline far = plineOf({{0, 0}, {1, 1}, {2.5, 0}});
    far.calculateLength();
    // Copied before far is closed, so that both ends are tried on the same open line.
    VqPline head = far;
    far.closeTailPt();
    ASSERT_EQ(far.getCount(), 4);
    EXPECT_TRUE(far[3] == far[0]);
    // The closing node is a copy of the head with its L of 0, so L no longer rises to the end
    // until recalculated.
    EXPECT_EQ(far[3].L, 0.0);

    // Gives the tail a z of its own, to show that the new head copies the whole position and not
    // just x and y.
    head.getNodeAry().data()[2].z = 7.0;
    head.closeHeadPt();
    ASSERT_EQ(head.getCount(), 4);
    EXPECT_EQ(head[0].x, 2.5);
    EXPECT_EQ(head[0].y, 0.0);
    EXPECT_EQ(head[0].z, 7.0);
    EXPECT_EQ(head[0].L, head[3].L);
    EXPECT_GT(head[0].L, 0.0);
}

TEST(Closing, EmptyPolylinesAndSelfSamplingAreLeftAlone)
{
    VqPline none;
    none.closeHeadPt();
    none.closeTailPt();
    EXPECT_EQ(none.getCount(), 0);

    VqPline p = plineOf({{0, 0}, {10, 0}});
    p.calculateLength();
    // Output and source are the same object, and clearing the output would destroy the input, so
    // the call changes nothing.
    p.sampling(p, 4);
    EXPECT_EQ(pointsOf(p), (Points{{0, 0}, {10, 0}}));
}

TEST(RemoveRt, LeavesThePolylineAsItWas)
{
    VqPline p = plineOf({{0, 0}, {5, 5}, {10, 0}});
    VqRect r;
    r.xMin = -100;
    r.xMax = 100;
    r.yMin = -100;
    r.yMax = 100;
    // The rectangle covers all three nodes, so dropping any node inside it would show.
    p.removeRt(r);
    EXPECT_EQ(pointsOf(p), (Points{{0, 0}, {5, 5}, {10, 0}}));
}
