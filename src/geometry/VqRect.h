#pragma once

#include "geometry/vqexport.h"

// Axis-aligned bounding box, cached by a polyline. Null (not yet computed)
// while both extents are below 1e-10.
class VQ_EXPORT VqRect
{
public:
    char aux[32];
    double xMin;
    double yMax;
    double xMax;
    double yMin;
    bool valid;

    VqRect();
    // Takes aux and the coordinates; the copy is always valid.
    VqRect(const VqRect& r);
    VqRect& operator=(const VqRect& r);

    double getXMin() const { return xMin; }
    double getYMax() const { return yMax; }
    double getXMax() const { return xMax; }
    double getYMin() const { return yMin; }
    void setXMin(double v) { xMin = v; }
    void setYMax(double v) { yMax = v; }
    void setXMax(double v) { xMax = v; }
    void setYMin(double v) { yMin = v; }

    bool isNull() const;
    void reset();
};
