#pragma once

#include <cfloat>
#include <cmath>
#include <limits>

namespace vq {

// Round to the nearest float; a magnitude beyond the float range becomes an
// infinity of the same sign (a plain conversion of such a value is undefined).
inline float nearestFloat(double v)
{
    // Halfway between FLT_MAX and 2^128: from here on the nearest float is infinity.
    constexpr double overflow = 0x1.ffffffp127;
    constexpr float inf = std::numeric_limits<float>::infinity();
    if (std::isnan(v))
        return std::numeric_limits<float>::quiet_NaN();
    if (v >= overflow)
        return inf;
    if (v <= -overflow)
        return -inf;
    if (v > FLT_MAX)
        return FLT_MAX;
    if (v < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(v);
}

} // namespace vq
