/*
 * Pins the vector's arithmetic, measures and changes in place, above all what each does with the
 * valid flag. Sums, averages, cross products and componentwise extremes are valid only if both
 * inputs are, while multiplying by a number keeps the flag. The dot product and the window test
 * ignore it. An invalid vector has NaN as its magnitude and 1e+300 as its distance to anything. v3
 * and bad build the valid and invalid inputs, and expectVec checks the coordinates and the flag
 * together.
 */
#include "geometry/VqVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {
constexpr double kPi = 3.141592653589793;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

VqVector v3(double x, double y, double z = 0.0) { return VqVector(x, y, z, true); }
// The coordinates are ordinary numbers, so an unusual result can only come from the flag.
VqVector bad(double x = 1.0, double y = 2.0, double z = 3.0) { return VqVector(x, y, z, false); }

void expectVec(const VqVector& v, double x, double y, double z, bool valid)
{
    // EXPECT_DOUBLE_EQ allows a few units in the last place and takes -0.0 for 0.0, so the sign of
    // a zero needs a check of its own.
    EXPECT_DOUBLE_EQ(v.x, x);
    EXPECT_DOUBLE_EQ(v.y, y);
    EXPECT_DOUBLE_EQ(v.z, z);
    EXPECT_EQ(v.valid, valid);
}
} // namespace

static_assert(!std::is_polymorphic<VqVector>::value, "vectors are plain records");
// The three doubles take 24 bytes, and the flag is padded to 8.
static_assert(sizeof(VqVector) == 32, "three doubles and the flag");

TEST(VectorRecord, ConstantsAndConstruction)
{
    expectVec(VqVector::nullVector, 0, 0, 0, true);
    expectVec(VqVector::invalid, 0, 0, 0, false);
    expectVec(VqVector(), 0, 0, 0, true);
    expectVec(VqVector(1, 2, 3, false), 1, 2, 3, false);
}

TEST(VectorRecord, AssignmentCopiesTheFlag)
{
    // Here assignment takes over the source's flag, unlike assignment of VqPoint and VqPlNode,
    // which keeps the target's.
    VqVector v = v3(1, 2, 3);
    v = bad(4, 5, 6);
    expectVec(v, 4, 5, 6, false);
    VqVector w(bad());
    EXPECT_FALSE(w.valid);
}

TEST(VectorRecord, Equality)
{
    EXPECT_TRUE(VqVector() == VqVector(0, 0, 0, true));
    // Two invalid vectors are equal whatever their coordinates, and a valid one differs from an
    // invalid one even at the same place. Between valid vectors the comparison is exact, so a
    // difference of 1e-07 counts.
    EXPECT_TRUE(VqVector(1, 2, 3, false) == VqVector(4, 5, 6, false));
    EXPECT_FALSE(v3(0, 0, 0) == VqVector::invalid);
    EXPECT_FALSE(VqVector::invalid == v3(0, 0, 0));
    EXPECT_TRUE(v3(1, 2, 3) != v3(1, 2, 3.0000001));
    EXPECT_FALSE(v3(1, 2, 3) != v3(1, 2, 3));
    const VqVector n = v3(kNaN, 0, 0);
    EXPECT_FALSE(n == n);
    EXPECT_TRUE(n != n);
}

TEST(VectorRecord, SettersAndFlag)
{
    VqVector v = bad();
    // The single setters leave the flag alone, while set makes the vector valid again.
    v.setX(7);
    v.setY(8);
    v.setZ(9);
    expectVec(v, 7, 8, 9, false);
    v.set(1, 1, 1);
    expectVec(v, 1, 1, 1, true);
    v.getX() = 5;
    EXPECT_EQ(v.getX(), 5);
    v.setValid(false);
    EXPECT_FALSE(v.isValid());
    EXPECT_FALSE(v.getValid());
}

TEST(VectorArithmetic, ResultsAndFlags)
{
    expectVec(v3(1, 2, 3) + v3(10, 20, 30), 11, 22, 33, true);
    expectVec(v3(1, 2, 3) - v3(10, 20, 30), -9, -18, -27, true);
    EXPECT_FALSE((v3(1, 2, 3) + bad()).valid);
    EXPECT_FALSE((bad() - v3(1, 2, 3)).valid);
    expectVec(bad(1, 2, 3) * 2.0, 2, 4, 6, false);
    expectVec(v3(2, 4, 6) / 2.0, 1, 2, 3, true);
    expectVec(-bad(1, -2, 3), -1, 2, -3, false);
    expectVec(v3(1, -2, 3).getNegated(), -1, 2, -3, true);

    // Negation flips sign bits, zero included.
    EXPECT_TRUE(std::signbit((-v3(0, 0, 0)).x));

    VqVector a = v3(1, 1, 1);
    a += v3(1, 2, 3);
    expectVec(a, 2, 3, 4, true);
    a -= bad(1, 1, 1);
    expectVec(a, 1, 2, 3, false);
    a *= 3.0;
    expectVec(a, 3, 6, 9, false);
    // Subtracting an invalid vector cleared the flag and *= kept it so. It has to be raised by
    // hand before the division can give a valid result.
    a.setValid(true);
    a /= 3.0;
    expectVec(a, 1, 2, 3, true);
}

TEST(VectorArithmetic, StaticOperations)
{
    expectVec(VqVector::getAverage(v3(0, 2, 4), v3(2, 4, 6)), 1, 3, 5, true);
    EXPECT_FALSE(VqVector::getAverage(v3(0, 2, 4), bad()).valid);
    expectVec(VqVector::getCrossProduct(v3(1, 0, 0), v3(0, 1, 0)), 0, 0, 1, true);
    EXPECT_FALSE(VqVector::getCrossProduct(bad(), v3(0, 1, 0)).valid);
    // The flags take no part in the dot product.
    EXPECT_DOUBLE_EQ(VqVector::getDotProduct(bad(1, 2, 3), v3(4, 5, 6)), 32.0);
    // Each coordinate is chosen by itself, so the result (2, 5, -1) is neither of the two inputs.
    expectVec(VqVector::getMaximum(v3(1, 5, -1), v3(2, 3, -2)), 2, 5, -1, true);
    expectVec(VqVector::getMinimum(v3(1, 5, -1), v3(2, 3, -2)), 1, 3, -2, true);
    EXPECT_FALSE(VqVector::getMaximum(v3(1, 5, -1), bad()).valid);
    const VqVector p = VqVector::createPolar(2.0, kPi / 2);
    // kPi / 2 is not exactly a right angle, so its cosine is a tiny number instead of 0.
    EXPECT_NEAR(p.x, 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(p.y, 2.0);
    EXPECT_TRUE(p.valid);
}

TEST(VectorMeasures, MagnitudesAndDistances)
{
    EXPECT_DOUBLE_EQ(v3(2, 3, 6).getMagnitude(), 7.0);
    EXPECT_DOUBLE_EQ(v3(3, 4, 12).getMagnitude2d(), 5.0);
    EXPECT_DOUBLE_EQ(v3(2, 3, 6).getSquaredMagnitude(), 49.0);
    EXPECT_TRUE(std::isnan(bad().getMagnitude()));
    EXPECT_TRUE(std::isnan(bad().getMagnitude2d()));
    EXPECT_TRUE(std::isnan(bad().getSquaredMagnitude()));

    EXPECT_DOUBLE_EQ(v3(1, 1, 1).getDistanceTo(v3(3, 4, 7)), 7.0);
    EXPECT_DOUBLE_EQ(v3(1, 1, 1).getDistanceTo2d(v3(4, 5, 100)), 5.0);
    // The huge but finite distance ranks an invalid vector behind ordinary ones, whereas NaN would
    // fail every ordered comparison.
    EXPECT_EQ(v3(1, 1, 1).getDistanceTo(bad()), 1e+300);
    EXPECT_EQ(bad().getDistanceTo2d(v3(1, 1, 1)), 1e+300);

    expectVec(v3(0, 3, 4).getUnitVector(), 0, 0.6, 0.8, true);
    // getLerp is valid whatever its inputs.
    expectVec(bad(0, 0, 0).getLerp(bad(2, 4, 6), 0.5), 1, 2, 3, true);
}

TEST(VectorMeasures, AngleTable)
{
    // Angles run anticlockwise from the x axis through the full circle, so (0, -1) gives 3 * pi /
    // 2 and not -pi / 2.
    struct Case { VqVector v; double angle; } cases[] = {
        {v3(1, 0), 0.0},
        {v3(1, 1), kPi / 4},
        {v3(-1, 0), kPi},
        {v3(0, -1), 3 * kPi / 2},
        {v3(1, -1), 7 * kPi / 4},
        {v3(1e-07, 0), 0.0}, // too short to have a direction
        {v3(0, 0), 0.0},
        {bad(0, 1, 0), 0.0}, // magnitude NaN
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.v.getAngle(), c.angle, 1e-15) << c.v.x << "," << c.v.y;
}

TEST(VectorMeasures, AngleToAndElevation)
{
    // The result is the direction from this vector to the other, not the angle between them: (1,
    // 3) less (1, 1) is (0, 2), which points straight up.
    EXPECT_NEAR(v3(1, 1).getAngleTo(v3(1, 3)), kPi / 2, 1e-15);
    EXPECT_NEAR(v3(1, 1).getAngleTo(v3(0, 1)), kPi, 1e-15);
    EXPECT_TRUE(std::isnan(v3(1, 1).getAngleTo(bad())));
    EXPECT_TRUE(std::isnan(bad().getAngleTo(v3(1, 1))));

    EXPECT_DOUBLE_EQ(v3(0, 0, 1).getAngleToPlaneXY(), 1.5707963267948966);
    // The zero vector has no direction, yet it gives the same right angle as a vertical one.
    EXPECT_DOUBLE_EQ(v3(0, 0, 0).getAngleToPlaneXY(), 1.5707963267948966);
    EXPECT_NEAR(v3(1, 0, 0).getAngleToPlaneXY(), 0.0, 1e-15);
    EXPECT_NEAR(v3(1, 0, -1).getAngleToPlaneXY(), -kPi / 4, 1e-15);
    EXPECT_TRUE(std::isnan(bad().getAngleToPlaneXY()));
}

TEST(VectorMeasures, WindowIncludesItsBounds)
{
    struct Case { VqVector p; bool in; } cases[] = {
        {v3(1, 0.5), true}, {v3(0, 0), true}, {v3(1, 1, 99), true},
        {v3(1.1, 0.5), false}, {v3(0.5, -0.1), false},
    };
    // The corners are passed with the larger one first, so their order must not matter. The case
    // with z = 99 shows that z is not tested.
    for (Case& c : cases)
        EXPECT_EQ(c.p.isInWindow(v3(1, 1), v3(0, 0)), c.in) << c.p.x << "," << c.p.y;
    VqVector i = bad(0.5, 0.5, 0);
    EXPECT_TRUE(i.isInWindow(bad(0, 0, 0), bad(1, 1, 0)));
}

TEST(VectorChanges, PolarAngleAndMagnitude)
{
    VqVector v = bad();
    // bad starts with z = 3, so the result also shows that setPolar clears z and leaves the flag
    // invalid.
    v.setPolar(2.0, 0.0);
    expectVec(v, 2, 0, 0, false);

    VqVector w = v3(3, 4, 7);
    // The length kept is the planar one, 5 from 3 and 4; the former z of 7 is dropped.
    w.setAngle(kPi / 2);
    EXPECT_NEAR(w.x, 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(w.y, 5.0);
    EXPECT_EQ(w.z, 0.0);

    VqVector u = v3(3, 3, 1);
    u.setMagnitude2d(2.0);
    EXPECT_DOUBLE_EQ(u.x, std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(u.y, std::sqrt(2.0));
    EXPECT_EQ(u.z, 0.0);
}

TEST(VectorChanges, Rotate)
{
    VqVector v = v3(1, 0, 5);
    const VqVector r = v.rotate(kPi / 2);
    // Exact equality shows that x is the cosine itself, about 6e-17, and has not been snapped to
    // zero. rotate changes the vector and also returns the result.
    EXPECT_EQ(v.x, std::cos(kPi / 2));
    EXPECT_GT(v.x, 0.0);
    EXPECT_LT(v.x, 1e-16);
    EXPECT_EQ(v.y, 1.0);
    EXPECT_EQ(v.z, 5.0);
    EXPECT_EQ(r.x, v.x);
    EXPECT_EQ(r.y, v.y);

    // An invalid vector is not turned, even about the origin.
    VqVector i = bad(1, 0, 5);
    i.rotate(kPi / 2);
    expectVec(i, 1, 0, 5, false);

    VqVector c = v3(2, 1, 3);
    // Relative to the centre (1, 1) the vector is (1, 0). Half a turn makes it (-1, 0), which
    // lands on (0, 1), and z stays 3.
    const VqVector rc = c.rotate(kPi, v3(1, 1, 0));
    EXPECT_NEAR(c.x, 0.0, 1e-15);
    EXPECT_NEAR(c.y, 1.0, 1e-15);
    EXPECT_EQ(c.z, 3.0);
    EXPECT_TRUE(c.valid);
    EXPECT_EQ(rc.x, c.x);

    // About an invalid centre nothing turns, and the vector becomes invalid.
    VqVector d = v3(2, 1, 3);
    d.rotate(kPi, bad(1, 1, 0));
    expectVec(d, 2, 1, 3, false);
}

TEST(VectorChanges, Scale)
{
    VqVector v = v3(2, 2, 0);
    // The offset from the centre is (1, 1); doubled and added back to (1, 1) it gives (3, 3).
    const VqVector r = v.scale(2.0, v3(1, 1, 0));
    expectVec(v, 3, 3, 0, true);
    expectVec(r, 3, 3, 0, true);

    VqVector w = v3(1, 1, 1);
    w.scale(v3(2, 3, 4), VqVector::nullVector);
    expectVec(w, 2, 3, 4, true);

    // About the origin the factor's flag takes no part and the flag stays.
    VqVector k = bad(1, 1, 1);
    k.scale(bad(2, 2, 2), VqVector::nullVector);
    expectVec(k, 2, 2, 2, false);

    // An invalid origin is not the origin: the result takes the centre's flag.
    VqVector m = v3(1, 2, 3);
    // VqVector::invalid has the coordinates of the origin but differs from it by its flag. The
    // scaling therefore goes through the centre, which leaves the numbers as they would be about
    // the origin but carries over the invalid flag.
    m.scale(2.0, VqVector::invalid);
    expectVec(m, 2, 4, 6, false);
}

TEST(VectorChanges, PlaceholdersChangeNothing)
{
    // VqLine and VqBox are declared only; any storage stands in for them.
    alignas(8) static const char storage[64] = {};
    // Binding references to plain bytes works only as long as mirror and isInside do not look at
    // their arguments. Once they do, this test needs real objects.
    const VqLine& line = *reinterpret_cast<const VqLine*>(storage);
    const VqBox& box = *reinterpret_cast<const VqBox*>(storage);

    VqVector v = v3(3, 4, 0);
    // The result is still (3, 4), not (0.6, 0.8): for a vector of length 1 the call to use is
    // getUnitVector.
    expectVec(v.normalize(), 3, 4, 0, true);
    expectVec(v.getNormalized(), 3, 4, 0, true);
    expectVec(v.mirror(v3(0, 0), v3(1, 0)), 3, 4, 0, true);
    expectVec(v.mirror(line), 3, 4, 0, true);
    expectVec(v.flipHorizontal(), 3, 4, 0, true);
    expectVec(v.flipVertical(), 3, 4, 0, true);
    expectVec(v, 3, 4, 0, true);
    EXPECT_FALSE(v.isInside(box));
}
