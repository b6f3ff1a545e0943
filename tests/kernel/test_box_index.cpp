/*
 * Checks a box index against brute force: random boxes, some marked absent, are indexed once, then
 * each random query must return the same indices as calling boxesOverlap on every present box.
 */
#include "kernel/BoxIndex.h"
#include "kernel/lineTests.h"
#include "geometry/VqRect.h"
#include "shapeFixtures.h"

#include <gtest/gtest.h>

#include <QVector>

#include <cmath>
#include <limits>
#include <random>

TEST(BoxIndex, FindsWhatTestingEveryBoxFinds)
{
    // The fixed seed repeats the same boxes and queries on each run, so a failing q can be
    // reproduced.
    std::mt19937 random(7);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Edges near whole numbers, crossed edges, NaN, beyond the 32-bit range.
    auto randomBox = [&] {
        // Overlap compares truncated coordinates, so edges straddle whole numbers: 12 - 0.3
        // truncates to 11, 12 + 0.3 to 12.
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
        // found is not cleared between queries, so the call must replace its contents; the
        // comparison also demands ascending indices without duplicates.
        index.overlapping(box, found);
        EXPECT_EQ(found, expected) << q;
    }
}
