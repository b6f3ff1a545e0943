#include "analysis/stages/polygonMerging.h"
#include "kernel/geosSetup.h"
#include "kernel/polygonRegions.h"
#include "shapeFixtures.h"

#include <gtest/gtest.h>

#include <geos/geom/CoordinateArraySequence.h>
#include <geos/geom/Geometry.h>
#include <geos/geom/GeometryFactory.h>
#include <geos/geom/LineString.h>

#include <QPair>
#include <QRandomGenerator>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vq::detail;

namespace {

using geos::geom::Geometry;

// A set that deletes what it still holds.
struct Set
{
    QList<QPolygonF*> polygons;
    ~Set() { qDeleteAll(polygons); }
};

bool same(const QPolygonF& a, const QPolygonF& b)
{
    const int n = a.size();
    return n > 0 && n == b.size() && a[0].toPoint() == b[0].toPoint()
        && a[n - 1].toPoint() == b[n - 1].toPoint() && a[n / 2].toPoint() == b[n / 2].toPoint();
}

// The straightforward forms on the same exact geometry: every pair weighed
// again, in set order, after every change.
struct Shape
{
    QPolygonF* polygon;
    std::unique_ptr<Geometry> region;
};

// With `regions`, the regions of the shapes left, in order.
void mergeEveryPair(QList<QPolygonF*>& set, std::vector<std::unique_ptr<Geometry>>* regions = nullptr)
{
    std::vector<Shape> shapes;
    for (QPolygonF* p : set)
        shapes.push_back({p, polygonRegion(*p)});
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < shapes.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < shapes.size() && !merged; ++j) {
                const QPolygonF& p = *shapes[i].polygon;
                const QPolygonF& q = *shapes[j].polygon;
                if (p.isEmpty() || q.isEmpty() || same(p, q)
                    || !regionsOverlap(*shapes[i].region, *shapes[j].region))
                    continue;
                std::unique_ptr<Geometry> u = regionUnion(*shapes[i].region, *shapes[j].region);
                auto* united = new QPolygonF(regionPolygon(*u));
                delete shapes[j].polygon;
                delete shapes[i].polygon;
                shapes.erase(shapes.begin() + long(j));
                shapes.erase(shapes.begin() + long(i));
                shapes.push_back({united, std::move(u)});
                merged = true;
            }
    }
    set.clear();
    for (Shape& s : shapes) {
        set.append(s.polygon);
        if (regions)
            regions->push_back(std::move(s.region));
    }
}

void removeEveryPair(QList<QPolygonF*>& positive, QList<QPolygonF*>& negative, double ratio)
{
    std::map<const QPolygonF*, std::unique_ptr<Geometry>> regions;
    for (const QPolygonF* p : positive + negative)
        regions[p] = polygonRegion(*p);
    for (bool removed = true; removed;) {
        removed = false;
        for (int i = 0; i < positive.size() && !removed; ++i)
            for (int j = 0; j < negative.size() && !removed; ++j) {
                const QPolygonF& p = *positive[i];
                const QPolygonF& n = *negative[j];
                if (p.isEmpty() || n.isEmpty() || same(p, n))
                    continue;
                const double aI = overlapArea(*regions[&p], *regions[&n]);
                if (!(aI > 0))
                    continue;
                const double aP = polygonArea(p), aN = polygonArea(n);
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

// Random rings around random centres: mostly star-shaped and simple, some
// with their points shuffled (crossing themselves), some repeated exactly,
// a few empty or collinear.
QPolygonF* randomPolygon(QRandomGenerator& random, double extent, double size)
{
    const double cx = random.generateDouble() * extent, cy = random.generateDouble() * extent;
    const int kind = int(random.bounded(20));
    if (kind == 0)
        return new QPolygonF;
    if (kind == 1)
        return polygon({{cx, cy}, {cx + size, cy + size}, {cx + 2 * size, cy + 2 * size}});
    const int n = 3 + int(random.bounded(12));
    QVector<QPointF> points;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * (k + random.generateDouble() * 0.8) / n;
        const double r = size * (0.3 + random.generateDouble());
        points << QPointF(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    if (kind < 5)
        std::swap(points[0], points[n / 2]);
    return polygon(points);
}

void expectSameSets(const QList<QPolygonF*>& fast, const QList<QPolygonF*>& plain, int round)
{
    ASSERT_EQ(fast.size(), plain.size()) << round;
    for (int i = 0; i < fast.size(); ++i)
        EXPECT_EQ(*fast[i], *plain[i]) << round << " " << i;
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
    set.polygons << square(0, 0, 10) << square(100, 100, 10) << square(5, 5, 10);
    QPolygonF* apart = set.polygons[1];
    mergeOverlapping(set.polygons);
    ASSERT_EQ(set.polygons.size(), 2);
    EXPECT_EQ(set.polygons[0], apart);
    EXPECT_EQ(*apart, *std::unique_ptr<QPolygonF>(square(100, 100, 10)));
    const QPolygonF& united = *set.polygons[1];
    EXPECT_DOUBLE_EQ(polygonArea(united), 175);
    EXPECT_EQ(united.boundingRect(), QRectF(0, 0, 15, 15));
    // The union's corners are the squares' own points, bit for bit.
    for (const QPointF& corner : {QPointF(0, 0), QPointF(15, 15), QPointF(10, 0), QPointF(15, 5)})
        EXPECT_TRUE(united.contains(corner)) << corner.x() << " " << corner.y();
}

TEST(MergeOverlapping, ChainMergesIntoOne)
{
    Set set;
    set.polygons << square(0, 0, 10) << square(16, 0, 10) << square(8, 0, 10);
    mergeOverlapping(set.polygons);
    ASSERT_EQ(set.polygons.size(), 1);
    EXPECT_DOUBLE_EQ(polygonArea(*set.polygons[0]), 260);
}

TEST(MergeOverlapping, TouchingPolygonsStaySeparate)
{
    Set set;
    set.polygons << square(0, 0, 10) << square(10, 0, 10) << square(10, 10, 10) << square(20, 2, 5);
    mergeOverlapping(set.polygons);
    EXPECT_EQ(set.polygons.size(), 4);
}

TEST(MergeOverlapping, SamePolygonsStaySeparate)
{
    Set set;
    set.polygons << square(0, 0, 10) << square(0, 0, 10);
    // Same count, first, middle and last points round alike: not merged.
    set.polygons << polygon({{50.2, 0}, {60, 0.4}, {60, 10}, {50, 10}})
                 << polygon({{49.9, 0}, {55, -5}, {60, 10}, {50.4, 10}});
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
    negative.polygons << square(3e9 + 2, 0, 20);
    removeMinorOverlaps(positive.polygons, negative.polygons, 0.7);
    EXPECT_TRUE(positive.polygons.isEmpty());
}

TEST(MergeOverlapping, RingsThatEncloseNoAreaTakePartInNothing)
{
    // A point that is not finite leaves no area to the ring; a point far out
    // makes a long sliver that passes the square by.
    const auto far = [](double x) {
        return polygon({{x, 50}, {10, 50}, {10, 60}, {0, 60}, {-10, 60}});
    };
    for (double x : {std::numeric_limits<double>::infinity(), 1e130}) {
        Set set;
        set.polygons << far(x) << square(-1, 1, 2) << square(0, 2, 2);
        QPolygonF* kept = set.polygons[0];
        mergeOverlapping(set.polygons);
        ASSERT_EQ(set.polygons.size(), 2) << x;
        EXPECT_EQ(set.polygons[0], kept) << x;

        Set positive, negative;
        positive.polygons << square(-1, 1, 2);
        negative.polygons << far(x);
        removeMinorOverlaps(positive.polygons, negative.polygons, 0.3);
        EXPECT_EQ(positive.polygons.size(), 1) << x;
        EXPECT_EQ(negative.polygons.size(), 1) << x;
    }
}

TEST(MergeOverlapping, GivesWhatMergingEveryPairGives)
{
    // The indexed scan must not change a single polygon or the order of the
    // set: sparse and dense sets, crossing rings, repeats and empty rings.
    QRandomGenerator random(11);
    int merges = 0;
    for (int round = 0; round < 24; ++round) {
        Set fast, plain;
        const double extent = round % 3 == 0 ? 60 : 300;
        for (int i = 0; i < 40; ++i) {
            QPolygonF* p = i > 0 && random.bounded(10) == 0 ? new QPolygonF(*fast.polygons.last())
                                                             : randomPolygon(random, extent, 12);
            fast.polygons << p;
            plain.polygons << new QPolygonF(*p);
        }
        mergeOverlapping(fast.polygons);
        mergeEveryPair(plain.polygons);
        expectSameSets(fast.polygons, plain.polygons, round);
        merges += 40 - plain.polygons.size();
    }
    EXPECT_GT(merges, 300); // the sets are dense enough for unions of unions
}

// Merges a copy of `set` with the pool at each thread count and expects
// what merging every pair of another copy gives.
void expectPairMergeAtThreadCounts(const QList<QPolygonF*>& set, const char* what)
{
    Set plain;
    for (const QPolygonF* p : set)
        plain.polygons << new QPolygonF(*p);
    mergeEveryPair(plain.polygons);
    const int poolSize = QThreadPool::globalInstance()->maxThreadCount();
    for (int threads : {1, 2, 8}) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        Set fast;
        for (const QPolygonF* p : set)
            fast.polygons << new QPolygonF(*p);
        mergeOverlapping(fast.polygons);
        SCOPED_TRACE(testing::Message() << what << ", " << threads << " threads");
        expectSameSets(fast.polygons, plain.polygons, threads);
    }
    QThreadPool::globalInstance()->setMaxThreadCount(poolSize);
}

QPolygonF* box(double x0, double y0, double x1, double y1)
{
    return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

TEST(MergeOverlapping, UnionsReachingAroundOtherPolygonsKeepTheSetOrder)
{
    // Two bars crossing at a corner unite into an L whose box holds a pair
    // of squares in its bend, which the bars' own boxes do not meet. The
    // squares come first in the set, so their union is made first.
    Set set;
    set.polygons << box(50, 50, 60, 60) << box(0, 0, 100, 10) << box(55, 55, 65, 65) << box(0, 0, 10, 100)
                 << box(200, 0, 210, 10);
    expectPairMergeAtThreadCounts(set.polygons, "bend");
    mergeOverlapping(set.polygons);
    ASSERT_EQ(set.polygons.size(), 3);
    EXPECT_DOUBLE_EQ(polygonArea(*set.polygons[1]), 175);
    EXPECT_DOUBLE_EQ(polygonArea(*set.polygons[2]), 1900);
}

TEST(MergeOverlapping, ClustersApartGiveWhatMergingEveryPairGivesAtEveryThreadCount)
{
    // Clusters of random rings far apart, each merging in a run of unions of
    // unions, and bars whose unions bend around other clusters; the pieces
    // of all clusters shuffled through the set, so that the clusters'
    // unions interleave.
    QRandomGenerator random(7);
    for (int round = 0; round < 6; ++round) {
        Set set;
        for (int cluster = 0; cluster < 12; ++cluster) {
            const QPointF corner(random.generateDouble() * 1000, random.generateDouble() * 1000);
            const int count = 2 + int(random.bounded(8));
            for (int i = 0; i < count; ++i) {
                QPolygonF* p = randomPolygon(random, 40, 12);
                p->translate(corner);
                set.polygons << p;
            }
            if (cluster % 3 == 0)
                set.polygons << box(corner.x(), corner.y(), corner.x() + 150, corner.y() + 8)
                             << box(corner.x(), corner.y(), corner.x() + 8, corner.y() + 150);
        }
        std::shuffle(set.polygons.begin(), set.polygons.end(), random);
        expectPairMergeAtThreadCounts(set.polygons, ("round " + std::to_string(round)).c_str());
    }
}

// The region of a group of polygons, united one polygon after another in
// the given order.
double groupArea(const QList<QPolygonF*>& set, const std::vector<int>& group)
{
    std::unique_ptr<Geometry> united = polygonRegion(*set[group.front()]);
    for (std::size_t k = 1; k < group.size(); ++k)
        united = regionUnion(*united, *polygonRegion(*set[group[k]]));
    return united->getArea();
}

using Nodes = QSet<QPair<double, double>>;

Nodes nodesOf(const QList<QPolygonF*>& set)
{
    Nodes nodes;
    for (const QPolygonF* p : set)
        for (const QPointF& q : *p)
            nodes.insert({q.x(), q.y()});
    return nodes;
}

// The area of the convex hull of the shape's points that are `nodes`, the
// points of a set's polygons: what the open stage outlines.
double nodeHullArea(const QPolygonF& shape, const Nodes& nodes)
{
    std::vector<geos::geom::Coordinate> points;
    for (const QPointF& q : shape)
        if (nodes.contains({q.x(), q.y()}))
            points.emplace_back(q.x(), q.y());
    const geos::geom::GeometryFactory& factory = floatingFactory();
    return factory.createLineString(std::make_unique<geos::geom::CoordinateArraySequence>(std::move(points)))
        ->convexHull()
        ->getArea();
}

// mergeOverlapping(set, largeGroup) against merging every pair of a copy
// of the set: as many shapes, in the same order; the polygons kept as they
// are and the unions of groups up to `largeGroup` polygons bit for bit; a
// larger group as the region points of its polygons, among them every
// corner of the union that is a point of the set's polygons, whose hull
// has the area of the union's to 1e-9 of it.
void expectMergedShapes(const QList<QPolygonF*>& set, int largeGroup, const std::string& what)
{
    SCOPED_TRACE(what + ", groups of " + std::to_string(largeGroup) + " united pair by pair");
    Set fast, plain;
    for (const QPolygonF* p : set) {
        fast.polygons << new QPolygonF(*p);
        plain.polygons << new QPolygonF(*p);
    }
    mergeOverlapping(fast.polygons, largeGroup);
    mergeEveryPair(plain.polygons);
    const Nodes nodes = nodesOf(set);
    ASSERT_EQ(fast.polygons.size(), plain.polygons.size());
    for (int i = 0; i < fast.polygons.size(); ++i) {
        const QPolygonF& shape = *fast.polygons[i];
        const QPolygonF& united = *plain.polygons[i];
        if (shape == united)
            continue;
        const double area = nodeHullArea(united, nodes);
        EXPECT_NEAR(nodeHullArea(shape, nodes), area, 1e-9 * area) << i;
        // The union's corners are points of the group's polygons' regions.
        for (const QPointF& corner : united)
            if (nodes.contains({corner.x(), corner.y()}))
                EXPECT_TRUE(shape.contains(corner)) << i << " " << corner.x() << " " << corner.y();
    }
}

TEST(MergeOverlapping, LargeGroupsAtOnceLeaveTheShapesInTheirOrder)
{
    using Groups = std::vector<std::vector<int>>;
    const struct Case
    {
        const char* what;
        std::vector<QPolygonF*> set;
        Groups groups; // the polygons of each shape left, in order
    } cases[] = {
        // Each square overlaps the next only: one group, whatever the order.
        {"chain", {square(0, 0, 10), square(8, 0, 10), square(16, 0, 10), square(24, 0, 10)}, {{0, 1, 2, 3}}},
        {"chain out of order", {square(16, 0, 10), square(0, 0, 10), square(24, 0, 10), square(8, 0, 10)},
         {{0, 1, 2, 3}}},
        // A hub overlapping four squares that are apart from each other.
        {"star",
         {square(-8, 0, 10), square(0, 0, 20), square(18, 0, 10), square(5, -8, 10), square(5, 18, 10)},
         {{0, 1, 2, 3, 4}}},
        // Two bars crossing at a corner and a pair of squares in the bend of
        // their L, which the bars' own boxes do not meet.
        {"bend", {box(50, 50, 60, 60), box(0, 0, 100, 10), box(55, 55, 65, 65), box(0, 0, 10, 100)},
         {{0, 2}, {1, 3}}},
        // Two groups interleaved in the set, after a polygon apart from both:
        // the group of the first polygon is united first.
        {"interleaved",
         {square(0, 0, 10), square(100, 0, 10), square(200, 0, 10), square(105, 5, 10), square(5, 5, 10)},
         {{2}, {0, 4}, {1, 3}}},
        // The last union of a group comes after a union whose polygons came
        // later in the set.
        {"later union first",
         {square(0, 0, 10), square(50, 0, 10), square(55, 0, 10), square(20, 0, 10), square(8, 0, 14)},
         {{1, 2}, {0, 3, 4}}},
        // Touching, the same polygon twice and a ring without area stay apart.
        {"apart", {square(0, 0, 10), square(10, 0, 10), square(40, 0, 10), square(40, 0, 10), new QPolygonF},
         {{0}, {1}, {2}, {3}, {4}}},
        // The same polygons are not merged with each other, but both are with
        // a third that overlaps them.
        {"same twice and a third", {square(0, 0, 10), square(0, 0, 10), square(5, 5, 10)}, {{0, 1, 2}}},
    };
    for (const Case& c : cases) {
        Set set;
        for (QPolygonF* p : c.set)
            set.polygons << p;
        for (int largeGroup : {1, std::numeric_limits<int>::max()})
            expectMergedShapes(set.polygons, largeGroup, c.what);

        // Every group at once: a shape left is the polygon kept, or the
        // region points of the group's polygons in set order, and the
        // group's union has the area of the pair-by-pair union in any order.
        Set atOnce, plain;
        for (const QPolygonF* p : set.polygons) {
            atOnce.polygons << new QPolygonF(*p);
            plain.polygons << new QPolygonF(*p);
        }
        mergeOverlapping(atOnce.polygons, 1);
        std::vector<std::unique_ptr<Geometry>> regions;
        mergeEveryPair(plain.polygons, &regions);
        ASSERT_EQ(atOnce.polygons.size(), int(c.groups.size())) << c.what;
        for (std::size_t g = 0; g < c.groups.size(); ++g) {
            const std::vector<int>& group = c.groups[g];
            QPolygonF expected;
            for (int member : group)
                expected += group.size() == 1 ? *set.polygons[member]
                                              : regionPolygon(*polygonRegion(*set.polygons[member]));
            EXPECT_EQ(*atOnce.polygons[int(g)], expected) << c.what << " " << g;
            if (group.size() == 1)
                continue;
            const double area = regions[g]->getArea();
            const std::vector<int> reversed(group.rbegin(), group.rend());
            for (const std::vector<int>* order : {&group, &reversed})
                EXPECT_NEAR(groupArea(set.polygons, *order), area, 1e-9 * area) << c.what << " " << g;
        }
    }
}

// A random ring that encloses an area, or null. The overlay of a union may
// keep or drop what sticks out of a sliver no wider than the rounding of its
// coordinates, whose points then may or may not be corners of the union:
// such rings are left out.
QPolygonF* ringWithArea(QRandomGenerator& random, double extent)
{
    std::unique_ptr<QPolygonF> p(randomPolygon(random, extent, 12));
    const std::unique_ptr<Geometry> region = polygonRegion(*p);
    return region->getArea() > 1e-6 ? p.release() : nullptr;
}

TEST(MergeOverlapping, LargeGroupsAtOnceOnRandomSets)
{
    // Sparse and dense sets of random rings, crossing ones and repeats among
    // them, and clusters far apart whose groups interleave in the set, with
    // groups of every size at once, small ones pair by pair, and none.
    QRandomGenerator random(23);
    for (int round = 0; round < 12; ++round) {
        Set set;
        if (round % 2 == 0) {
            const double extent = round % 4 == 0 ? 60 : 300;
            while (set.polygons.size() < 40)
                if (set.polygons.size() > 0 && random.bounded(10) == 0)
                    set.polygons << new QPolygonF(*set.polygons.last());
                else if (QPolygonF* p = ringWithArea(random, extent))
                    set.polygons << p;
        } else {
            for (int cluster = 0; cluster < 8; ++cluster) {
                const QPointF corner(random.generateDouble() * 1000, random.generateDouble() * 1000);
                for (int count = 2 + int(random.bounded(8)); count > 0;)
                    if (QPolygonF* p = ringWithArea(random, 40)) {
                        p->translate(corner);
                        set.polygons << p;
                        --count;
                    }
            }
            std::shuffle(set.polygons.begin(), set.polygons.end(), random);
        }
        for (int largeGroup : {1, 4, std::numeric_limits<int>::max()})
            expectMergedShapes(set.polygons, largeGroup, "round " + std::to_string(round));
    }
}

TEST(RemoveMinorOverlaps, DropsTheSmallerOfAStronglyOverlappingPair)
{
    struct Case
    {
        const char* what;
        QPolygonF* positive;
        QPolygonF* negative;
        int positiveLeft, negativeLeft;
        double ratio = 0.7;
    } cases[] = {
        // A positive 10 x 10 under a negative 20 x 20: overlap 80 (0.8) and 60 (0.6).
        {"overlap 0.8", square(0, 0, 10), square(2, 0, 20), 0, 1},
        {"overlap 0.6", square(0, 0, 10), square(4, 0, 20), 1, 1},
        {"equal areas", square(0, 0, 10), square(1, 0, 10), 1, 1},
        {"smaller negative", square(0, 0, 20), square(2, 2, 10), 1, 0},
        {"apart", square(0, 0, 10), square(50, 0, 20), 1, 1},
        // Touching is no overlap, even when any overlap would do.
        {"touching, ratio 0", square(0, 0, 10), square(10, 0, 20), 1, 1, 0.0},
    };
    for (const Case& t : cases) {
        Set positive, negative;
        positive.polygons << t.positive;
        negative.polygons << t.negative;
        removeMinorOverlaps(positive.polygons, negative.polygons, t.ratio);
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
        for (int i = 0; i < 40; ++i) {
            QPolygonF* p = random.bounded(3) ? square(random.bounded(150), random.bounded(150),
                                                      5 + random.bounded(30))
                                             : randomPolygon(random, 150, 15);
            (i % 2 ? fastN : fastP).polygons << p;
            (i % 2 ? plainN : plainP).polygons << new QPolygonF(*p);
        }
        removeMinorOverlaps(fastP.polygons, fastN.polygons, 0.5);
        removeEveryPair(plainP.polygons, plainN.polygons, 0.5);
        expectSameSets(fastP.polygons, plainP.polygons, round);
        expectSameSets(fastN.polygons, plainN.polygons, round);
    }
}
