#include "geometry/VqRect.h"

#include <cstring>

VqRect::VqRect() : aux{}, xMin(0.0), yMax(0.0), xMax(0.0), yMin(0.0), valid(false) {}

// Every copy, and so every box returned by value, is valid.
VqRect::VqRect(const VqRect& r)
    : xMin(r.xMin), yMax(r.yMax), xMax(r.xMax), yMin(r.yMin), valid(true)
{
    std::memcpy(aux, r.aux, sizeof aux);
}

VqRect& VqRect::operator=(const VqRect& r)
{
    std::memmove(aux, r.aux, sizeof aux);
    xMin = r.xMin;
    yMax = r.yMax;
    xMax = r.xMax;
    yMin = r.yMin;
    valid = r.valid;
    return *this;
}

// Both extents below 1e-10: a polyline treats such a box as not yet computed.
bool VqRect::isNull() const
{
    return (xMax - xMin) < 1e-10 && (yMax - yMin) < 1e-10;
}

void VqRect::reset()
{
    std::memset(aux, 0, sizeof aux);
    xMin = yMax = xMax = yMin = 0.0;
}
