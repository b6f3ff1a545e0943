/*
 * Checks two ways of averaging the grid nodes that lie inside a polyline, gridMeanInside and
 * gridMeanInsideNodeByNode, which also report the lowest and highest value counted. Small cases
 * have answers worked out by hand; larger ones use generated grids and rings and ask that both
 * forms agree exactly. The last test compares the sweep with the polyline's own contains() rule,
 * node by node over the whole grid. Pseudo-random numbers come from fixed seeds, so a failure
 * repeats on the next run.
 */
#include "grid/VqGrid.h"
#include "grid/gridStatistics.h"
#include "polyline/VqPline.h"

#include "mapFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Form = double (*)(VqPline&, const VqGrid&, double*, double*);

// Pairs a form with the label printed on failure, so one loop can run the same cases through both.
struct NamedForm
{
    const char* name;
    Form run;
};

const NamedForm kForms[] = {{"crossing sweep", &gridMeanInside},
                            {"node by node", &gridMeanInsideNodeByNode}};

struct Stats
{
    double mean, lowest, highest;
};

// The polyline is taken by value because a form gets it by non-const reference and fills in its
// box. Callers can thus pass const polylines, and a box filled by one call is not carried into the
// next.
Stats measure(Form form, VqPline polyline, const VqGrid& grid)
{
    Stats s{0, 99, 99}; // sentinels: every call must write both bounds
    s.mean = form(polyline, grid, &s.lowest, &s.highest);
    return s;
}

void setGrid(VqGrid& grid, double x0, double y0, int columns, int rows, double dx, double dy)
{
    // The range ends one full step past the last node: 6 columns from 0 at step 1 give xMax = 6,
    // while the last node is at 5. A negative dx puts xMax below xMin.
    const double range[4] = {x0, x0 + columns * dx, y0, y0 + rows * dy};
    const int size[2] = {columns, rows};
    const double step[2] = {dx, dy};
    const double zRange[2] = {0, 0};
    grid.setInfo(range, size, step, zRange);
}

} // namespace

TEST(GridStatistics, SquareOverTheSampleGrid)
{
    VqGrid grid;
    fillSampleGrid(grid);
    struct Case
    {
        const char* name;
        VqPline polyline;
        Stats expected;
    };
    // The inner square takes in 11, 12, 21 and 22, sum 66 and mean 16.5. The square on the nodes
    // takes in 0, 1, 10 and 11, mean 5.5, and the full grid sums to 99 over 9 nodes. Where nothing
    // is counted, the mean and both bounds are 0.
    const Case cases[] = {
        {"inner square", plineOf({{0.5, 0.5}, {2.5, 0.5}, {2.5, 2.5}, {0.5, 2.5}}), {16.5, 11, 22}},
        {"clockwise", plineOf({{0.5, 0.5}, {0.5, 2.5}, {2.5, 2.5}, {2.5, 0.5}}), {16.5, 11, 22}},
        // Nodes on the low sides count, those on the high sides do not.
        {"on the nodes", plineOf({{0, 0}, {2, 0}, {2, 2}, {0, 2}}), {5.5, 0, 11}},
        {"beyond the grid", plineOf({{-5, -5}, {9, -5}, {9, 9}, {-5, 9}}), {11, 0, 22}},
        {"between nodes", plineOf({{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}}), {0, 0, 0}},
        {"far away", plineOf({{50, 50}, {51, 50}, {51, 51}}), {0, 0, 0}},
        {"no nodes", VqPline(), {0, 0, 0}},
        {"one node on a grid node", plineOf({{1, 1}}), {0, 0, 0}},
    };
    for (const NamedForm& form : kForms) {
        for (const Case& t : cases) {
            const Stats s = measure(form.run, t.polyline, grid);
            EXPECT_EQ(s.mean, t.expected.mean) << form.name << ": " << t.name;
            EXPECT_EQ(s.lowest, t.expected.lowest) << form.name << ": " << t.name;
            EXPECT_EQ(s.highest, t.expected.highest) << form.name << ": " << t.name;
        }
    }
}

TEST(GridStatistics, BlankNodesAreLeftOut)
{
    VqGrid grid;
    fillSampleGrid(grid);
    // A value counts only if its magnitude is below 1e8. Three of the four nodes inside the square
    // are blank: the null value, 1e9, and -1e8, which sits on the bound itself. Floats just below
    // 1e8 are 8 apart, hence 99999992.
    grid.values[1 + 3 * 1] = VqGrid::nullValue;
    grid.values[2 + 3 * 1] = 1e9f;
    grid.values[1 + 3 * 2] = -100000000.0f;
    grid.values[2 + 3 * 2] = 99999992.0f; // the float nearest below the bound is a value
    const VqPline square = plineOf({{0.5, 0.5}, {2.5, 0.5}, {2.5, 2.5}, {0.5, 2.5}});
    for (const NamedForm& form : kForms) {
        const Stats s = measure(form.run, square, grid);
        EXPECT_EQ(s.mean, 99999992.0) << form.name;
        EXPECT_EQ(s.lowest, 99999992.0) << form.name;
        EXPECT_EQ(s.highest, 99999992.0) << form.name;
    }

    grid.values[2 + 3 * 2] = -1e30f; // every node inside blank: nothing counted
    for (const NamedForm& form : kForms) {
        const Stats s = measure(form.run, square, grid);
        EXPECT_EQ(s.mean, 0.0) << form.name;
        EXPECT_EQ(s.lowest, 0.0) << form.name;
        EXPECT_EQ(s.highest, 0.0) << form.name;
    }
}

TEST(GridStatistics, NoStorageCountsNothingAndBoxIsFilled)
{
    VqGrid grid;
    fillSampleGrid(grid);
    grid.releaseValues();
    for (const NamedForm& form : kForms) {
        // Made anew for each form, since the first run fills the box and the check for a null box
        // would then fail for the second.
        VqPline square = plineOf({{0.5, 0.5}, {2.5, 0.5}, {2.5, 2.5}, {0.5, 2.5}});
        ASSERT_TRUE(square.getBox().isNull());
        // Non-zero at the start, so the zeros checked below must have been written by the form.
        double lowest = 5, highest = 5;
        EXPECT_EQ(form.run(square, grid, &lowest, &highest), 0.0) << form.name;
        EXPECT_EQ(lowest, 0.0) << form.name;
        EXPECT_EQ(highest, 0.0) << form.name;
        const VqRect box = square.getBox();
        EXPECT_EQ(box.xMin, 0.5) << form.name;
        EXPECT_EQ(box.xMax, 2.5) << form.name;
        EXPECT_EQ(box.yMin, 0.5) << form.name;
        EXPECT_EQ(box.yMax, 2.5) << form.name;
    }

    fillSampleGrid(grid); // the bounds are optional
    VqPline square = plineOf({{0.5, 0.5}, {2.5, 0.5}, {2.5, 2.5}, {0.5, 2.5}});
    EXPECT_EQ(gridMeanInside(square, grid, nullptr, nullptr), 16.5);
}

// A grid of no columns and 2^31 - 1 rows holds no node: nothing to visit,
// whatever the rows the polyline's box spans.
TEST(GridStatistics, GridWithoutColumnsCountsNothing)
{
    VqGrid grid;
    // The product of the counts is 0, so setInfo accepts this size despite the huge number of
    // rows.
    setGrid(grid, 0, 0, 0, std::numeric_limits<int32_t>::max(), 1, 1);
    for (const NamedForm& form : kForms) {
        // The top at 3e9 lies above the last row and does not fit an int32, so a row index taken
        // from it has to be limited before it becomes an int.
        VqPline tall = plineOf({{-5, -5}, {5, -5}, {5, 3e9}, {-5, 3e9}});
        const Stats s = measure(form.run, tall, grid);
        EXPECT_EQ(s.mean, 0.0) << form.name;
        EXPECT_EQ(s.lowest, 0.0) << form.name;
        EXPECT_EQ(s.highest, 0.0) << form.name;
    }
}

namespace {

// Deterministic source of coordinates and values, the same on every library.
class Dice
{
public:
    explicit Dice(uint32_t seed) : engine(seed) {}
    // The standard fixes the output of mt19937 but not that of the library's distributions, so raw
    // engine words are used. Dividing by 2^32 gives a number from 0 up to, but not including, 1.
    double unit() { return engine() / 4294967296.0; }
    // n must be positive, as 0 would divide by zero. For n = 20 the result runs from 0 to 19.
    int below(int n) { return int(engine() % uint32_t(n)); }

private:
    std::mt19937 engine;
};

// A grid whose node positions do not round evenly, with values of mixed
// magnitude (so a sum in another order would differ) and some blanks.
void fillAwkward(VqGrid& grid, Dice& dice, double x0, double y0, int columns, int rows, double dx,
                 double dy)
{
    // Has to come first: nodeCount() and values describe the new storage only after setInfo.
    setGrid(grid, x0, y0, columns, rows, dx, dy);
    for (int k = 0; k < grid.nodeCount(); ++k) {
        // Of 20 kinds, 0 is the null value, 1 is blank by its magnitude, 2 to 4 go up to 3e7, 5 to
        // 7 stay below about 1e-3, and the other 12 keep the default between -300 and 700.
        const int kind = dice.below(20);
        float v = float((dice.unit() - 0.3) * 1000.0);
        if (kind == 0)
            v = VqGrid::nullValue;
        else if (kind == 1)
            v = -2e8f;
        else if (kind < 5)
            v = float(dice.unit() * 3e7);
        else if (kind < 8)
            v = float(dice.unit() * 1e-3);
        grid.values[k] = v;
    }
}

// Coordinates on the grid's rows and columns, half-way between, or anywhere.
double gridX(const VqGrid& g, Dice& dice)
{
    // Runs from -3 to columnCount() + 2, so up to three columns beyond either side of the grid.
    const int c = dice.below(g.columnCount() + 6) - 3;
    switch (dice.below(3)) {
    case 0:
        return g.nodeX(c);
    case 1:
        return g.nodeX(c) + 0.5 * g.dx;
    default:
        // The factor runs from -0.1 to 1.1, a tenth of the range beyond each end.
        return g.xMin + (dice.unit() * 1.2 - 0.1) * (g.xMax - g.xMin);
    }
}

// The same draw as gridX, along y. A coordinate taken straight from nodeY lies exactly on a row,
// where it matters that nodes on low sides count and those on high sides do not.
double gridY(const VqGrid& g, Dice& dice)
{
    const int r = dice.below(g.rowCount() + 6) - 3;
    switch (dice.below(3)) {
    case 0:
        return g.nodeY(r);
    case 1:
        return g.nodeY(r) + 0.5 * g.dy;
    default:
        return g.yMin + (dice.unit() * 1.2 - 0.1) * (g.yMax - g.yMin);
    }
}

// Self-crossing ring of random nodes, many of them on grid rows, with
// repeated y (horizontal edges) and repeated nodes.
VqPline randomRing(const VqGrid& g, Dice& dice, int n)
{
    VqPline p;
    // x is drawn before y, as the initialisers of one declaration run in order. Drawing both
    // inside one function call would leave the order to the compiler and change the rings between
    // builds.
    double x = gridX(g, dice), y = gridY(g, dice);
    for (int i = 0; i < n; ++i) {
        // Outcomes 3 and 4 both reach the default, so two nodes in five on average are drawn
        // afresh in x and y.
        switch (dice.below(5)) {
        case 0:
            x = gridX(g, dice); // horizontal edge
            break;
        case 1:
            y = gridY(g, dice); // vertical edge
            break;
        case 2:
            break; // repeated node
        default:
            x = gridX(g, dice);
            y = gridY(g, dice);
        }
        p.addTailPt(x, y, 0.0);
    }
    return p;
}

// Star-shaped simple ring around a centre, radii at random: a contour-like outline.
VqPline randomStar(const VqGrid& g, Dice& dice, int n)
{
    const double cx = g.xMin + dice.unit() * (g.xMax - g.xMin);
    const double cy = g.yMin + dice.unit() * (g.yMax - g.yMin);
    // When x falls, xMax is below xMin and reach is negative, which only mirrors the star through
    // its centre.
    const double reach = 0.5 * (g.xMax - g.xMin);
    VqPline p;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::acos(-1.0) * i / n;
        // Between 0.2 and 1 times reach, so a node does not fall on the centre. With n of 3 or
        // more the angles advance by less than half a turn, and the outline does not cross itself.
        const double radius = reach * (0.2 + 0.8 * dice.unit());
        p.addTailPt(cx + radius * std::cos(a), cy + radius * std::sin(a), 0.0);
    }
    return p;
}

// Equality is exact, so a sweep that added the same nodes in another order could fail on the mean
// through rounding alone. A change to the sweep has to keep the order of summation.
void expectSameStats(VqPline polyline, const VqGrid& grid, const std::string& what)
{
    const Stats fast = measure(&gridMeanInside, polyline, grid);
    const Stats plain = measure(&gridMeanInsideNodeByNode, polyline, grid);
    EXPECT_EQ(fast.mean, plain.mean) << what;
    EXPECT_EQ(fast.lowest, plain.lowest) << what;
    EXPECT_EQ(fast.highest, plain.highest) << what;
}

} // namespace

TEST(GridStatistics, SweepMatchesNodeByNodeOnAwkwardRings)
{
    VqGrid grid;
    Dice dice(20240611);
    fillAwkward(grid, dice, 0.1, -2.5, 23, 17, 0.1, 0.3);
    // Corners are taken from nodeX and nodeY, not typed as decimals, so the rings pass through the
    // very doubles the grid uses for its nodes.
    const double x1 = grid.nodeX(1), x3 = grid.nodeX(3), x5 = grid.nodeX(5), x8 = grid.nodeX(8);
    const double y1 = grid.nodeY(1), y3 = grid.nodeY(3), y5 = grid.nodeY(5), y8 = grid.nodeY(8);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // No figures are expected here, only agreement between the two forms. The rings gather edges
    // along rows and columns, touching and repeated nodes, and coordinates that are NaN or
    // infinite.
    const std::pair<const char*, VqPline> rings[] = {
        {"on grid nodes", plineOf({{x1, y1}, {x8, y1}, {x8, y8}, {x1, y8}})},
        {"horizontal edges on rows", plineOf({{x1, y1}, {x5, y1}, {x5, y3}, {x8, y3}, {x8, y8}, {x1, y8}})},
        {"vertical edges on columns", plineOf({{x1, y1}, {x3, y1}, {x3, y5}, {x5, y5}, {x5, y1}, {x8, y1}, {x8, y8}, {x1, y8}})},
        {"bow tie through a node", plineOf({{x1, y1}, {x8, y8}, {x8, y1}, {x1, y8}})},
        {"touching itself at a node", plineOf({{x1, y1}, {x5, y1}, {x5, y5}, {x8, y5}, {x8, y8}, {x5, y8}, {x5, y5}, {x1, y5}})},
        {"doubly wound", plineOf({{x1, y1}, {x8, y1}, {x8, y8}, {x1, y8}, {x1, y1}, {x8, y1}, {x8, y8}, {x1, y8}})},
        {"inner ring joined by a seam", plineOf({{x1, y1}, {x8, y1}, {x8, y8}, {x1, y8}, {x1, y1}, {x3, y3}, {x3, y5}, {x5, y5}, {x5, y3}, {x3, y3}})},
        {"diagonal through nodes", plineOf({{x1, y1}, {x8, y8}, {x1, y8}})},
        {"two nodes", plineOf({{x1, y1}, {x8, y8}})},
        {"repeated node", plineOf({{x3, y3}, {x3, y3}, {x3, y3}})},
        {"undefined node", plineOf({{x1, y1}, {x8, y1}, {nan, y5}, {x8, y8}, {x1, y8}})},
        {"undefined x on a row", plineOf({{x1, y1}, {x8, y1}, {nan, y3}, {x8, y8}, {x1, y8}})},
        {"infinite reach", plineOf({{x1, y1}, {HUGE_VAL, y3}, {x8, y8}, {x1, y8}})},
        {"whole grid and beyond", plineOf({{-1e6, -1e6}, {1e6, -1e6}, {1e6, 1e6}, {-1e6, 1e6}})},
    };
    for (const auto& t : rings)
        expectSameStats(t.second, grid, t.first);
}

TEST(GridStatistics, SweepMatchesNodeByNodeOnRandomRings)
{
    struct GridShape
    {
        double x0, y0;
        int columns, rows;
        double dx, dy;
    };
    const GridShape shapes[] = {
        {0.1, -2.5, 31, 27, 0.1, 0.3},
        {1000.0, 5000.0, 40, 25, 12.5, 12.5},
        {-3.3, 7.7, 19, 23, 1.0 / 3.0, 0.7},
        // Far from the origin node positions round onto steps of 16, so
        // several columns and rows share one position.
        {1e17, -1e17, 30, 30, 3.0, 5.0},
        // Falling x: columns are met right to left.
        {10.0, 0.0, 20, 20, -0.5, 0.5},
    };
    // One sequence runs through all the shapes, so a new shape or another number of rings changes
    // what later shapes receive. New shapes at the end leave the earlier rings as they are.
    Dice dice(7);
    for (const GridShape& s : shapes) {
        VqGrid grid;
        fillAwkward(grid, dice, s.x0, s.y0, s.columns, s.rows, s.dx, s.dy);
        for (int k = 0; k < 150; ++k) {
            // From 3 to 42 nodes; the same n serves the ring and the star.
            const int n = 3 + dice.below(40);
            expectSameStats(randomRing(grid, dice, n), grid,
                            "ring " + std::to_string(k) + " of " + std::to_string(n) + " nodes");
            expectSameStats(randomStar(grid, dice, n), grid,
                            "star " + std::to_string(k) + " of " + std::to_string(n) + " nodes");
        }
    }
}

TEST(GridStatistics, SweepCountsTheNodesContainsAccepts)
{
    // Node k holds 2^k (all below the blank bound), so the sum names the
    // counted nodes; the plain rule is asked over the whole grid, outside
    // the scan window too.
    VqGrid grid;
    // 24 nodes hold 2^0 to 2^23. The blank bound of 1e8 lies between 2^26 and 2^27, so this scheme
    // stops working beyond 27 nodes.
    setGrid(grid, 0.0, 0.0, 6, 4, 1.0, 1.0);
    for (int k = 0; k < grid.nodeCount(); ++k)
        grid.values[k] = std::ldexp(1.0f, k);
    Dice dice(99);
    for (int k = 0; k < 400; ++k) {
        VqPline p = randomRing(grid, dice, 3 + dice.below(12));
        int count = 0;
        double sum = 0;
        for (int r = 0; r < grid.rowCount(); ++r)
            for (int c = 0; c < grid.columnCount(); ++c)
                if (p.contains(grid.nodeX(c), grid.nodeY(r))) {
                    ++count;
                    // 6 is the column count given to setGrid above and has to change with it. Sums
                    // of these powers of two are exact in a double, so the order of adding does
                    // not matter here.
                    sum += grid.values[c + 6 * r];
                }
        // With no node counted the form returns 0, and the condition keeps the expected side from
        // becoming 0 / 0.
        EXPECT_EQ(gridMeanInside(p, grid, nullptr, nullptr), count > 0 ? sum / count : 0.0)
            << "ring " << k;
    }
}
