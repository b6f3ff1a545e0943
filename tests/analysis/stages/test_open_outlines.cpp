/*
 * Checks the outlines drawn round open structures, from a single shape up to the stored result. A
 * shape becomes its convex hull, which can then be widened by a distance or smoothed into a
 * spline; the mean of the grid values at its nodes helps to tell positive from negative
 * structures. The final test runs these steps together on a dome and a bowl, with overlapping
 * structures of one sign merged before they are outlined.
 */
#include "analysis/stages/openOutlines.h"
#include "grid/VqGrid.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include "mapFixtures.h"

#include <gtest/gtest.h>

#include <geos/geom/GeometryFactory.h>
#include <geos/geom/PrecisionModel.h>

#include <algorithm>
#include <cmath>

namespace {

class OpenOutlines : public ::testing::Test
{
protected:
    // Declared before the factory because members are initialised in declaration order and the
    // factory is created from this model.
    const geos::geom::PrecisionModel precision{1e10};
    const geos::geom::GeometryFactory::Ptr factory = geos::geom::GeometryFactory::create(&precision);
};

QPolygonF polygon(const Points& points)
{
    QPolygonF p;
    for (const auto& xy : points)
        p << QPointF(xy.first, xy.second);
    return p;
}

// True when every turn of the closed outline goes the same way.
bool isConvex(const VqPline& outline)
{
    // Counts left and right turns. A cross product within 1e-9 of zero adds to neither, so
    // collinear nodes do not spoil convexity, and an outline without turns passes.
    int left = 0, right = 0;
    const int n = outline.getCount() - 1; // the last node repeats the first
    for (int i = 0; i < n; ++i) {
        const VqPlNode& a = outline[i];
        const VqPlNode& b = outline[(i + 1) % n];
        const VqPlNode& c = outline[(i + 2) % n];
        const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        (cross > 0 ? left : right) += std::fabs(cross) > 1e-9;
    }
    return left == 0 || right == 0;
}

} // namespace

TEST_F(OpenOutlines, HullIsConvexClosedAndFlat)
{
    // An L-shaped bend piece: its hull drops the inner corner (10, 10).
    const QPolygonF shape = polygon({{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}});
    // The last two arguments are the smoothing flag and the buffer distance; here neither applies,
    // so the bare hull is returned.
    const VqPline outline = outlineOf(shape, *factory, false, 0);
    ASSERT_GE(outline.getCount(), 4);
    EXPECT_EQ(outline.getHeadPt().x, outline.getTailPt().x);
    EXPECT_EQ(outline.getHeadPt().y, outline.getTailPt().y);
    EXPECT_TRUE(isConvex(outline));
    Points corners = pointsOf(outline);
    // The closing node goes first, or its corner would appear twice. Sorting then makes the
    // comparison independent of the hull's start node and direction.
    corners.pop_back();
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(corners, (Points{{0, 0}, {0, 30}, {10, 30}, {30, 0}, {30, 10}}));
    for (int i = 0; i < outline.getCount(); ++i)
        EXPECT_EQ(outline[i].z, 0);
}

TEST_F(OpenOutlines, BufferKeepsDistanceFromTheHull)
{
    // The node (50, 50) dents the left side, but the hull is the full square, so distances are
    // measured from 0 to 100 on both axes.
    const QPolygonF shape = polygon({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {50, 50}});
    const VqPline outline = outlineOf(shape, *factory, false, 10);
    ASSERT_GT(outline.getCount(), 8);
    int rounded = 0;
    for (int i = 0; i < outline.getCount(); ++i) {
        const double x = outline[i].x, y = outline[i].y;
        // Each offset is how far the node lies beyond the square on that axis, or 0 alongside it.
        // A node at (-6, -8) gives 6 and 8, so a distance of 10; a mitred corner at (-10, -10)
        // would give 14.14 and fail.
        const double dx = std::max({0.0, -x, x - 100}), dy = std::max({0.0, -y, y - 100});
        EXPECT_NEAR(std::hypot(dx, dy), 10, 1e-6) << x << " " << y;
        EXPECT_EQ(outline[i].z, 0);
        // Only nodes beyond the square on both axes count, which are those inside a corner arc.
        rounded += dx > 1e-6 && dy > 1e-6;
    }
    EXPECT_GE(rounded, 4); // corners are arcs, not mitres
}

TEST_F(OpenOutlines, SmoothedOutlineIsAClosedSpline)
{
    const QPolygonF shape = polygon({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    const VqPline outline = outlineOf(shape, *factory, true, 0);
    // Hull of 5 nodes (closed), 2 nodes per span: 4 spans of 3 points and the closing one.
    ASSERT_EQ(outline.getCount(), 13);
    EXPECT_EQ(pointsOf(outline).front(), pointsOf(outline).back());
    // The limits are strict: the spline rounds the corners off from within and does not pass
    // through the hull's nodes at x = 0 or x = 100.
    for (int i = 0; i < outline.getCount(); ++i) {
        EXPECT_GT(outline[i].x, 0);
        EXPECT_LT(outline[i].x, 100);
    }
}

TEST_F(OpenOutlines, DegenerateShapesHaveNoOutline)
{
    // The hull of collinear points is a line without area, and a buffer distance of 10 does not
    // turn it into an outline.
    EXPECT_TRUE(outlineOf(polygon({{0, 0}, {10, 10}, {20, 20}, {5, 5}}), *factory, false, 10).isEmpty());
    EXPECT_TRUE(outlineOf(polygon({{0, 0}, {10, 10}}), *factory, true, 10).isEmpty());
    EXPECT_TRUE(outlineOf(polygon({{3, 3}}), *factory, false, 10).isEmpty());
    EXPECT_TRUE(outlineOf(QPolygonF(), *factory, false, 0).isEmpty());
}

TEST(OutlineMean, CountsOnlyUsableValuesAtTheNodes)
{
    VqGrid grid;
    // The surface equals x, so the expected mean is simply the mean of the nodes' x: (10 + 30 +
    // 20) / 3 = 20.
    setSurface(grid, 0, 0, 10, 11, 11, [](double x, double) { return x; });
    std::unique_ptr<VqPline> inside(makePline({{10, 10}, {30, 10}, {20, 40}}));
    EXPECT_DOUBLE_EQ(outlineMean(*inside, grid), 20);
    // Far outside the grid: null values only.
    std::unique_ptr<VqPline> outside(makePline({{1000, 0}, {2000, 0}}));
    // With no usable value there is nothing to divide by, and the mean is given as 0.
    EXPECT_EQ(outlineMean(*outside, grid), 0);
    std::unique_ptr<VqPline> partly(makePline({{10, 10}, {5000, 10}, {50, 10}}));
    // The node at x = 5000 is left out of both the sum and the count: (10 + 50) / 2 = 30.
    EXPECT_DOUBLE_EQ(outlineMean(*partly, grid), 30);
}

TEST(OutlineOpenStructures, ClassifiesMergesOutlinesAndStores)
{
    // A dome: values along a ring are below the mean inside it (negative for
    // a positive value); a bowl gives the opposite.
    VqGrid grid;
    // At the diamond's nodes the dome is 100 - 10000 / 10000 = 99 against 100 at its centre; round
    // the bowl it is 51 against 50.
    setSurface(grid, -500, -500, 10, 201, 101, [](double x, double y) {
        const double cx = x < 500 ? 0 : 1000;
        const double r2 = (x - cx) * (x - cx) + y * y;
        return x < 500 ? 100 - r2 / 10000 : 50 + r2 / 10000;
    });
    VqPlineList structures;
    structures.addPline(makePline({{-100, 0}, {0, -100}, {100, 0}, {0, 100}}));
    structures.addPline(makePline({{-50, -50}, {150, -50}, {150, 50}, {-50, 50}}));
    structures.addPline(makePline({{900, 0}, {1000, -100}, {1100, 0}, {1000, 100}}));
    VqPlineList positive, negative;
    outlineOpenStructures(structures, grid, false, 0, 0.7, positive, negative);

    ASSERT_EQ(negative.getCount(), 1); // the two dome structures, merged
    ASSERT_EQ(positive.getCount(), 1);
    const VqPline& dome = *negative.getPline(0);
    EXPECT_EQ(std::string(dome.getName()), "");
    // Left of x = 0 the hull is a triangle of 100 * 200 / 2 = 10000; from 0 to 150 its height
    // falls from 200 to 100, adding 150 * 150 = 22500.
    EXPECT_NEAR(dome.area, 32500, 1e-6); // hull of the diamond and the rectangle
    const VqRect box = VqPline(dome).calculateBox();
    // The left edge comes from the diamond and the right edge from the rectangle, so only a merged
    // outline has both.
    EXPECT_DOUBLE_EQ(box.xMin, -100);
    EXPECT_DOUBLE_EQ(box.xMax, 150);
    EXPECT_DOUBLE_EQ(box.yMin, -100);
    EXPECT_DOUBLE_EQ(box.yMax, 100);
    EXPECT_NEAR(positive.getPline(0)->area, 20000, 1e-6);
}
