#include "analysis/stages/nestedClosures.h"
#include "geometry/VqRect.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include "mapFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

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
