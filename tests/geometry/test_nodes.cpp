/*
 * Checks the node, point and rectangle records: their memory layout, construction, conversions,
 * comparison and the 80-byte stream record of a point. One rule returns for all three types: copy
 * construction gives a valid object whatever the source's flag, while assignment leaves the
 * target's flag as it was. The record tests write a point through pointRecord, then compare the
 * bytes, cut them short or read them back into a point that was filled with other values.
 */
#include "geometry/VqPlNode.h"
#include "geometry/VqPoint.h"
#include "geometry/VqRect.h"
#include "geometry/planar.h"

#include "streamFixtures.h"

#include <QByteArray>
#include <QDataStream>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The order can be chosen so that a test can show that it makes no difference to the bytes.
QByteArray pointRecord(const VqPoint& p, QDataStream::ByteOrder order = QDataStream::BigEndian)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setByteOrder(order);
    s << p;
    return bytes;
}
} // namespace

// A virtual function would put a hidden pointer into each object and upset the sizes and offsets
// checked below.
static_assert(!std::is_polymorphic<VqPlNode>::value && !std::is_polymorphic<VqPoint>::value
                  && !std::is_polymorphic<VqRect>::value,
              "records without virtual functions");

TEST(Layout, RecordSizes)
{
    // Five doubles make 40 bytes, and the flag is padded to 8 more.
    EXPECT_EQ(sizeof(VqPlNode), 48u);
    // 24 bytes of coordinates, 8 for the padded flag, 32 of attributes, 16 for value and pos, and
    // 8 for the two indices make 88.
    EXPECT_EQ(sizeof(VqPoint), 88u);
    // The attribute block starts on its own 8-byte slot, past the flag's padding.
    VqPoint p;
    EXPECT_EQ(reinterpret_cast<const char*>(p.attr) - reinterpret_cast<const char*>(&p), 32);
    EXPECT_EQ(reinterpret_cast<const char*>(&p.index2) - reinterpret_cast<const char*>(&p), 84);
}

TEST(PlNode, ConstructionForms)
{
    // A pos other than the default shows that a node built from a point takes its L from there.
    VqPoint p(1, 2, 3);
    p.pos = 9.5;
    struct Case { VqPlNode n; double x, y, z, L; } cases[] = {
        {VqPlNode(), 0, 0, 0, 0},
        {VqPlNode(1, 2), 1, 2, 0, 0},
        {VqPlNode(1, 2, 3), 1, 2, 3, 0},
        {VqPlNode(QPointF(1.5, -2.5)), 1.5, -2.5, 0, 0},
        {VqPlNode(p), 1, 2, 3, 9.5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.n.x, c.x);
        EXPECT_EQ(c.n.y, c.y);
        EXPECT_EQ(c.n.z, c.z);
        EXPECT_EQ(c.n.L, c.L);
        EXPECT_EQ(c.n.A, 0.0);
        EXPECT_TRUE(c.n.valid);
    }
}

TEST(PlNode, CopyMakesValidAssignmentKeepsAngleAndFlag)
{
    // The source is invalid and has a non-zero A, the two members that copying and assigning treat
    // differently.
    VqPlNode src(1, 2, 3);
    src.L = 4;
    src.A = 5;
    src.valid = false;

    const VqPlNode copy(src);
    EXPECT_EQ(copy.x, 1);
    EXPECT_EQ(copy.z, 3);
    EXPECT_EQ(copy.L, 4);
    EXPECT_EQ(copy.A, 5);
    EXPECT_TRUE(copy.valid);

    // Assignment takes x, y, z and L but not A: m keeps 0.25 instead of 5, and its own true flag
    // although src is invalid.
    VqPlNode m(7, 8, 9);
    m.A = 0.25;
    VqPlNode& r = (m = src);
    EXPECT_EQ(&r, &m);
    EXPECT_EQ(m.x, 1);
    EXPECT_EQ(m.y, 2);
    EXPECT_EQ(m.z, 3);
    EXPECT_EQ(m.L, 4);
    EXPECT_EQ(m.A, 0.25);
    EXPECT_TRUE(m.valid);

    // The same rule the other way round: a valid source does not make an invalid target valid.
    VqPlNode invalidTarget;
    invalidTarget.valid = false;
    invalidTarget = VqPlNode(1, 1);
    EXPECT_FALSE(invalidTarget.valid);
}

TEST(PlNode, FuzzyEqualityAndOrder)
{
    // The first two cases enclose the tolerance, which lies between 4.7e-05 and 4.8e-05 and
    // applies to x and y alike. NaN equals nothing, not even another NaN.
    struct Case { VqPlNode a, b; bool equal; } cases[] = {
        {VqPlNode(0, 0), VqPlNode(4.7e-05, 0), true},
        {VqPlNode(0, 0), VqPlNode(4.8e-05, 0), false},
        {VqPlNode(0, 0), VqPlNode(0, -4.7e-05), true},
        {VqPlNode(0, 0), VqPlNode(0, 1e-04), false},
        {VqPlNode(1, 1, 5), VqPlNode(1, 1, -5), true}, // z takes no part
        {VqPlNode(kNaN, 0), VqPlNode(kNaN, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.x << "," << c.a.y << " vs " << c.b.x << "," << c.b.y;

    // x differs by 1e-05, which is inside the tolerance, so a > b holds by the exact x and b > a
    // by the y. Both can be true at once, so this operator is not the strict ordering that
    // std::sort requires.
    VqPlNode a(1.00001, 0), b(1.0, 5);
    a.L = 3;
    a.A = 1;
    a.valid = false;
    EXPECT_TRUE(a == VqPlNode(1.00001, 0)); // L, A and flag take no part
    EXPECT_TRUE(a > b);                      // a.x greater exactly
    EXPECT_TRUE(b > a);                      // x fuzzy-equal, 5 > 0
    EXPECT_FALSE(VqPlNode(1, 1) > VqPlNode(1, 1));
    // y counts only where x is fuzzy-equal. Here x differs by 1, so the larger y of 9 does not
    // help.
    EXPECT_FALSE(VqPlNode(0, 9) > VqPlNode(1, 0));

    // The operator gives a.x * b.y - a.y * b.x, so swapping the operands flips the sign. The last
    // line works out as 2 * 5 - 3 * 4 = -2.
    EXPECT_EQ(VqPlNode(1, 0) ^ VqPlNode(0, 1), 1.0);
    EXPECT_EQ(VqPlNode(0, 1) ^ VqPlNode(1, 0), -1.0);
    EXPECT_EQ(VqPlNode(2, 3) ^ VqPlNode(4, 5), -2.0);
}

TEST(PlNode, Conversions)
{
    VqPlNode n(1, 2, 3);
    n.L = 7;
    n.A = 8;
    // The two ways from node to point differ: the constructor carries L into pos, while toPoint
    // leaves pos at its default of -1.
    const VqPoint viaCtor(n);
    const VqPoint viaToPoint = n.toPoint();
    EXPECT_EQ(viaCtor.pos, 7.0);
    EXPECT_EQ(viaToPoint.pos, -1.0);
    EXPECT_EQ(viaToPoint.z, 3.0);

    // The way back has the same split: toPlNode leaves L at 0, and the node's constructor takes
    // pos.
    VqPoint p(4, 5, 6);
    p.pos = 2.5;
    EXPECT_EQ(p.toPlNode().L, 0.0);
    EXPECT_EQ(p.toPlNode().z, 6.0);
    EXPECT_EQ(VqPlNode(p).L, 2.5);

    // The integer form cuts towards zero, so -1.7 gives -1 where rounding or flooring would give
    // -2.
    EXPECT_EQ(VqPlNode(-1.7, 2.9).toQPoint(), QPoint(-1, 2));
    EXPECT_EQ(VqPlNode(-1.7, 2.9).toQPointF(), QPointF(-1.7, 2.9));
    // Beyond the integer range: the machine's conversion answer, without a trap.
    EXPECT_EQ(VqPlNode(1e12, kNaN).toQPoint(), QPoint(INT_MIN, INT_MIN));
}

TEST(Point, DefaultsCopyAndAssignment)
{
    // pos and both indices start at -1 rather than 0, which is why the record of a default point
    // is not all zeros.
    const VqPoint d;
    EXPECT_EQ(d.pos, -1.0);
    EXPECT_EQ(d.value, 0.0);
    EXPECT_EQ(d.index1, -1);
    EXPECT_EQ(d.index2, -1);
    EXPECT_TRUE(d.valid);
    const char zeros[32] = {};
    EXPECT_EQ(std::memcmp(d.attr, zeros, 32), 0);
    EXPECT_EQ(VqPoint(1, 2).z, 0.0);

    VqPoint src(1, 2, 3);
    // A pattern other than zero in the whole block would expose a copy that left attr at its
    // default.
    std::memset(src.attr, 0x5A, sizeof src.attr);
    src.value = 4;
    src.pos = 5;
    src.index1 = 6;
    src.index2 = 7;
    src.valid = false;

    const VqPoint copy(src);
    EXPECT_TRUE(copy.valid);
    EXPECT_EQ(std::memcmp(copy.attr, src.attr, 32), 0);
    EXPECT_EQ(copy.value, 4);
    EXPECT_EQ(copy.pos, 5);
    EXPECT_EQ(copy.index2, 7);

    VqPoint target;
    target = src;
    EXPECT_TRUE(target.valid); // keeps its own flag
    EXPECT_EQ(target.z, 3);
    EXPECT_EQ(std::memcmp(target.attr, src.attr, 32), 0);
    EXPECT_EQ(target.index1, 6);
    VqPoint invalidTarget;
    invalidTarget.valid = false;
    invalidTarget = VqPoint(1, 1);
    EXPECT_FALSE(invalidTarget.valid);
}

TEST(Rect, NullCopyAndReset)
{
    VqRect r;
    EXPECT_TRUE(r.isNull());
    EXPECT_FALSE(r.valid);

    r.xMin = 0;
    r.xMax = 5;
    r.yMin = r.yMax = 3;
    EXPECT_FALSE(r.isNull()); // only one extent is below 1e-10
    // Both extents have to be below 1e-10 for a null rectangle. The height is already 0, so
    // narrowing the width from 5 to 0.5e-10 is enough.
    r.xMax = 0.5e-10;
    EXPECT_TRUE(r.isNull());

    std::memset(r.aux, 7, sizeof r.aux);
    r.xMax = 5;
    // r is still invalid here, so the copy's true flag cannot have come from it.
    const VqRect copy(r);
    EXPECT_TRUE(copy.valid);
    EXPECT_EQ(copy.xMax, 5);
    EXPECT_EQ(copy.aux[31], 7);

    VqRect assigned;
    assigned = r;
    EXPECT_FALSE(assigned.valid);
    EXPECT_EQ(assigned.aux[0], 7);
    // The flag is raised by hand to show that reset clears the coordinates and aux but does not
    // touch it.
    assigned.valid = true;
    assigned.reset();
    EXPECT_TRUE(assigned.valid);
    EXPECT_EQ(assigned.aux[0], 0);
    EXPECT_TRUE(assigned.isNull());
    EXPECT_EQ(assigned.getXMax(), 0.0);
}

TEST(Planar, FuzzyEqualDistanceAndTruncation)
{
    EXPECT_TRUE(fuzzyEqual(1.0, 1.0 + 4.7e-05));
    EXPECT_FALSE(fuzzyEqual(0.0, 4.8e-05));
    EXPECT_FALSE(fuzzyEqual(0.0, -4.8e-05));
    EXPECT_FALSE(fuzzyEqual(kNaN, kNaN));

    // Neither z nor the flags take part: the differences of 3 and 4 give 5 although z is 5 against
    // -5 and the second vector is invalid.
    EXPECT_EQ(planarDistance(VqVector(0, 0, 5, true), VqVector(3, 4, -5, false)), 5.0);
    EXPECT_EQ(planarDistance(1, 1, 4, 5), 5.0);
    EXPECT_GT(planarDistance(0, 0, 1e-06, 0), 0.0); // nothing snapped

    // The fraction is cut first, so 2147483647.9 still fits and gives INT_MAX, while 2147483648.0
    // does not and gives INT_MIN. A plain C++ cast is undefined for NaN and for values out of
    // range, so the function has to settle these cases itself.
    struct Case { double v; int i; } cases[] = {
        {2.9, 2}, {-2.9, -2}, {0.0, 0}, {2147483647.9, INT_MAX}, {-2147483648.9, INT_MIN},
        {2147483648.0, INT_MIN}, {kNaN, INT_MIN}, {-1e300, INT_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(truncateToInt32(c.v), c.i) << c.v;
}

TEST(PointRecord, DefaultPointBytes)
{
    const QByteArray bytes = pointRecord(VqPoint());
    ASSERT_EQ(bytes.size(), 80);
    // The record starts with the 32 attribute bytes, unlike the object in memory. The second 32
    // zeros are x, y, z and value; then come pos as -1.0 and two indices of -1.
    QByteArray expected(32 + 32, '\0');
    expected += QByteArray::fromHex("000000000000F0BF");
    expected += QByteArray::fromHex("FFFFFFFFFFFFFFFF");
    EXPECT_EQ(bytes.toHex(), expected.toHex());

    VqPoint back(9, 9, 9);
    QDataStream in(bytes);
    in >> back;
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_TRUE(back == VqPoint());
    EXPECT_EQ(back.pos, -1.0);
    EXPECT_EQ(back.index1, -1);
}

TEST(PointRecord, RoundTripIsLittleEndianWhateverTheStreamOrder)
{
    VqPoint p(1.5, -2.25, 1e10);
    for (int i = 0; i < 32; ++i)
        p.attr[i] = char(i + 1);
    p.value = 3.75;
    p.pos = 12.5;
    // Four different bytes tell the byte orders apart. The index sits at offset 72, after 32
    // attribute bytes and five doubles, and must read 04030201 there.
    p.index1 = 0x01020304;
    p.index2 = -2;

    const QByteArray big = pointRecord(p, QDataStream::BigEndian);
    const QByteArray little = pointRecord(p, QDataStream::LittleEndian);
    EXPECT_EQ(big, little);
    ASSERT_EQ(big.size(), 80);
    EXPECT_EQ(std::memcmp(big.constData(), p.attr, 32), 0);
    EXPECT_EQ(doubleAt(big, 32), 1.5);
    EXPECT_EQ(big.mid(72, 4).toHex(), QByteArray("04030201"));

    VqPoint back;
    back.valid = false;
    QDataStream in(big);
    in >> back;
    EXPECT_FALSE(back.valid); // the flag is not part of the record
    EXPECT_EQ(std::memcmp(back.attr, p.attr, 32), 0);
    EXPECT_EQ(back.x, p.x);
    EXPECT_EQ(back.y, p.y);
    EXPECT_EQ(back.z, p.z);
    EXPECT_EQ(back.value, p.value);
    EXPECT_EQ(back.pos, p.pos);
    EXPECT_EQ(back.index1, p.index1);
    EXPECT_EQ(back.index2, p.index2);
}

TEST(PointRecord, ShortStreamLeavesZeros)
{
    VqPoint p(1.0, 2.0, 3.0);
    std::memset(p.attr, 0x11, sizeof p.attr);
    p.value = 4;
    p.pos = 5;
    // 50 bytes hold the attributes, x and y, which take 48, and the first two bytes of z.
    const QByteArray bytes = pointRecord(p).left(50);

    VqPoint back(7, 7, 7);
    back.value = 7;
    QDataStream in(bytes);
    in >> back;
    EXPECT_NE(in.status(), QDataStream::Ok);
    EXPECT_EQ(back.attr[31], 0x11);
    EXPECT_EQ(back.x, 1.0);
    EXPECT_EQ(back.y, 2.0);
    // z keeps its first two bytes (both zero for 3.0) and takes zeros for the rest.
    EXPECT_EQ(back.z, 0.0);
    EXPECT_EQ(back.value, 0.0);
    EXPECT_EQ(back.pos, 0.0);
    EXPECT_EQ(back.index1, 0);
    EXPECT_EQ(back.index2, 0);

    // With a z whose low bytes are set, only those two survive.
    VqPoint q;
    const double z = -0.1; // 9A 99 99 99 99 99 B9 BF
    q.z = z;
    VqPoint r;
    // The shortened record is a temporary, but QDataStream holds its own shared copy of the array,
    // so in2 stays usable on the next line.
    QDataStream in2(pointRecord(q).left(50));
    in2 >> r;
    // The bits are compared because the value itself would be a tiny denormal number. The
    // surviving bytes 9A 99 are the lowest two and make 0x999A.
    uint64_t bits;
    std::memcpy(&bits, &r.z, 8);
    EXPECT_EQ(bits, 0x999Au);
}
