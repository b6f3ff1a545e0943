#include "kernel/BoxIndex.h"
#include "analysis/stages/nestedClosures.h"
#include "geometry/VqPoint.h"
#include "geometry/VqRect.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include "mapFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

VqRect makeBox(double xMin, double yMin, double xMax, double yMax)
{
    VqRect r;
    r.xMin = xMin;
    r.yMin = yMin;
    r.xMax = xMax;
    r.yMax = yMax;
    return r;
}

// Nested closure removal as one pass per closure over every later one: the
// reference the indexed removal must match.
void removeNestedAllPairs(VqPlineList& list)
{
    for (int i = 0; i < list.getCount(); ++i) {
        VqPline* outer = list.getPline(i);
        if (!outer)
            continue;
        const VqRect outerBox = outer->calculateBox();
        for (int j = i + 1; j < list.getCount();) {
            VqPline* inner = list.getPline(j);
            if (inner && boxesOverlap(outerBox, inner->calculateBox()) && hasNodeInside(*outer, *inner)) {
                list.removePline(inner);
                delete inner;
            } else {
                ++j;
            }
        }
    }
}

// Random rings: squares, diamonds and octagons of many sizes, crowded so
// that they nest, overlap, touch and share nodes; a few empty slots.
VqPlineList randomRings(unsigned seed, int count)
{
    std::mt19937 random(seed);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    VqPlineList list;
    for (int i = 0; i < count; ++i) {
        if (uniform(0, 1) < 0.03) {
            list.addPline(nullptr);
            continue;
        }
        // Centres and radii on a coarse lattice now and then, so rings coincide.
        const bool lattice = uniform(0, 1) < 0.3;
        const double cx = lattice ? std::round(uniform(0, 10)) * 50 : uniform(0, 500);
        const double cy = lattice ? std::round(uniform(0, 10)) * 50 : uniform(0, 500);
        const double r = lattice ? std::round(uniform(1, 4)) * 25 : uniform(0.3, 150);
        const int corners = i % 3 == 2 ? 8 : 4;
        const double turn = i % 3 == 1 ? 0.7853981633974483 : 0.0;
        Points points;
        for (int k = 0; k <= corners; ++k) {
            const double a = turn + 6.283185307179586 * (k % corners) / corners;
            points.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
        }
        list.addPline(makePline(points));
    }
    return list;
}

std::vector<Points> ringsOf(const VqPlineList& list)
{
    std::vector<Points> rings;
    for (const VqPline* p : list.plines)
        rings.push_back(p ? pointsOf(*p) : Points{{-1, -1}});
    return rings;
}

} // namespace

TEST(BoxIndex, FindsWhatTestingEveryBoxFinds)
{
    std::mt19937 random(7);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Edges near whole numbers, crossed edges, NaN, beyond the 32-bit range.
    auto randomBox = [&] {
        const double x = std::round(uniform(-60, 60)) + uniform(-0.6, 0.6);
        const double y = std::round(uniform(-60, 60)) + uniform(-0.6, 0.6);
        const double w = uniform(0, 1) < 0.1 ? uniform(-3, 0) : uniform(0, 20);
        const double h = uniform(0, 1) < 0.1 ? uniform(-3, 0) : uniform(0, 20);
        const double odd = uniform(0, 1);
        if (odd < 0.02)
            return makeBox(nan, y, x + w, y + h);
        if (odd < 0.04)
            return makeBox(x, y, 1e12, y + h);
        if (odd < 0.05)
            return VqRect();
        return makeBox(x, y, x + w, y + h);
    };
    QVector<VqRect> boxes;
    QVector<bool> present;
    for (int i = 0; i < 600; ++i) {
        boxes.append(randomBox());
        present.append(uniform(0, 1) > 0.05);
    }
    vq::detail::BoxIndex index(boxes, present);
    QVector<int> found;
    for (int q = 0; q < 300; ++q) {
        const VqRect box = randomBox();
        QVector<int> expected;
        for (int i = 0; i < boxes.size(); ++i)
            if (present[i] && boxesOverlap(box, boxes[i]))
                expected.append(i);
        index.overlapping(box, found);
        EXPECT_EQ(found, expected) << q;
    }
}

TEST(RemoveNestedClosures, MatchesTheAllPairsPassOnRandomRings)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        VqPlineList expected = randomRings(seed, 250);
        removeNestedAllPairs(expected);
        VqPlineList indexed = randomRings(seed, 250);
        removeNestedClosures(indexed);
        ASSERT_GT(expected.getCount(), 20) << seed;
        ASSERT_LT(expected.getCount(), 200) << seed;
        EXPECT_EQ(ringsOf(indexed), ringsOf(expected)) << seed;
    }
}

TEST(BoxesOverlap, ComparesTruncatedCoordinates)
{
    struct Case {
        VqRect a, b;
        bool overlap;
    } cases[] = {
        // True edges 9.9 and 10.2 apart in x: truncated to 9 and 10, apart.
        {makeBox(0, 0, 9.9, 5), makeBox(10.2, 0, 20, 5), false},
        // Edges 10.2 and 10.7 both truncate to 10: touching counts.
        {makeBox(0, 0, 10.7, 5), makeBox(10.2, 0, 20, 5), true},
        {makeBox(0, 0, 10.2, 5), makeBox(10.7, 0, 20, 5), true},
        // -0.5 truncates toward zero, to 0, and so touches a box starting at 0.
        {makeBox(-5, -5, -0.5, 5), makeBox(0, 0, 5, 5), true},
        {makeBox(-5, -5, -1.5, 5), makeBox(0, 0, 5, 5), false},
        // Apart in y only, in either order.
        {makeBox(0, 0, 5, 5), makeBox(0, 6, 5, 9), false},
        {makeBox(0, 6, 5, 9), makeBox(0, 0, 5, 5), false},
        // One inside the other.
        {makeBox(0, 0, 100, 100), makeBox(40, 40, 60, 60), true},
        // Beyond the 32-bit range and NaN truncate to INT_MIN, the machine's answer.
        {makeBox(3e9, 0, 4e9, 5), makeBox(0, 0, 5, 5), false},
        {makeBox(-3e9, 0, 3e9, 5), makeBox(0, 0, 5, 5), false},
        {makeBox(-3e9, 0, 5, 5), makeBox(0, 0, 5, 5), true},
        {makeBox(std::nan(""), 0, 5, 5), makeBox(0, 0, 5, 5), true},
        {makeBox(0, 0, std::nan(""), 5), makeBox(0, 0, 5, 5), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boxesOverlap(c.a, c.b), c.overlap)
            << c.a.xMin << "," << c.a.yMin << "-" << c.a.xMax << "," << c.a.yMax << " vs " << c.b.xMin
            << "," << c.b.yMin << "-" << c.b.xMax << "," << c.b.yMax;
}

TEST(IsOnPline, NodeWindowAndSegmentDetour)
{
    const VqPline* line = makePline({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    struct Case {
        double x, y;
        bool on;
    } cases[] = {
        {0.009, -0.009, true},  // inside the node window of node 0
        {5, 0, true},           // on a segment
        {5, 0.005, true},       // detour about 5e-6
        {5, 0.5, false},        // detour about 0.1
        {-0.01, 0, false},      // exactly 0.01 before node 0 in x, detour 0.02
        {-0.009, 0, true},      // within the node window
        {0, 5, false},          // on the closing edge, which is not part of the line
        {5, 10, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isOnPline(VqPoint(c.x, c.y), *line), c.on) << c.x << "," << c.y;
    EXPECT_FALSE(isOnPline(VqPoint(0, 0), VqPline()));
    delete line;
}

TEST(HasNodeInside, BoundaryNodesNeverCount)
{
    VqPlineList keep;
    VqPline* outer = makeSquare(0, 0, 100, "outer");
    keep.addPline(outer);
    // Every node on the boundary of outer, some of them where contains says inside.
    VqPline* onBoundary = makePline({{0, 50}, {50, 0}, {100, 50}, {50, 100}});
    keep.addPline(onBoundary);
    EXPECT_FALSE(hasNodeInside(*outer, *onBoundary));

    VqPline* oneInside = makePline({{200, 200}, {50, 50}, {300, 300}});
    keep.addPline(oneInside);
    EXPECT_TRUE(hasNodeInside(*outer, *oneInside));

    VqPline* outside = makePline({{200, 200}, {300, 300}});
    keep.addPline(outside);
    EXPECT_FALSE(hasNodeInside(*outer, *outside));
}

TEST(RemoveNestedClosures, KeepsTheOutermostOfEachNest)
{
    VqPlineList list;
    list.addPline(makeSquare(0, 0, 100, "outer"));
    list.addPline(makeSquare(1000, 0, 100, "apart"));
    list.addPline(makeSquare(10, 10, 50, "inside"));
    list.addPline(makeSquare(0, 0, 100, "same"));        // every node on outer: kept
    list.addPline(makeSquare(1090, 10, 40, "partly"));   // one node inside "apart"
    list.addPline(makeSquare(-50, -50, 10, "cornered"));
    removeNestedClosures(list);
    EXPECT_EQ(namesOf(list), QStringList({"outer", "apart", "same", "cornered"}));
}

TEST(RemoveNestedClosures, SurroundingLaterClosureStays)
{
    VqPlineList list;
    list.addPline(makeSquare(40, 40, 20, "small"));
    list.addPline(makeSquare(0, 0, 100, "around"));
    removeNestedClosures(list);
    EXPECT_EQ(namesOf(list), QStringList({"small", "around"}));
}

TEST(RemoveNestedClosures, RemovedClosureRemovesNothingLater)
{
    // A node of the second lies inside the first, a node of the third inside
    // the second, none of the third inside the first.
    VqPlineList list;
    list.addPline(makeSquare(0, 0, 100, "first"));
    list.addPline(makeSquare(90, 10, 100, "second"));
    list.addPline(makeSquare(180, 20, 100, "third"));
    removeNestedClosures(list);
    EXPECT_EQ(namesOf(list), QStringList({"first", "third"}));
}

TEST(RemoveNestedClosures, ShortListsAndEmptySlots)
{
    VqPlineList one;
    one.addPline(makeSquare(0, 0, 10, "only"));
    removeNestedClosures(one);
    EXPECT_EQ(namesOf(one), QStringList({"only"}));

    VqPlineList withNull;
    withNull.addPline(makeSquare(0, 0, 100, "outer"));
    withNull.addPline(nullptr);
    withNull.addPline(makeSquare(10, 10, 10, "inner"));
    removeNestedClosures(withNull);
    ASSERT_EQ(withNull.getCount(), 2);
    EXPECT_EQ(withNull.getPline(1), nullptr);
}
