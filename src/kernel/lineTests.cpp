/*
 * Measures closeness to a polyline by extra path length, trying each node before the segment that
 * ends there, and compares boxes as closed integer ranges.
 */
#include "kernel/lineTests.h"

#include "geometry/VqPoint.h"
#include "geometry/VqRect.h"
#include "geometry/planar.h"
#include "polyline/VqPline.h"

#include <cmath>
#include <cstdint>

double detourThrough(double px, double py, double ax, double ay, double bx, double by)
{
    return std::fabs(planarDistance(ax, ay, bx, by)
                     - (planarDistance(ax, ay, px, py) + planarDistance(px, py, bx, by)));
}

bool isOnPline(double px, double py, const VqPline& line)
{
    const int n = line.getCount();
    const VqPlNode* nodes = line.getData();
    for (int i = 0; i < n; ++i) {
        const VqPlNode& b = nodes[i];
        if (std::fabs(px - b.x) < kOnLineTolerance && std::fabs(py - b.y) < kOnLineTolerance)
            return true;
        // The tolerance bounds the extra length, not the sideways offset: a point 0.5 beside the
        // middle of a 100-long segment adds about 0.005 and counts as on it.
        if (i > 0 && detourThrough(px, py, nodes[i - 1].x, nodes[i - 1].y, b.x, b.y) <= kOnLineTolerance)
            return true;
    }
    return false;
}

bool isOnPline(const VqPoint& p, const VqPline& line)
{
    return isOnPline(p.x, p.y, line);
}

// Coordinates beyond the 32-bit range, or NaN, truncate to INT_MIN, as the
// machine's conversion does.
bool boxesOverlap(const VqRect& a, const VqRect& b)
{
    const int32_t aLeft = truncateToInt32(a.xMin), aTop = truncateToInt32(a.yMax);
    const int32_t aRight = truncateToInt32(a.xMax), aBottom = truncateToInt32(a.yMin);
    const int32_t bLeft = truncateToInt32(b.xMin), bTop = truncateToInt32(b.yMax);
    const int32_t bRight = truncateToInt32(b.xMax), bBottom = truncateToInt32(b.yMin);
    // Strict comparisons let equal edges meet: a right edge at 10.2 and a left edge at 10.9 both
    // truncate to 10, so they do not separate the boxes.
    return !(aTop < bBottom || aBottom > bTop || aLeft > bRight || aRight < bLeft);
}
