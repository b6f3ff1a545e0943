/*
 * Checks how one range of open contours is searched for bends, first through the piece a circle
 * cuts from a contour and then through the whole worker. The piece depends on the number of
 * crossings and on which contour ends lie inside the circle, and its limits are positions L along
 * the contour. The worker thins each contour and may reverse it in place, then returns the pieces
 * in a new list that the caller owns. The tests therefore inspect both the returned list and the
 * changed contours.
 */
#include "analysis/stages/crossings.h"
#include "analysis/stages/nestedClosures.h"
#include "analysis/stages/openContourWorker.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include "mapFixtures.h"

#include <gtest/gtest.h>

#include <QVector>

#include <cmath>
#include <memory>

namespace {

VqPline circleAt(double x, double y, double radius)
{
    VqPline c;
    c.createEllipse(VqPoint(x, y), radius);
    c.calculateLength();
    return c;
}

// A straight run from a to b with a node every `step`, both ends included.
Points run(double ax, double ay, double bx, double by, double step)
{
    // Rounding up keeps the spacing at or below step: 3162.3 at a step of 100 gives 32 intervals
    // and 33 nodes. The ends must differ, or n is 0 and the division gives no valid point.
    const int n = int(std::ceil(std::hypot(bx - ax, by - ay) / step));
    Points out;
    for (int i = 0; i <= n; ++i)
        out.emplace_back(ax + (bx - ax) * i / n, ay + (by - ay) * i / n);
    return out;
}

Points join(Points a, const Points& b)
{
    // The first node of b is skipped because it repeats the last of a; b must not be empty.
    a.insert(a.end(), b.begin() + 1, b.end());
    return a;
}

} // namespace

TEST(BendPiece, EndRulesWithTwoOrMoreCrossings)
{
    const VqPline circle = circleAt(0, 0, 10);
    // Just outside the middle of the circle's first segment: on the circle
    // within 0.01, yet not inside it.
    const VqPlNode c0 = circle[0], c1 = circle[1];
    // The circle is a ring of straight segments, so its edge is nearest the centre at a segment's
    // middle. Moving 0.005 outwards from there leaves the ring but stays within the 0.01
    // tolerance.
    const double mx = (c0.x + c1.x) / 2, my = (c0.y + c1.y) / 2, m = std::hypot(mx, my);
    const double onX = mx + 0.005 * mx / m, onY = my + 0.005 * my / m;

    VqPline through = measuredPlineOf({{-50, 1}, {50, 1}});
    VqPline headInside = measuredPlineOf({{0, 0.5}, {20, 0.5}, {20, 5}, {-20, 5}});
    VqPline bothInside = measuredPlineOf({{0, 0.5}, {20, 0.5}, {20, 5}, {1, 5}});
    VqPline tailInside = measuredPlineOf({{-50, 0.5}, {50, 0.5}, {50, 5}, {1, 5}});
    VqPline tailOnCircle = measuredPlineOf({{-50, 1}, {50, 1}, {onX, onY}});

    QVector<VqPlNode> crossings, piece;
    // Expected limits are read from the crossings themselves, so they match the segmented circle
    // exactly. The contour must cross it, since first and last need a non-empty vector.
    const auto first = [&](VqPline& k) {
        crossings.clear();
        findCrossings(circle, k, crossings);
        return crossings.first().L;
    };
    const auto last = [&](VqPline& k) {
        crossings.clear();
        findCrossings(circle, k, crossings);
        return crossings.last().L;
    };
    struct Case
    {
        const char* what;
        VqPline* contour;
        double from, to;
    } cases[] = {
        {"neither end inside", &through, first(through), last(through)},
        {"head inside", &headInside, 0, last(headInside)},
        {"head rule comes first", &bothInside, 0, last(bothInside)},
        {"tail inside", &tailInside, first(tailInside), tailInside.getLength() - 1},
        {"tail on the circle", &tailOnCircle, first(tailOnCircle), tailOnCircle.getLength() - 1},
    };
    // With the head inside, the piece starts at 0, even if the tail is inside too. Otherwise a
    // tail inside or on the circle ends the piece 1 before the contour's end: the tail inside case
    // is 100 + 4.5 + 49 = 153.5 long, so its piece ends at 152.5.
    for (const Case& t : cases) {
        findBendPiece(circle, *t.contour, piece);
        ASSERT_GE(piece.size(), 2) << t.what;
        EXPECT_DOUBLE_EQ(piece.first().L, t.from) << t.what;
        EXPECT_DOUBLE_EQ(piece.last().L, t.to) << t.what;
    }
    // Confirms that this tail is accepted for lying on the circle, not for being inside it.
    EXPECT_FALSE(circle.contains(tailOnCircle.getTailPt()));
}

TEST(BendPiece, OneCrossingNeedsExactlyOneEndInside)
{
    const VqPline circle = circleAt(0, 0, 10);
    VqPline headInside = measuredPlineOf({{0, 0.5}, {30, 0.5}});
    VqPline tailInside = measuredPlineOf({{-30, 0.5}, {0, 0.5}});
    QVector<VqPlNode> piece;

    findBendPiece(circle, headInside, piece);
    ASSERT_GE(piece.size(), 2);
    EXPECT_EQ(piece.first().L, 0);
    // A true circle is crossed at x = 9.987; the tolerance of 0.1 covers the straight segments
    // used in its place.
    EXPECT_NEAR(piece.last().x, std::sqrt(100 - 0.25), 0.1);

    findBendPiece(circle, tailInside, piece);
    ASSERT_GE(piece.size(), 2);
    EXPECT_NEAR(piece.first().x, -std::sqrt(100 - 0.25), 0.1);
    // With a single crossing the piece runs to the full length, without the 1 taken off when there
    // are two or more.
    EXPECT_EQ(piece.last().L, tailInside.getLength()); // to the tail itself

    // The contour leaves through circle node 0 (a shared node, no crossing)
    // and comes back in once: both ends inside, one crossing, no piece.
    VqPline bothInside = measuredPlineOf({{0, 0}, {10, 0}, {20, 0}, {20, 4}, {5, 4}});
    // The vector still holds the previous piece, so an empty result also shows that old nodes are
    // cleared.
    findBendPiece(circle, bothInside, piece);
    EXPECT_TRUE(piece.isEmpty());
    // It enters through node 0 and leaves once: neither end inside.
    VqPline neitherInside = measuredPlineOf({{20, 0}, {10, 0}, {0, 0}, {3, 20}});
    findBendPiece(circle, neitherInside, piece);
    EXPECT_TRUE(piece.isEmpty());

    // The line passes at y = 30, well clear of the radius of 10, so there is no crossing at all.
    VqPline outside = measuredPlineOf({{-50, 30}, {50, 30}});
    findBendPiece(circle, outside, piece);
    EXPECT_TRUE(piece.isEmpty());
}

TEST(SearchOpenContours, StraightContourAndEmptyRangeGiveNothing)
{
    VqPlineList contours;
    contours.addPline(makePline(run(0, 0, 5000, 0, 100), "100"));
    const std::unique_ptr<VqPlineList> straight(searchOpenContours(commandFor(contours, 0, 0)));
    ASSERT_TRUE(straight);
    EXPECT_EQ(straight->getCount(), 0);
    // Thinned in place.
    EXPECT_EQ(contours.getPline(0)->getCount(), 2);

    // A range whose end is before its start still gives a list, so callers need no null check for
    // it.
    const std::unique_ptr<VqPlineList> empty(searchOpenContours(commandFor(contours, 1, 0)));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->getCount(), 0);
}

TEST(SearchOpenContours, HeadAboveTailIsReversedInPlace)
{
    VqPlineList contours;
    // This head is at y = 1000 and its tail at 0, so it is turned round; the next contour already
    // rises and keeps its direction. Both are straight and give no pieces.
    contours.addPline(makePline(run(0, 1000, 3000, 0, 100), "100"));
    contours.addPline(makePline(run(0, 0, 3000, 1000, 100), "100"));
    const std::unique_ptr<VqPlineList> pieces(searchOpenContours(commandFor(contours, 0, 1)));
    EXPECT_EQ(pieces->getCount(), 0);
    const VqPline& reversed = *contours.getPline(0);
    EXPECT_EQ(pointsOf(reversed), (Points{{3000, 0}, {0, 1000}}));
    EXPECT_EQ(reversed[1].L, reversed.length); // positions recomputed
    EXPECT_EQ(pointsOf(*contours.getPline(1)), (Points{{0, 0}, {3000, 1000}}));
}

TEST(SearchOpenContours, NoseGivesPiecesLyingOnTheContour)
{
    // A V of 90 degrees with its apex at the origin.
    VqPlineList contours;
    // The arms have 58 nodes each and share the apex, so the contour starts with 115 nodes and is
    // thinned to its 3 corners.
    contours.addPline(makePline(join(run(-2000, 2000, 0, 0, 50), run(0, 0, 2000, 2000, 50)), "100"));
    const std::unique_ptr<VqPlineList> pieces(searchOpenContours(commandFor(contours, 0, 0)));
    const VqPline& contour = *contours.getPline(0);
    ASSERT_EQ(contour.getCount(), 3);
    ASSERT_GE(pieces->getCount(), 1);
    for (const VqPline* piece : pieces->plines) {
        ASSERT_GE(piece->getCount(), 2);
        // The contour is named 100, but its pieces do not take over the name.
        EXPECT_EQ(piece->getName(), std::string());
        for (int i = 0; i < piece->getCount(); ++i) {
            EXPECT_TRUE(isOnPline(VqPoint((*piece)[i]), contour)) << i;
            if (i > 0) {
                // Positions must rise strictly, so a piece follows the contour's direction and has
                // no repeated nodes.
                EXPECT_GT((*piece)[i].L, (*piece)[i - 1].L);
            }
        }
        // Every piece runs round the apex, within the circle of 800.
        EXPECT_LT((*piece)[0].x, 0);
        // A start left of the apex and an end right of it mean that the piece contains the bend.
        // Each arm is 2828 long, so the distance limit below also rules out a piece that starts at
        // the contour's head.
        EXPECT_GT((*piece)[piece->getCount() - 1].x, 0);
        EXPECT_LE(std::hypot((*piece)[0].x, (*piece)[0].y), 800 + 250 * std::sqrt(2.0) + 1);
    }
}

TEST(SearchOpenContours, SkipsContoursOfFewerThanTwoNodes)
{
    VqPlineList contours;
    // Contours of 0 and 1 nodes come before a usable one in the same range, so the search has to
    // step over them and carry on to the V.
    contours.addPline(new VqPline);
    contours.addPline(makePline({{5, 5}}));
    contours.addPline(makePline(join(run(-2000, 2000, 0, 0, 50), run(0, 0, 2000, 2000, 50))));
    const std::unique_ptr<VqPlineList> pieces(searchOpenContours(commandFor(contours, 0, 2)));
    EXPECT_GE(pieces->getCount(), 1);
    EXPECT_EQ(contours.getPline(1)->getCount(), 1);
}
