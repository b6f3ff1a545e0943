#pragma once

#include <QString>

#include <algorithm>
#include <limits>

// Coordinates beyond this are no map's. The structure measures search the
// inscribed circle to 0.01 map units, and on outlines a few 1e12 across
// that search takes minutes or never ends; 1e10 leaves a wide margin.
constexpr double mapCoordinateLimit = 1e10;

// The bounding box of map coordinates; empty until a point is included.
struct MapExtent
{
    double xMin = std::numeric_limits<double>::infinity();
    double yMin = std::numeric_limits<double>::infinity();
    double xMax = -std::numeric_limits<double>::infinity();
    double yMax = -std::numeric_limits<double>::infinity();

    bool isEmpty() const { return xMin > xMax || yMin > yMax; }
    void include(double x, double y)
    {
        xMin = std::min(xMin, x);
        yMin = std::min(yMin, y);
        xMax = std::max(xMax, x);
        yMax = std::max(yMax, y);
    }
    bool overlaps(const MapExtent& o) const
    {
        return !isEmpty() && !o.isEmpty() && xMin <= o.xMax && o.xMin <= xMax && yMin <= o.yMax && o.yMin <= yMax;
    }
    // "x 430000 to 442000, y 6500000 to 6509000"
    QString text() const
    {
        return QStringLiteral("x %1 to %2, y %3 to %4")
            .arg(xMin, 0, 'g', 10).arg(xMax, 0, 'g', 10).arg(yMin, 0, 'g', 10).arg(yMax, 0, 'g', 10);
    }
};
