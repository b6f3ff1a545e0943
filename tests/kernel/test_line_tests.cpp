#include "kernel/lineTests.h"
#include "geometry/VqPoint.h"
#include "geometry/VqRect.h"
#include "polyline/VqPline.h"

#include "polylineFixtures.h"
#include "shapeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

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
