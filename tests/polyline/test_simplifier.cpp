#include "polyline/VqDPlineRedundant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {
using Points = std::vector<std::pair<double, double>>;

// Runs the simplifier over the points and returns the kept indices.
std::vector<int> keep(const Points& pts, double tol)
{
    std::vector<double> xs, ys;
    for (const auto& p : pts) {
        xs.push_back(p.first);
        ys.push_back(p.second);
    }
    const int n = int(pts.size());
    std::vector<int> marks(std::max(n, 2), -7);
    VqDPlineRedundant dp(xs.data(), ys.data(), n, marks.data());
    dp.execute(tol);
    EXPECT_EQ(dp.tolerance, tol);
    return std::vector<int>(marks.begin(), marks.begin() + dp.getMarkNum());
}

Points line(int n)
{
    Points pts;
    for (int i = 0; i < n; ++i)
        pts.emplace_back(i, 0.0);
    return pts;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

TEST(Simplifier, ConstructionStoresTheCallersArrays)
{
    VqDPlineRedundant none;
    EXPECT_EQ(none.markNum, 0);
    EXPECT_EQ(none.marks, nullptr);
    EXPECT_EQ(none.tolerance, 0.0);
    EXPECT_EQ(none.pointNum, 0);
    EXPECT_EQ(none.xAry, nullptr);
    EXPECT_EQ(none.yAry, nullptr);
    EXPECT_EQ(none.zAry, nullptr);
    EXPECT_EQ(none.wAry, nullptr);

    double x[3] = {}, y[3] = {}, z[3] = {}, w[3] = {};
    int m[3] = {};
    VqDPlineRedundant four(x, y, 3, m);
    EXPECT_EQ(four.xAry, x);
    EXPECT_EQ(four.yAry, y);
    EXPECT_EQ(four.zAry, nullptr);
    EXPECT_EQ(four.wAry, nullptr);
    EXPECT_EQ(four.marks, m);
    EXPECT_EQ(four.pointNum, 3);

    VqDPlineRedundant six(x, y, z, w, 3, m);
    EXPECT_EQ(six.zAry, z);
    EXPECT_EQ(six.wAry, w);
    EXPECT_EQ(six.markNum, 0);
    EXPECT_EQ(six.tolerance, 0.0);

    six.execute(0.5);
    VqDPlineRedundant copy;
    VqDPlineRedundant& same = (copy = six);
    EXPECT_EQ(&same, &copy);
    EXPECT_EQ(copy.markNum, six.markNum);
    EXPECT_EQ(copy.marks, m);
    EXPECT_EQ(copy.tolerance, 0.5);
    EXPECT_EQ(copy.pointNum, 3);
    EXPECT_EQ(copy.xAry, x);
    EXPECT_EQ(copy.yAry, y);
    EXPECT_EQ(copy.zAry, z);
    EXPECT_EQ(copy.wAry, w);
}

TEST(Simplifier, KeepsTheEndsOfShortInputs)
{
    EXPECT_EQ(keep(line(2), 1.0), (std::vector<int>{0, 1}));
    EXPECT_EQ(keep(line(1), 1.0), (std::vector<int>{0, 0}));
    EXPECT_TRUE(keep({}, 1.0).empty());
}

TEST(Simplifier, ToleranceDecidesWhichPointsStay)
{
    struct Case {
        const char* what;
        Points pts;
        double tol;
        std::vector<int> marks;
    };
    const std::vector<Case> cases = {
        {"collinear points go", line(10), 0.01, {0, 9}},
        {"tolerance 0 keeps collinear points", line(5), 0.0, {0, 1, 2, 3, 4}},
        {"negative tolerance keeps every point", line(4), -1.0, {0, 1, 2, 3}},
        {"a distance equal to the tolerance stays", {{0, 0}, {1, 1}, {2, 0}}, 1.0, {0, 1, 2}},
        {"a distance below the tolerance goes", {{0, 0}, {1, 1}, {2, 0}}, 1.0001, {0, 2}},
        // Of (1, 1) and (2, 1), equally far from the chord, the first splits;
        // the second then lies 0.447 from its new chord and goes.
        {"the first of equal distances splits", {{0, 0}, {1, 1}, {2, 1}, {3, 0}}, 0.5, {0, 1, 3}},
        // Splits found right first, then left: the marks come back sorted.
        {"marks are sorted", {{0, 0}, {1, 3}, {2, 0}, {3, 0}, {4, 0}, {5, 10}, {6, 0}, {7, 0}, {8, 0}, {9, 0}},
         0.5, {0, 1, 2, 4, 5, 6, 9}},
        {"a vertical line measures in x only", {{0, 0}, {0, 5}, {0, 10}}, 1e-9, {0, 2}},
        // The closed chord is vertical: x-distances 1 and 3 both stay below
        // 3.5, although (1, 5) lies 5.1 from the start.
        {"a degenerate closing chord counts as vertical", {{0, 0}, {1, 5}, {3, 0.1}, {0, 0}}, 3.5, {0, 3}},
        {"the point farthest in x splits a closed input", {{0, 0}, {1, 5}, {3, 0.1}, {0, 0}}, 2.0, {0, 1, 2, 3}},
        // A NaN distance never wins: (2, 5) splits, and left of it only the
        // NaN point remains, which then goes.
        {"a NaN distance never wins", {{0, 0}, {1, kNaN}, {2, 5}, {3, 0}}, 1.0, {0, 2, 3}},
        // A chord whose end has no x is not vertical: its slope is NaN, so is
        // every distance, and nothing between the ends stays.
        {"a chord with a NaN end keeps only the ends", {{0, 0}, {1, 5}, {2, 0}, {kNaN, 0}}, 1.0, {0, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keep(c.pts, c.tol), c.marks) << c.what;
}

TEST(Simplifier, PerpendicularDistanceOfASlopedChord)
{
    // Chord y = x from (0, 0) to (4, 4); (1, 3) lies sqrt(2) from it.
    const Points pts = {{0, 0}, {1, 3}, {4, 4}};
    EXPECT_EQ(keep(pts, std::sqrt(2.0) - 1e-9), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(keep(pts, std::sqrt(2.0) + 1e-9), (std::vector<int>{0, 2}));
}
