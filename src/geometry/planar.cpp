#include "geometry/planar.h"

#include "geometry/VqVector.h"

#include <climits>
#include <cmath>

bool fuzzyEqual(double a, double b)
{
    return std::fabs(b - a) < kFuzzyTolerance;
}

double planarDistance(const VqVector& a, const VqVector& b)
{
    return planarDistance(a.x, a.y, b.x, b.y);
}

double planarDistance(double x1, double y1, double x2, double y2)
{
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

int truncateToInt32(double v)
{
    // The machine's truncating conversion gives INT_MIN for NaN and for values
    // outside the 32-bit range; keep that answer without undefined behaviour.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return INT_MIN;
    return static_cast<int>(v);
}
