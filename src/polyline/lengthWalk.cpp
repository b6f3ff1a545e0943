/*
 * Bisects the nodes' L for the segment holding a length, then interpolates a coordinate on it;
 * out-of-range codes must be caught between the two calls.
 */
#include "polyline/lengthWalk.h"

#include "polyline/VqPline.h"

#include <cmath>

int findSegmentAtLength(double s, const VqPline& line)
{
    const int n = line.getCount();
    const VqPlNode* nodes = line.getData();
    const double first = nodes[0].L;
    const double last = nodes[n - 1].L;

    // Lengths outside the line, whichever way its L runs.
    if (last >= first) {
        if (s > last)
            return n + 100;
        if (s < first)
            return -100;
    } else {
        if (s < last)
            return n + 100;
        if (s > first)
            return -100;
    }
    if (std::fabs(s - first) < 1e-10)
        return 0;
    // The last node starts no segment, so its length belongs to the one before it.
    if (std::fabs(s - last) < 1e-10)
        return n - 2;

    // Bisection: s stays between L(lo) and L(hi).
    int lo = 0;
    int hi = n - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        // Positive means s lies on the same side of both nodes, whether L rises or falls. For L =
        // 0, 10, 20, 30 and s = 20, mid = 2 gives 0, so lo becomes 2.
        if ((s - nodes[mid].L) * (s - nodes[hi].L) > 1e-10)
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

double interpolateAtLength(double s, int i, const VqPline& line, VqAxis axis)
{
    const VqPlNode& from = line.getAtPt(i);
    const VqPlNode& to = line.getAtPt(i + 1);
    const double e = from.L;
    const double d = to.L;
    const double f = axis == VqAxis::X ? from.x : from.y;
    const double g = axis == VqAxis::X ? to.x : to.y;
    // Coinciding lengths would divide by zero.
    if (std::fabs(d - e) < 1e-30)
        return f;
    return f + (g - f) * (s - e) / (d - e);
}
