/*
 * Tests the area, merging and overlap removal of heap-allocated polygons kept in lists of
 * pointers. Small layouts with areas worked out by hand pin down the rules: what counts as the
 * same polygon, where a merged polygon goes, which of two overlapping polygons is dropped.
 * Comparison tests feed equal sets to the library function and to a plain pairwise reference
 * defined here, and expect equal results. Both sides delete polygons and change their lists in
 * place, so each needs polygons of its own.
 */
#include "analysis/polygonMerging.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <limits>
#include <memory>

namespace {

// The ring is left open, four corners with no repeated first point, and the caller owns the
// polygon. A side of 0 gives four coincident points.
QPolygonF* square(double x, double y, double side)
{
    return new QPolygonF(QVector<QPointF>{{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
}

// A set that deletes what it still holds.
struct Set
{
    // Owned by the set: code that deletes a polygon must also take it out of this list, or the
    // destructor deletes it again. Copying a Set would cause the same double delete.
    QList<QPolygonF*> polygons;
    ~Set() { qDeleteAll(polygons); }
};

// The straightforward forms: every pair recomputed after every change.
void mergeEveryPair(QList<QPolygonF*>& set)
{
    // Equal counts and equal rounded first, middle and last points are enough, so two different
    // outlines can pass as the same. The n > 0 check comes first because the indexing needs a
    // point.
    const auto same = [](const QPolygonF& a, const QPolygonF& b) {
        const int n = a.size();
        return n > 0 && n == b.size() && a[0].toPoint() == b[0].toPoint()
            && a[n - 1].toPoint() == b[n - 1].toPoint() && a[n / 2].toPoint() == b[n / 2].toPoint();
    };
    // One merge ends both inner loops and the scan restarts at the first pair, because the
    // removals shift the indices and the union has yet to be tried against the rest.
    for (bool merged = true; merged;) {
        merged = false;
        for (int i = 0; i < set.size() && !merged; ++i)
            for (int j = i + 1; j < set.size() && !merged; ++j) {
                const QPolygonF& p = *set[i];
                const QPolygonF& q = *set[j];
                if (p.isEmpty() || q.isEmpty() || same(p, q) || p.intersected(q).isEmpty())
                    continue;
                // Built before the deletions below, since p and q refer to the polygons that are
                // deleted.
                const QPolygonF u = p.united(q);
                if (u.isEmpty())
                    continue;
                // The later index goes first: taking i out would move the polygon at j down by
                // one.
                delete set.takeAt(j);
                delete set.takeAt(i);
                set.append(new QPolygonF(u));
                merged = true;
            }
    }
}

// Weighs the shared area against the smaller polygon of a pair and deletes that one when the share
// reaches ratio. With areas 100 and 400 and an overlap of 80 the share is 80 / 100 = 0.8, so a
// ratio of 0.7 drops the polygon of area 100.
void removeEveryPair(QList<QPolygonF*>& positive, QList<QPolygonF*>& negative, double ratio)
{
    for (bool removed = true; removed;) {
        removed = false;
        for (int i = 0; i < positive.size() && !removed; ++i)
            for (int j = 0; j < negative.size() && !removed; ++j) {
                const QPolygonF& p = *positive[i];
                const QPolygonF& n = *negative[j];
                const QPolygonF overlap = p.intersected(n);
                if (p.isEmpty() || n.isEmpty() || overlap.isEmpty())
                    continue;
                const double aP = polygonArea(p), aN = polygonArea(n), aI = polygonArea(overlap);
                // Both area comparisons are strict, so a pair of equal areas loses neither
                // polygon, however much it overlaps.
                if (aP > aN && aI / aN >= ratio) {
                    delete negative.takeAt(j);
                    removed = true;
                } else if (aN > aP && aI / aP >= ratio) {
                    delete positive.takeAt(i);
                    removed = true;
                }
            }
    }
}

} // namespace

TEST(PolygonArea, ClosedRingAreaWhateverTheOrientation)
{
    std::unique_ptr<QPolygonF> s(square(0, 0, 10));
    EXPECT_EQ(polygonArea(*s), 100);
    std::reverse(s->begin(), s->end());
    EXPECT_EQ(polygonArea(*s), 100);
    s->append(s->first()); // a closing point adds nothing
    EXPECT_EQ(polygonArea(*s), 100);
    EXPECT_EQ(polygonArea(QPolygonF()), 0);
}

TEST(MergeOverlapping, OverlappingSquaresBecomeOneAtTheEnd)
{
    Set set;
    // The first and third squares share a 5 x 5 corner, so their union covers 100 + 100 - 25 =
    // 175. It is appended, which leaves the untouched second square at index 0.
    set.polygons << square(0, 0, 10) << square(100, 100, 10) << square(5, 5, 10);
    QPolygonF* apart = set.polygons[1];
    mergeOverlapping(set.polygons);
    ASSERT_EQ(set.polygons.size(), 2);
    EXPECT_EQ(set.polygons[0], apart);
    EXPECT_EQ(*apart, *std::unique_ptr<QPolygonF>(square(100, 100, 10)));
    const QPolygonF& united = *set.polygons[1];
    EXPECT_DOUBLE_EQ(polygonArea(united), 175);
    EXPECT_EQ(united.boundingRect(), QRectF(0, 0, 15, 15));
}

TEST(MergeOverlapping, ChainMergesIntoOne)
{
    Set set;
    // The first two squares span x 0 to 10 and 16 to 26 and do not meet; the third, 8 to 18,
    // bridges them. A union must therefore be tried again against the rest, ending at 26 x 10 =
    // 260.
    set.polygons << square(0, 0, 10) << square(16, 0, 10) << square(8, 0, 10);
    mergeOverlapping(set.polygons);
    ASSERT_EQ(set.polygons.size(), 1);
    EXPECT_DOUBLE_EQ(polygonArea(*set.polygons[0]), 260);
}

// In the second pair the points at index 0, 2 and 3 round to (50, 0), (60, 10) and (50, 10) in
// both polygons. The points at index 1 differ but are not compared.
TEST(MergeOverlapping, SamePolygonsStaySeparate)
{
    Set set;
    set.polygons << square(0, 0, 10) << square(0, 0, 10);
    // Same count, first, middle and last points round alike: not merged.
    set.polygons << new QPolygonF(QVector<QPointF>{{50.2, 0}, {60, 0.4}, {60, 10}, {50, 10}})
                 << new QPolygonF(QVector<QPointF>{{49.9, 0}, {55, -5}, {60, 10}, {50.4, 10}});
    set.polygons << new QPolygonF;
    mergeOverlapping(set.polygons);
    EXPECT_EQ(set.polygons.size(), 5);
}

TEST(MergeOverlapping, FarOutPolygonsAreWeighedToo)
{
    // Coordinates beyond the 32-bit range round without overflow in the
    // same-polygon test.
    Set set;
    set.polygons << square(3e9, 0, 10) << square(3e9 + 5, 5, 10) << square(-3e9, 0, 10)
                 << square(-3e9 + 5, 5, 10);
    mergeOverlapping(set.polygons);
    EXPECT_EQ(set.polygons.size(), 2);

    Set positive, negative;
    positive.polygons << square(3e9, 0, 10);
    // The overlap is 8 x 10, or 80 of the positive's 100, which is above the ratio of 0.7.
    negative.polygons << square(3e9 + 2, 0, 20);
    removeMinorOverlaps(positive.polygons, negative.polygons, 0.7);
    EXPECT_TRUE(positive.polygons.isEmpty());
}

TEST(MergeOverlapping, GivesWhatMergingEveryPairGives)
{
    // Pairs skipped by bounds and pairs remembered as apart must not change
    // a single polygon or the order of the set.
    QRandomGenerator random(11);
    for (int round = 0; round < 20; ++round) {
        Set fast, plain;
        for (int i = 0; i < 25; ++i) {
            const double x = random.bounded(200), y = random.bounded(200), side = 5 + random.bounded(25);
            fast.polygons << square(x, y, side);
            plain.polygons << square(x, y, side);
        }
        fast.polygons << square(0, 0, 0) << new QPolygonF(QVector<QPointF>{{10, 10}, {20, 20}});
        plain.polygons << square(0, 0, 0) << new QPolygonF(QVector<QPointF>{{10, 10}, {20, 20}});
        mergeOverlapping(fast.polygons);
        mergeEveryPair(plain.polygons);
        ASSERT_EQ(fast.polygons.size(), plain.polygons.size());
        for (int i = 0; i < fast.polygons.size(); ++i)
            EXPECT_EQ(*fast.polygons[i], *plain.polygons[i]) << round << " " << i;
    }
}

TEST(MergeOverlapping, BoundsAreThoseQtClipsWith)
{
    // Qt's path drops a first point it cannot hold (not finite, or beyond
    // 1e128) and starts at the origin instead, so its clipper meets polygons
    // near the origin that the points' own bounds keep apart.
    const auto far = [](double x) {
        // Starting from the origin, this outline passes over the square used below, which spans x
        // -1 to 1 and y 1 to 3. The points as given have y from 50 to 60, so their own bounds miss
        // it.
        return new QPolygonF(QVector<QPointF>{{x, 50}, {10, 50}, {10, 60}, {0, 60}, {-10, 60}});
    };
    for (double x : {std::numeric_limits<double>::infinity(), 1e130}) {
        Set fast, plain;
        fast.polygons << far(x) << square(-1, 1, 2);
        plain.polygons << far(x) << square(-1, 1, 2);
        mergeOverlapping(fast.polygons);
        mergeEveryPair(plain.polygons);
        ASSERT_EQ(fast.polygons.size(), plain.polygons.size()) << x;
        EXPECT_EQ(*fast.polygons.last(), *plain.polygons.last()) << x;

        Set positive, negative, plainPositive, plainNegative;
        positive.polygons << square(-1, 1, 2);
        negative.polygons << far(x);
        plainPositive.polygons << square(-1, 1, 2);
        plainNegative.polygons << far(x);
        removeMinorOverlaps(positive.polygons, negative.polygons, 0.3);
        removeEveryPair(plainPositive.polygons, plainNegative.polygons, 0.3);
        EXPECT_EQ(positive.polygons.size(), plainPositive.polygons.size()) << x;
        EXPECT_EQ(negative.polygons.size(), plainNegative.polygons.size()) << x;
    }
}

TEST(RemoveMinorOverlaps, DropsTheSmallerOfAStronglyOverlappingPair)
{
    // With equal areas the overlap is 90 of 100, yet neither polygon is the smaller one and both
    // stay. The smaller negative lies wholly inside its positive, a share of 1.
    struct Case
    {
        const char* what;
        QPolygonF* positive;
        QPolygonF* negative;
        int positiveLeft, negativeLeft;
    } cases[] = {
        // A positive 10 x 10 under a negative 20 x 20: overlap 80 (0.8) and 60 (0.6).
        {"overlap 0.8", square(0, 0, 10), square(2, 0, 20), 0, 1},
        {"overlap 0.6", square(0, 0, 10), square(4, 0, 20), 1, 1},
        {"equal areas", square(0, 0, 10), square(1, 0, 10), 1, 1},
        {"smaller negative", square(0, 0, 20), square(2, 2, 10), 1, 0},
        {"apart", square(0, 0, 10), square(50, 0, 20), 1, 1},
    };
    // The two sets take over a row's polygons and free them, so a row can be used only once.
    for (const Case& t : cases) {
        Set positive, negative;
        positive.polygons << t.positive;
        negative.polygons << t.negative;
        removeMinorOverlaps(positive.polygons, negative.polygons, 0.7);
        EXPECT_EQ(positive.polygons.size(), t.positiveLeft) << t.what;
        EXPECT_EQ(negative.polygons.size(), t.negativeLeft) << t.what;
    }
}

TEST(RemoveMinorOverlaps, RemovesWhereTheyStandAndRescans)
{
    Set positive, negative;
    QPolygonF* keep1 = square(100, 0, 10);
    QPolygonF* keep2 = square(200, 0, 10);
    QPolygonF* large = square(300, 0, 40);
    // The square at the origin lies inside big and goes from the middle of the list. The negatives
    // at 305 and 310 lie inside large and go from either side of big, so scanning must carry on
    // after a removal.
    positive.polygons << keep1 << square(0, 0, 10) << keep2 << large;
    QPolygonF* big = square(0, 0, 30);
    negative.polygons << square(305, 5, 10) << big << square(310, 10, 10);
    // The same polygon in both sets is never weighed.
    QPolygonF* same = square(500, 0, 10);
    positive.polygons << same;
    negative.polygons << square(500, 0, 10);
    removeMinorOverlaps(positive.polygons, negative.polygons, 0.7);
    EXPECT_EQ(positive.polygons, (QList<QPolygonF*>{keep1, keep2, large, same}));
    ASSERT_EQ(negative.polygons.size(), 2);
    EXPECT_EQ(negative.polygons[0], big);
    EXPECT_EQ(negative.polygons[1]->first(), QPointF(500, 0));
}

TEST(RemoveMinorOverlaps, GivesWhatWeighingEveryPairGives)
{
    QRandomGenerator random(5);
    for (int round = 0; round < 20; ++round) {
        Set fastP, fastN, plainP, plainN;
        for (int i = 0; i < 30; ++i) {
            const double x = random.bounded(150), y = random.bounded(150), side = 5 + random.bounded(30);
            // Odd i fills the negative sets and even i the positive ones, 15 squares each.
            QList<QPolygonF*>& fast = i % 2 ? fastN.polygons : fastP.polygons;
            QList<QPolygonF*>& plain = i % 2 ? plainN.polygons : plainP.polygons;
            fast << square(x, y, side);
            plain << square(x, y, side);
        }
        removeMinorOverlaps(fastP.polygons, fastN.polygons, 0.5);
        removeEveryPair(plainP.polygons, plainN.polygons, 0.5);
        ASSERT_EQ(fastP.polygons.size(), plainP.polygons.size()) << round;
        ASSERT_EQ(fastN.polygons.size(), plainN.polygons.size()) << round;
        for (int i = 0; i < fastP.polygons.size(); ++i)
            EXPECT_EQ(*fastP.polygons[i], *plainP.polygons[i]);
        for (int i = 0; i < fastN.polygons.size(); ++i)
            EXPECT_EQ(*fastN.polygons[i], *plainN.polygons[i]);
    }
}
