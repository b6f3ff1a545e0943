/*
 * Pins the behaviour of VqGrid: header and storage set in memory, node lookup, bilinear
 * interpolation, index search and loading of binary ZGK files. The sample grid from fillSampleGrid
 * has three columns and three rows at spacing 1 from the origin, with value column + 10 * row, so
 * expected figures can be worked out by hand. Comparisons are largely exact, because the rounding
 * to float is part of what is checked. File tests write byte images into a temporary directory,
 * and a snapshot of the grid shows whether a failed load altered it.
 */
#include "grid/VqGrid.h"
#include "grid/bilinear.h"

#include "mapFixtures.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// Marks a blank node and is also the answer of nodeValue and valueAt where there is nothing to
// give, so plain equality is enough to test for it.
const float kNull = VqGrid::nullValue;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// GoogleTest builds a new fixture for each test, so each has its own directory, which the
// QTemporaryDir destructor removes together with its files.
class ZgkFile : public ::testing::Test
{
protected:
    QTemporaryDir dir;

    // Returns the path as local 8-bit bytes, since loadZgkBinary takes a char pointer. Callers
    // keep the returned array alive while they use its constData().
    QByteArray write(const char* name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        // ASSERT macros return without a value, so a function that returns one has to make do with
        // EXPECT.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closing flushes the buffer of QFile, so the loader, which opens the path for itself,
        // finds the full image.
        f.close();
        return path.toLocal8Bit();
    }
};

// Every field and value of the grid, to show a failed load changed nothing.
struct GridImage
{
    // Compared as raw bytes, so a NaN equals itself and 0.0 differs from -0.0.
    double doubles[8];
    int32_t ints[6];
    // The address is kept besides the contents: a load that swapped in a new block with equal
    // values still counts as a change.
    const float* values;
    std::vector<float> held;

    // With no storage the pointer is null and nNodes is 0, so held becomes an empty vector.
    // Otherwise the nodes are copied, because the grid's own block may change later.
    explicit GridImage(const VqGrid& g)
        : doubles{g.xMin, g.xMax, g.yMin, g.yMax, g.dx, g.dy, g.zMin, g.zMax},
          ints{g.nColumns, g.nRows, g.dimensionCount, g.nNodes, g.strides[0], g.strides[1]},
          values(g.values), held(g.values, g.values + g.nNodes)
    {
    }

    // Unlike the header, held is compared as floats, so a NaN among the node values would make
    // even an unchanged grid look different.
    bool operator==(const GridImage& o) const
    {
        return std::memcmp(doubles, o.doubles, sizeof doubles) == 0
               && std::memcmp(ints, o.ints, sizeof ints) == 0 && values == o.values
               && held == o.held;
    }
};

} // namespace

TEST(Grid, NewGridHasZeroHeaderAndNoStorage)
{
    const VqGrid grid;
    EXPECT_EQ(grid.xMin, 0.0);
    EXPECT_EQ(grid.xMax, 0.0);
    EXPECT_EQ(grid.yMin, 0.0);
    EXPECT_EQ(grid.yMax, 0.0);
    EXPECT_EQ(grid.dx, 0.0);
    EXPECT_EQ(grid.dy, 0.0);
    EXPECT_EQ(grid.zMin, 0.0);
    EXPECT_EQ(grid.zMax, 0.0);
    EXPECT_EQ(grid.columnCount(), 0);
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_EQ(grid.nodeCount(), 0);
    EXPECT_EQ(grid.dimensionCount, 2);
    EXPECT_EQ(grid.values, nullptr);
    EXPECT_EQ(grid.nodeValue(0, 0), kNull);
    EXPECT_EQ(grid.valueAt(0.0, 0.0), kNull);
    // 1e30 has no exact float; this is the nearest one, written out as a double.
    EXPECT_EQ(double(kNull), 1.0000000150474662e30);
}

TEST(Grid, SetInfoTakesHeaderAndAllocates)
{
    VqGrid grid;
    const double range[4] = {10.0, 50.0, -5.0, 25.0};
    const int size[2] = {4, 3};
    const double step[2] = {10.0, 15.0};
    const double zRange[2] = {-100.0, 200.0};
    // The x range ends one step past the last node (10 + 3 * 10 = 40, not 50) while the y range
    // ends on it (-5 + 2 * 15 = 25), so the bounds must be kept as given and not derived from size
    // and step.
    grid.setInfo(range, size, step, zRange);
    EXPECT_EQ(grid.xMin, 10.0);
    EXPECT_EQ(grid.xMax, 50.0);
    EXPECT_EQ(grid.yMin, -5.0);
    EXPECT_EQ(grid.yMax, 25.0);
    EXPECT_EQ(grid.columnCount(), 4);
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.dx, 10.0);
    EXPECT_EQ(grid.dy, 15.0);
    EXPECT_EQ(grid.zMin, -100.0);
    EXPECT_EQ(grid.zMax, 200.0);
    EXPECT_EQ(grid.nodeCount(), 12);
    EXPECT_NE(grid.values, nullptr);
    EXPECT_EQ(grid.strides[0], 1);
    // One row up is 4 nodes further on, so node (c, r) sits at c + 4 * r.
    EXPECT_EQ(grid.strides[1], 4);
    EXPECT_EQ(grid.nodeX(3), 40.0);
    EXPECT_EQ(grid.nodeY(2), 25.0);
}

TEST(Grid, SetInfoRejectsImpossibleNodeCounts)
{
    const double range[4] = {0, 1, 0, 1};
    const double step[2] = {1, 1};
    const double zRange[2] = {0, 1};
    // Negative counts are refused singly and also as a pair, whose product 6 looks valid. 65536 *
    // 65536 is 2^32, which wraps to 0 in 32 bits, and 46341 * 46341 = 2147488281 is just above the
    // int32 maximum of 2147483647.
    const int sizes[][2] = {{-1, 3}, {3, -1}, {-2, -3}, {65536, 65536}, {46341, 46341}};
    for (const auto& size : sizes) {
        VqGrid grid;
        EXPECT_THROW(grid.setInfo(range, size, step, zRange), std::bad_alloc)
            << size[0] << " x " << size[1];
        // After the throw the grid must not claim nodes it has no storage for.
        EXPECT_EQ(grid.values, nullptr);
        EXPECT_EQ(grid.nodeCount(), 0);
    }
}

TEST(Grid, SetValuesCopiesAtMostNodeCount)
{
    VqGrid grid;
    fillSampleGrid(grid);
    // Offers 100 values to 9 nodes, so only the first 9 may be copied.
    std::vector<float> longer(100, 7.0f);
    grid.setValues(long(longer.size()), longer.data()); // ASan sees any overrun
    EXPECT_EQ(grid.nodeValue(2, 2), 7.0f);

    // A shorter array overwrites just the leading nodes; node (2, 0), the third in storage, still
    // holds 7 from before.
    const float two[2] = {-1.0f, -2.0f};
    grid.setValues(2, two);
    EXPECT_EQ(grid.nodeValue(0, 0), -1.0f);
    EXPECT_EQ(grid.nodeValue(1, 0), -2.0f);
    EXPECT_EQ(grid.nodeValue(2, 0), 7.0f);

    grid.releaseValues();
    grid.setValues(2, two); // no storage: nothing to copy into
    EXPECT_EQ(grid.values, nullptr);
    EXPECT_EQ(grid.nodeValue(0, 0), kNull);
}

TEST(Grid, NodeValueInsideAndOutside)
{
    VqGrid grid;
    fillSampleGrid(grid);
    EXPECT_EQ(grid.nodeValue(0, 0), 0.0f);
    EXPECT_EQ(grid.nodeValue(2, 1), 12.0f);
    EXPECT_EQ(grid.nodeValue(1, 2), 21.0f);
    // The extreme indices would overflow c + 3 * r if the offset were computed before the range
    // check. The lowest int is written as a subtraction because 2147483648 by itself does not fit
    // an int.
    const int outside[][2] = {{-1, 0}, {3, 0}, {0, -1}, {0, 3}, {-2147483647 - 1, 0},
                              {2147483647, 2147483647}};
    for (const auto& cr : outside)
        EXPECT_EQ(grid.nodeValue(cr[0], cr[1]), kNull) << cr[0] << ", " << cr[1];
}

TEST(Grid, ValueAtInterpolatesAndExtrapolatesLinearly)
{
    VqGrid grid;
    fillSampleGrid(grid);
    struct Case
    {
        double x, y;
        float expected;
    };
    // The value is x + 10 * y, so (1.5, 0.5) gives 1.5 + 5 = 6.5 and (0, 3.5) gives 35. Positions
    // less than two steps beyond the outer nodes at 0 and 2 are extrapolated; at exactly two
    // steps, -2 and 4, the answer turns null.
    const Case cases[] = {
        {1.5, 0.5, 6.5f},   {-0.5, 0.0, -0.5f}, {-1.5, 0.0, -1.5f}, {3.5, 0.0, 3.5f},
        {0.0, -1.5, -15.0f}, {0.0, 3.5, 35.0f},  {2.9, 2.9, 31.9f},  {-1.99, 0.0, -1.99f},
        {-2.0, 0.0, kNull}, {4.0, 0.0, kNull},  {0.0, -2.0, kNull}, {0.0, 4.0, kNull},
        {3.99, 0.0, 3.99f},
    };
    for (const Case& t : cases)
        EXPECT_FLOAT_EQ(grid.valueAt(t.x, t.y), t.expected) << t.x << ", " << t.y;
    // EXPECT_FLOAT_EQ allows 4 units in the last place, so three cases are repeated with exact
    // equality.
    EXPECT_EQ(grid.valueAt(1.5, 0.5), 6.5f);
    EXPECT_EQ(grid.valueAt(-2.0, 0.0), kNull);
    EXPECT_EQ(grid.valueAt(4.0, 0.0), kNull);
}

TEST(Grid, ValueAtNodeIsTheStoredValue)
{
    // Values without a short binary form, so any stray rounding shows.
    VqGrid grid;
    const double range[4] = {-3.7, 4.1, 1.3, 9.2};
    const int size[2] = {4, 3};
    const double step[2] = {0.3, 0.7};
    const double zRange[2] = {0, 1};
    grid.setInfo(range, size, step, zRange);
    std::vector<float> v(12);
    for (int k = 0; k < 12; ++k)
        v[k] = float(std::sin(k + 1.0) * 1234.5678);
    grid.setValues(12, v.data());
    // A position such as c * 0.3 - 3.7 need not divide back to exactly c, yet the answer has to
    // equal the stored float with no tolerance.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(grid.valueAt(c * 0.3 - 3.7, r * 0.7 + 1.3), v[c + 4 * r]) << c << ", " << r;
}

TEST(Grid, ValueAtRoundsToFloatAtEachLevel)
{
    // One cell at fraction 1/3 along both axes: each column blend is rounded
    // to float before the row blend, which a blend wholly in double misses.
    VqGrid grid;
    const double range[4] = {0, 2, 0, 2};
    const int size[2] = {2, 2};
    const double step[2] = {1, 1};
    const double zRange[2] = {0, 1};
    grid.setInfo(range, size, step, zRange);
    const float v[4] = {0.1f, 0.1f, 0.1f, 1.2f};
    grid.setValues(4, v);
    const double t = 1.0 / 3.0;
    // a and b blend along x in the lower and the upper row. Since t is a double the products are
    // doubles too, and only the casts to float below bring in the rounding under test.
    const double a = v[0] * (1 - t) + v[1] * t;
    const double b = v[2] * (1 - t) + v[3] * t;
    const float expected = float((1 - t) * float(a) + t * float(b));
    const float unrounded = float((1 - t) * a + t * b);
    EXPECT_EQ(grid.valueAt(t, t), expected);
    EXPECT_NE(expected, unrounded) << "the case no longer tells the two roundings apart";
}

TEST(Grid, TheBlendRoundsEachLevelInFloatAndNoneInDouble)
{
    // The cell of ValueAtRoundsToFloatAtEachLevel: the float blend is the
    // analyser's value there, the double blend of the same float corners the
    // sum unrounded; at the corners both give the corner itself.
    const float v[4] = {0.1f, 0.1f, 0.1f, 1.2f};
    const double t = 1.0 / 3.0;
    const double a = v[0] * (1 - t) + v[1] * t;
    const double b = v[2] * (1 - t) + v[3] * t;
    const double unrounded = (1 - t) * a + t * b;
    EXPECT_EQ(vq::bilinearBlend(v[0], v[1], v[2], v[3], t, t), float((1 - t) * float(a) + t * float(b)));
    EXPECT_EQ(vq::bilinearBlend<double>(v[0], v[1], v[2], v[3], t, t), unrounded);
    // Guards the case itself: if both blends gave the same number here, the two checks above could
    // not tell them apart.
    EXPECT_NE(double(vq::bilinearBlend(v[0], v[1], v[2], v[3], t, t)), unrounded);
    // Listed in storage order: (1, 0) picks v[1] along x and (0, 1) picks v[2] along y.
    const double corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(vq::bilinearBlend(v[0], v[1], v[2], v[3], corners[k][0], corners[k][1]), v[k]) << k;
        EXPECT_EQ(vq::bilinearBlend<double>(v[0], v[1], v[2], v[3], corners[k][0], corners[k][1]), double(v[k])) << k;
    }
    // Beyond the cell the blend extrapolates, and a float level beyond the
    // float range becomes an infinity, not undefined behaviour.
    EXPECT_EQ(vq::bilinearBlend<double>(0.0, 1.0, 0.0, 1.0, 2.0, 0.5), 2.0);
    // The first level is 4 * FLT_MAX, an infinity once it is a float. It enters the second level
    // with weight 1 and the other row adds 0 * 0, so the result is infinity and not NaN.
    EXPECT_EQ(vq::bilinearBlend(0.0f, FLT_MAX, 0.0f, 0.0f, 4.0, 0.0), std::numeric_limits<float>::infinity());
}

TEST(Grid, ValueAtAnswersNullWithoutSoundPosition)
{
    VqGrid grid;
    fillSampleGrid(grid);
    // Converting a NaN, an infinity or a number such as 3e9 to a 32-bit int is undefined in C++,
    // so such positions have to be turned away while still in floating point.
    const double bad[][2] = {{kNaN, 1.0}, {1.0, kNaN}, {kInf, 1.0}, {-kInf, 1.0},
                             {1.0, kInf}, {1e300, 1.0}, {-1e300, 1.0}, {1.0, 3e9}};
    for (const auto& p : bad)
        EXPECT_EQ(grid.valueAt(p[0], p[1]), kNull) << p[0] << ", " << p[1];

    const double spacings[] = {0.0, kNaN};
    for (double s : spacings) {
        grid.dx = s;
        EXPECT_EQ(grid.valueAt(1.0, 1.0), kNull) << "dx " << s;
        // At xMin the offset is 0, so a zero spacing gives 0 / 0, a NaN, where x = 1 above gives 1
        // / 0, an infinity. Both must end in null.
        EXPECT_EQ(grid.valueAt(0.0, 1.0), kNull) << "dx " << s;
        // dx is restored before dy is spoiled, so each check has a single bad spacing to blame.
        grid.dx = 1.0;
        grid.dy = s;
        EXPECT_EQ(grid.valueAt(1.0, 1.0), kNull) << "dy " << s;
        grid.dy = 1.0;
    }
    grid.xMin = kNaN;
    EXPECT_EQ(grid.valueAt(1.0, 1.0), kNull);
}

TEST(Grid, ValueAtNeedsStorageAndACell)
{
    VqGrid grid;
    const double range[4] = {0, 3, 0, 1};
    const int size[2] = {3, 1};
    const double step[2] = {1, 1};
    const double zRange[2] = {0, 1};
    grid.setInfo(range, size, step, zRange);
    const float v[3] = {1, 2, 3};
    grid.setValues(3, v);
    // Storage is there and nodes can be read, so the null below comes from the shape of the grid
    // alone.
    EXPECT_EQ(grid.nodeValue(1, 0), 2.0f);
    EXPECT_EQ(grid.valueAt(1.0, 0.0), kNull); // a single row has no cell
}

TEST(Grid, ColumnAndRowOfHoldToTheGrid)
{
    VqGrid grid;
    fillSampleGrid(grid);
    struct Case
    {
        double at;
        int index;
    };
    // The index counts whole steps from the origin, held to 0 below and to the node count, 3,
    // above. The top index is thus one past the last node, number 2, and nodeValue answers null
    // for it. NaN goes to 0. One table serves both axes because the sample grid is the same in x
    // and y.
    const Case cases[] = {{-0.5, 0}, {-1e300, 0}, {-kInf, 0}, {0.0, 0},  {0.99, 0}, {1.0, 1},
                          {2.5, 2},  {3.0, 3},    {3.01, 3},  {1e300, 3}, {kInf, 3},  {kNaN, 0}};
    for (const Case& t : cases) {
        EXPECT_EQ(grid.columnOf(t.at), t.index) << t.at;
        EXPECT_EQ(grid.rowOf(t.at), t.index) << t.at;
    }

    // A range wider than the nodes: the index is still held to the count.
    grid.xMax = grid.yMax = 100.0;
    EXPECT_EQ(grid.columnOf(50.0), 3);
    EXPECT_EQ(grid.rowOf(50.0), 3);

    // Zero or undefined spacing: held, never converted from a non-finite value.
    grid.dx = grid.dy = 0.0;
    // At the origin the answer is 0 even though 0 / 0 would be a NaN; one unit further on, 1 / 0
    // is an infinity and is held to the count.
    EXPECT_EQ(grid.columnOf(0.0), 0);
    EXPECT_EQ(grid.columnOf(1.0), 3);
    EXPECT_EQ(grid.rowOf(1.0), 3);
    grid.dx = grid.dy = kNaN;
    EXPECT_EQ(grid.columnOf(1.0), 0);
    EXPECT_EQ(grid.rowOf(1.0), 0);
}

TEST(Grid, ReleaseValuesKeepsHeader)
{
    VqGrid grid;
    fillSampleGrid(grid);
    grid.releaseValues();
    EXPECT_EQ(grid.nodeCount(), 0);
    EXPECT_EQ(grid.values, nullptr);
    // The counts outlive the storage, so they do not prove that nodes can be read: (1, 1) below
    // lies within them and must still be null.
    EXPECT_EQ(grid.columnCount(), 3);
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.xMin, 0.0);
    EXPECT_EQ(grid.xMax, 3.0);
    EXPECT_EQ(grid.yMax, 3.0);
    EXPECT_EQ(grid.valueAt(1.5, 0.5), kNull);
    EXPECT_EQ(grid.nodeValue(1, 1), kNull);
    grid.releaseValues(); // twice is harmless
    EXPECT_EQ(grid.nodeCount(), 0);
}

TEST_F(ZgkFile, LoadsHeaderAndValues)
{
    // The header figures are columns, rows, xMin, yMin, dx, dy, zMin and zMax, in that order.
    const QByteArray path = write(
        "sample.zgk", zgkImage({2, 3, 100.0, 200.0, 10.0, 20.0, 1.0, 6.0}, {1, 2, 3, 4, 5, 6}));
    VqGrid grid;
    ASSERT_EQ(grid.loadZgkBinary(path.constData()), 1);
    EXPECT_EQ(grid.columnCount(), 2);
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.xMin, 100.0);
    EXPECT_EQ(grid.yMin, 200.0);
    // The far bounds follow from origin + count * step: 100 + 2 * 10 = 120 and 200 + 3 * 20 = 260,
    // one step past the last node.
    EXPECT_EQ(grid.xMax, 120.0);
    EXPECT_EQ(grid.yMax, 260.0);
    EXPECT_EQ(grid.dx, 10.0);
    EXPECT_EQ(grid.dy, 20.0);
    EXPECT_EQ(grid.zMin, 1.0);
    EXPECT_EQ(grid.zMax, 6.0);
    EXPECT_EQ(grid.nodeCount(), 6);
    EXPECT_EQ(grid.strides[1], 2);
    // Values run along x first, then up the rows: k = 5 is column 1 of row 2.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(grid.nodeValue(k % 2, k / 2), float(k + 1));
    EXPECT_EQ(grid.nodeValue(1, 2), 6.0f);
    // The centre of the first cell, so the mean of 1, 2, 3 and 4.
    EXPECT_EQ(grid.valueAt(105.0, 210.0), 2.5f);
}

TEST_F(ZgkFile, SecondLoadReplacesTheFirst)
{
    // The first grid is the larger one, so leftovers would show: node (2, 0) held 9 and must be
    // outside after the second load.
    const QByteArray first =
        write("a.zgk", zgkImage({3, 2, 0, 0, 1, 1, 0, 0}, {9, 9, 9, 9, 9, 9}));
    const QByteArray second = write("b.zgk", zgkImage({2, 2, 5, 5, 2, 2, 0, 0}, {1, 2, 3, 4}));
    VqGrid grid;
    ASSERT_EQ(grid.loadZgkBinary(first.constData()), 1);
    ASSERT_EQ(grid.loadZgkBinary(second.constData()), 1);
    EXPECT_EQ(grid.nodeCount(), 4);
    EXPECT_EQ(grid.columnCount(), 2);
    EXPECT_EQ(grid.xMax, 9.0);
    EXPECT_EQ(std::vector<float>(grid.values, grid.values + 4), std::vector<float>({1, 2, 3, 4}));
    EXPECT_EQ(grid.nodeValue(2, 0), kNull);
}

TEST_F(ZgkFile, RoundsValuesToNearestFloat)
{
    // Hexadecimal literals fix the exact bits at the edge of the float range, where FLT_MAX is
    // 0x1.fffffep127. At the other end, 1e-60 is far below the smallest float above zero, about
    // 1.4e-45, and becomes 0.
    const double beyond[] = {1e300, -1e300, 0x1.ffffffp127, 0x1.fffffe8p127, 0.1, 1e-60};
    const QByteArray path = write(
        "range.zgk", zgkImage({3, 2, 0, 0, 1, 1, 0, 0}, std::vector<double>(beyond, beyond + 6)));
    VqGrid grid;
    ASSERT_EQ(grid.loadZgkBinary(path.constData()), 1);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(grid.values[0], inf);
    EXPECT_EQ(grid.values[1], -inf);
    EXPECT_EQ(grid.values[2], inf);     // halfway to 2^128 rounds up
    EXPECT_EQ(grid.values[3], FLT_MAX); // nearer to FLT_MAX than to 2^128
    EXPECT_EQ(grid.values[4], 0.1f);
    EXPECT_EQ(grid.values[5], 0.0f);
}

TEST_F(ZgkFile, EmptyGridAndLongerFileLoad)
{
    VqGrid grid;
    // A count of zero is legal: the load succeeds and keeps the 5 rows, though there are no nodes.
    const QByteArray empty = write("empty.zgk", zgkImage({0, 5, 0, 0, 1, 1, 0, 0}, {}));
    ASSERT_EQ(grid.loadZgkBinary(empty.constData()), 1);
    EXPECT_EQ(grid.nodeCount(), 0);
    EXPECT_EQ(grid.rowCount(), 5);
    EXPECT_EQ(grid.nodeValue(0, 0), kNull);

    // Bytes beyond the announced values are not looked at.
    const QByteArray longer = write("longer.zgk", zgkImage({1, 2, 0, 0, 1, 1, 0, 0}, {4, 5, 6}));
    ASSERT_EQ(grid.loadZgkBinary(longer.constData()), 1);
    EXPECT_EQ(grid.nodeCount(), 2);
    EXPECT_EQ(grid.nodeValue(0, 1), 5.0f);
}

TEST_F(ZgkFile, FailedLoadLeavesTheGridAsItWas)
{
    const QByteArray good =
        write("good.zgk", zgkImage({3, 2, 1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}));

    // The cuts below take 99 bytes for the header and 8 for each value, so 99 + 5 * 8 ends right
    // after the fifth of the six values.
    const QByteArray complete = zgkImage({2, 3, 0, 0, 1, 1, 0, 0}, {1, 2, 3, 4, 5, 6});
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    // The signs need a check of their own, since -2 * -3 = 6 and -1 * 0 = 0 are both plausible
    // node counts. The huge claim of 2147483647 by 1 does fit an int32, but the file holds only
    // two values.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"half header", complete.left(50)},
        {"header only", complete.left(99)},
        {"one value short", complete.left(99 + 5 * 8)},
        {"one byte short", complete.left(complete.size() - 1)},
        {"negative columns", zgkImage({-2, 3, 0, 0, 1, 1, 0, 0}, {1, 2, 3, 4, 5, 6})},
        {"negative rows", zgkImage({2, -3, 0, 0, 1, 1, 0, 0}, {1, 2, 3, 4, 5, 6})},
        {"both negative", zgkImage({-2, -3, 0, 0, 1, 1, 0, 0}, {1, 2, 3, 4, 5, 6})},
        {"negative with zero", zgkImage({-1, 0, 0, 0, 1, 1, 0, 0}, {})},
        {"product wraps to zero", zgkImage({65536, 65536, 0, 0, 1, 1, 0, 0}, {1})},
        {"product beyond int32", zgkImage({46341, 46341, 0, 0, 1, 1, 0, 0}, {1})},
        {"huge file claim", zgkImage({2147483647, 1, 0, 0, 1, 1, 0, 0}, {1, 2})},
    };

    VqGrid grid;
    ASSERT_EQ(grid.loadZgkBinary(good.constData()), 1);
    const GridImage before(grid);
    for (const Case& t : cases) {
        // The case name doubles as the file name, so names have to be valid there and differ from
        // one another.
        const QByteArray path = write(t.name, t.bytes);
        EXPECT_EQ(grid.loadZgkBinary(path.constData()), 0) << t.name;
        EXPECT_TRUE(GridImage(grid) == before) << t.name;
    }
    EXPECT_EQ(grid.loadZgkBinary(dir.filePath("missing.zgk").toLocal8Bit().constData()), 0);
    EXPECT_EQ(grid.loadZgkBinary(dir.path().toLocal8Bit().constData()), 0); // a directory
    EXPECT_TRUE(GridImage(grid) == before);

    // A fresh grid stays fresh as well.
    VqGrid fresh;
    const GridImage untouched(fresh);
    // 120 bytes are the header and 21 more: two values and part of a third. The temporary array
    // from write() lives until the full expression ends, long enough for the pointer given to the
    // loader.
    EXPECT_EQ(fresh.loadZgkBinary(write("short", complete.left(120)).constData()), 0);
    EXPECT_TRUE(GridImage(fresh) == untouched);
}
