/*
 * Computes with three-dimensional vectors that carry a validity flag beside their coordinates.
 * Sums, differences and other vectors built from a pair combine both flags, and the magnitudes
 * turn a cleared flag into NaN, which getAngle then has to handle. Angles are in radians and
 * measured in the xy-plane, except for the elevation. rotate and setMagnitude2d read the polar
 * form through getAngle and getMagnitude2d, then write x and y back. Turning or scaling about a
 * centre subtracts it, changes the offset in place and adds the centre again.
 */
#include "geometry/VqVector.h"

#include "geometry/planar.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Being finite, it still orders normally in a comparison of distances, where NaN would make each
// test false.
constexpr double kFarAway = 1e+300; // distance to or from an invalid vector
} // namespace

// Constant-initialised: usable from any other static initialiser.
const VqVector VqVector::nullVector(ConstantTag{}, 0.0, 0.0, 0.0, true);
const VqVector VqVector::invalid(ConstantTag{}, 0.0, 0.0, 0.0, false);

// ---- record: construction, access, comparison ----

VqVector::VqVector() : x(0.0), y(0.0), z(0.0), valid(true) {}

VqVector::VqVector(double x, double y, double z, bool valid) : x(x), y(y), z(z), valid(valid) {}

VqVector& VqVector::operator=(const VqVector& v)
{
    x = v.x;
    y = v.y;
    z = v.z;
    valid = v.valid;
    return *this;
}

// Revives an invalid vector, unlike setPolar, which leaves the flag as it is.
void VqVector::set(double nx, double ny, double nz)
{
    x = nx;
    y = ny;
    z = nz;
    valid = true;
}

// Two invalid vectors are equal whatever they hold; valid ones compare exactly.
bool VqVector::operator==(const VqVector& v) const
{
    if (!valid)
        return !v.valid;
    return v.valid && x == v.x && y == v.y && z == v.z;
}

bool VqVector::operator!=(const VqVector& v) const
{
    return !(*this == v);
}

// ---- arithmetic ----

VqVector VqVector::operator+(const VqVector& v) const
{
    return VqVector(x + v.x, y + v.y, z + v.z, valid && v.valid);
}

VqVector VqVector::operator-(const VqVector& v) const
{
    return VqVector(x - v.x, y - v.y, z - v.z, valid && v.valid);
}

VqVector VqVector::operator-() const
{
    return VqVector(-x, -y, -z, valid);
}

VqVector VqVector::getNegated() const
{
    return -*this;
}

VqVector VqVector::operator*(double s) const
{
    return VqVector(x * s, y * s, z * s, valid);
}

VqVector VqVector::operator/(double s) const
{
    return VqVector(x / s, y / s, z / s, valid);
}

void VqVector::operator+=(const VqVector& v)
{
    x += v.x;
    y += v.y;
    z += v.z;
    valid = valid && v.valid;
}

void VqVector::operator-=(const VqVector& v)
{
    x -= v.x;
    y -= v.y;
    z -= v.z;
    valid = valid && v.valid;
}

void VqVector::operator*=(double s)
{
    x *= s;
    y *= s;
    z *= s;
}

void VqVector::operator/=(double s)
{
    x /= s;
    y /= s;
    z /= s;
}

VqVector VqVector::getAverage(const VqVector& a, const VqVector& b)
{
    return VqVector((a.x + b.x) * 0.5, (a.y + b.y) * 0.5, (a.z + b.z) * 0.5, a.valid && b.valid);
}

VqVector VqVector::getCrossProduct(const VqVector& a, const VqVector& b)
{
    return VqVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x,
                    a.valid && b.valid);
}

// The flags are ignored here, so a caller that cares must check them first.
double VqVector::getDotProduct(const VqVector& a, const VqVector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Works per coordinate, so the result can be a corner that is neither operand: (1, 5, 0) and (3,
// 2, 0) give (3, 5, 0).
VqVector VqVector::getMaximum(const VqVector& a, const VqVector& b)
{
    return VqVector(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z,
                    a.valid && b.valid);
}

VqVector VqVector::getMinimum(const VqVector& a, const VqVector& b)
{
    return VqVector(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z,
                    a.valid && b.valid);
}

VqVector VqVector::createPolar(double r, double a)
{
    return VqVector(std::cos(a) * r, std::sin(a) * r, 0.0, true);
}

// ---- measures ----

double VqVector::getMagnitude() const
{
    return valid ? std::sqrt(x * x + y * y + z * z) : kNaN;
}

double VqVector::getMagnitude2d() const
{
    return valid ? std::sqrt(x * x + y * y) : kNaN;
}

double VqVector::getSquaredMagnitude() const
{
    return valid ? x * x + y * y + z * z : kNaN;
}

double VqVector::getDistanceTo(const VqVector& v) const
{
    if (!valid || !v.valid)
        return kFarAway;
    // Both flags are set by now, so the difference is valid and its magnitude is not the NaN of an
    // invalid vector.
    return (*this - v).getMagnitude();
}

double VqVector::getDistanceTo2d(const VqVector& v) const
{
    if (!valid || !v.valid)
        return kFarAway;
    return (*this - v).getMagnitude2d();
}

VqVector VqVector::getUnitVector() const
{
    const double m = getMagnitude();
    return VqVector(x / m, y / m, z / m, valid);
}

// t is not clamped: from x = 2 to x = 10, t = 0.25 gives 4 and t = 1.5 gives 14. The result is
// marked valid whatever the operands' flags say.
VqVector VqVector::getLerp(const VqVector& v, double t) const
{
    return VqVector(x + (v.x - x) * t, y + (v.y - y) * t, z + (v.z - z) * t, true);
}

// Polar angle in [0, 2pi); 0 for a vector too short to have a direction,
// which includes an invalid one (its magnitude is NaN).
double VqVector::getAngle() const
{
    const double m = getMagnitude2d();
    // Negated on purpose: NaN fails every ordering test, so m <= 1e-06 would let an invalid vector
    // through.
    if (!(m > 1e-06))
        return 0.0;
    // The dot product with the x axis is just x, so c is the cosine of the angle. Rounding can
    // push it slightly past 1 or -1, where acos would return NaN.
    const double c = getDotProduct(*this, VqVector(1.0, 0.0, 0.0, true)) / m;
    double angle;
    if (c >= 1.0)
        angle = 0.0;
    else if (c < -1.0)
        angle = kPi;
    else
        angle = std::acos(c);
    // acos covers only the upper half-turn, so vectors below the x axis are reflected: (0, -2)
    // gives pi/2 first, then 3pi/2.
    if (y < 0.0)
        angle = kTwoPi - angle;
    return angle;
}

// Direction from this vector towards v: from (1, 1) to (1, 3) the difference is (0, 2) and the
// angle pi/2. Coinciding points give 0.
double VqVector::getAngleTo(const VqVector& v) const
{
    if (!valid || !v.valid)
        return kNaN;
    return (v - *this).getAngle();
}

// Elevation above the xy-plane; only the upper bound of the cosine is clamped.
double VqVector::getAngleToPlaneXY() const
{
    const double m = getMagnitude();
    // NaN is not below the limit, so an invalid vector passes on and the result is NaN.
    if (m < 1e-04)
        return kHalfPi;
    const double c = getDotProduct(*this, VqVector(0.0, 0.0, 1.0, true)) / m;
    if (c > 1.0)
        return 0.0;
    return kHalfPi - std::acos(c);
}

// The corners may come in any order and the edges count as inside; z and the flags play no part.
bool VqVector::isInWindow(const VqVector& a, const VqVector& b)
{
    return std::min(a.x, b.x) <= x && x <= std::max(a.x, b.x)
        && std::min(a.y, b.y) <= y && y <= std::max(a.y, b.y);
}

// ---- changes in place ----

void VqVector::setPolar(double r, double a)
{
    x = std::cos(a) * r;
    y = std::sin(a) * r;
    z = 0.0;
}

void VqVector::setAngle(double a)
{
    // The length must be read before x changes, since it depends on the old x and y.
    const double m = getMagnitude2d();
    x = std::cos(a) * m;
    y = std::sin(a) * m;
    z = 0.0;
}

void VqVector::setMagnitude2d(double m)
{
    // Taken before the coordinates are overwritten. A vector too short to have a direction reports
    // 0 and so ends up along the positive x axis.
    const double a = getAngle();
    x = std::cos(a) * m;
    y = std::sin(a) * m;
    z = 0.0;
}

VqVector VqVector::rotate(double a)
{
    if (valid) {
        // Angle and length both come from the old coordinates: (0, 2) turned by pi/2 has t = pi
        // and m = 2, giving (-2, 0) up to rounding. z is kept.
        const double t = getAngle() + a;
        const double m = getMagnitude2d();
        x = std::cos(t) * m;
        y = std::sin(t) * m;
    }
    // The caller gets a copy, so a further call chained onto the result does not alter this
    // vector.
    return *this;
}

VqVector VqVector::rotate(double a, const VqVector& c)
{
    const bool f = valid && c.valid;
    VqVector d = *this - c; // carries f
    if (f)
        d.rotate(a);
    *this = c + d;
    return *this;
}

// About the origin the factors apply in place; about any other centre the
// offset from the centre is scaled and moved back.
VqVector VqVector::scale(const VqVector& f, const VqVector& c)
{
    // An invalid centre fails this test even at zero, so the subtraction below clears the flag of
    // the result. The flag of f is not consulted.
    if (c.valid && c.x == 0.0 && c.y == 0.0 && c.z == 0.0) {
        x *= f.x;
        y *= f.y;
        z *= f.z;
        return *this;
    }
    VqVector d = *this - c;
    // Passing nullVector selects the in-place branch, so the recursion ends after one step. With x
    // = 5, centre 3 and factor 2, the offset 2 becomes 4 and x becomes 7.
    d.scale(f, nullVector);
    *this = d + c;
    return *this;
}

VqVector VqVector::scale(double s, const VqVector& c)
{
    return scale(VqVector(s, s, s, true), c);
}

// ---- kept for hosts: these change nothing ----

VqVector VqVector::normalize()
{
    return *this;
}

// The length stays as it was; getUnitVector is the method that divides by the magnitude.
VqVector VqVector::getNormalized() const
{
    return *this;
}

VqVector VqVector::mirror(const VqVector&, const VqVector&)
{
    return *this;
}

VqVector VqVector::mirror(const VqLine&)
{
    return *this;
}

VqVector VqVector::flipHorizontal()
{
    return *this;
}

VqVector VqVector::flipVertical()
{
    return *this;
}

bool VqVector::isInside(const VqBox&) const
{
    return false;
}
