/*
 * Closes open contours along fault lines and moves the closures that are large enough into a
 * separate list. For each contour, both end segments are prolonged onto the faults nearby, and the
 * nearest hit of each end is kept. When both ends settle on the same fault, the two hits are
 * located on its segments, and the run of fault nodes between them is appended to the contour as
 * its closing side. The contours are worked on in parallel, each task changing only its own
 * contour and flag; the shared lists change afterwards, in one serial pass.
 */
#include "analysis/stages/faultClosures.h"

#include "kernel/BoxIndex.h"
#include "kernel/lineTests.h"
#include "geometry/VqPlNode.h"
#include "geometry/VqPoint.h"
#include "geometry/planar.h"
#include "parallel/threadPool.h"
#include "polyline/VqPlineList.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Inclusive at both bounds, which may come in either order.
bool between(double v, double a, double b)
{
    return std::min(a, b) <= v && v <= std::max(a, b);
}

} // namespace

int intersectSegments(double x1, double y1, double x2, double y2,
                      double& x3, double& y3, double& x4, double& y4, bool extend)
{
    // Ends named by x: a, b for segment 1, c, d for segment 2.
    const bool swap1 = x1 > x2;
    // The ends are copied before any result is written, because x3 to y4 carry segment 2 in and
    // the meeting point out. With the ends sorted by x, the range tests below need no second
    // orientation, and xb - xa and xd - xc are positive once the vertical cases are gone.
    const double xa = swap1 ? x2 : x1, ya = swap1 ? y2 : y1;
    const double xb = swap1 ? x1 : x2, yb = swap1 ? y1 : y2;
    const bool swap2 = x3 > x4;
    const double xc = swap2 ? x4 : x3, yc = swap2 ? y4 : y3;
    const double xd = swap2 ? x3 : x4, yd = swap2 ? y3 : y4;
    const bool vertical1 = xa == xb;
    const bool vertical2 = xc == xd;

    if (vertical1 && vertical2) {
        if (xa != xc)
            return 0;
        const double lo1 = std::min(ya, yb), hi1 = std::max(ya, yb);
        const double lo2 = std::min(yc, yd), hi2 = std::max(yc, yd);
        if (lo1 > hi2 || lo2 > hi1)
            return 0;
        // Spans that only touch give one point, not an overlap of no length: y 2 to 5 against y 0
        // to 2 meets at y = 2.
        if (lo1 == hi2) {
            x3 = xc;
            y3 = lo1;
            return 1;
        }
        if (hi1 == lo2) {
            x3 = xc;
            y3 = hi1;
            return 1;
        }
        x3 = xc;
        y3 = std::max(lo1, lo2);
        x4 = xc;
        y4 = std::min(hi1, hi2);
        return 2;
    }

    if (vertical2) {
        const double x = xc;
        const double y = ya + (x - xa) * (yb - ya) / (xb - xa);
        if (!between(y, yc, yd) || (!extend && !(xa <= x && x <= xb)))
            return 0;
        x3 = x;
        y3 = y;
        return 1;
    }

    if (vertical1) {
        // Segment 2 is never prolonged, so its x range must hold the vertical line even with
        // `extend`; only the test against the height of segment 1 is dropped then.
        if (xa < xc || xd < xa)
            return 0;
        const double x = xa;
        const double y = yc + (x - xc) / (xd - xc) * (yd - yc);
        if (!extend && !between(y, ya, yb))
            return 0;
        x3 = x;
        y3 = y;
        return 1;
    }

    const double m2 = (yd - yc) / (xd - xc);
    const double m1 = (yb - ya) / (xb - xa);
    if (m1 == m2) {
        // Parallel: only the same line shares a stretch, and only within both x ranges.
        if (xc > xb || xa > xd)
            return 0;
        // Equal slopes with different heights at x = 0 are separate parallel lines. Both
        // comparisons are exact, without tolerance.
        if (ya - m1 * xa != yc - m2 * xc)
            return 0;
        const double x = std::max(xa, xc);
        const double xe = std::min(xb, xd);
        x3 = x;
        y3 = yc + (x - xc) * m2;
        if (x == xe)
            return 1;
        x4 = xe;
        y4 = yc + (xe - xc) * m2;
        return 2;
    }

    // Solves ya + m1 (x - xa) = yc + m2 (x - xc); m2 - m1 is not zero here. For (0,0)-(1,1) and
    // (0,4)-(4,0), m1 = 1 and m2 = -1 give x = -4 / -2 = 2 and y = 2, which counts only with
    // `extend` because xb is 1.
    const double x = (m2 * xc + (ya - yc) - m1 * xa) / (m2 - m1);
    const double y = yc + (x - xc) * m2;
    if (!(xc <= x && x <= xd) || (!extend && !(xa <= x && x <= xb)))
        return 0;
    x3 = x;
    y3 = y;
    return 1;
}

bool endSegmentHit(const VqPlNode& neighbour, const VqPlNode& end, const VqPline& fault,
                   VqPlNode& hit, bool extend)
{
    const int n = fault.getCount();
    if (n < 2)
        return false;
    const VqPlNode* f = fault.getData();
    double left = f[0].x, right = f[0].x, bottom = f[0].y, top = f[0].y;
    for (int k = 1; k < n; ++k) {
        left = std::min(left, f[k].x);
        right = std::max(right, f[k].x);
        bottom = std::min(bottom, f[k].y);
        top = std::max(top, f[k].y);
    }

    bool found = false;
    int bestSegment = 0;
    double bestX = 0, bestY = 0, bestDistance = 0;
    for (int j = 1; j < n; ++j) {
        const VqPlNode& a = f[j - 1];
        const VqPlNode& b = f[j];
        double hx, hy;
        // Tested first so that an end already touching the fault is its own hit at distance 0,
        // even where rounding would make the exact intersection miss.
        if (detourThrough(end.x, end.y, a.x, a.y, b.x, b.y) < kOnLineTolerance) {
            // The end already lies on this fault segment.
            hx = end.x;
            hy = end.y;
        } else {
            double x3 = a.x, y3 = a.y, x4 = b.x, y4 = b.y;
            // The segment as it stands is tried before its prolongation, so a real crossing skips
            // the two checks that apply to prolonged hits.
            if (intersectSegments(neighbour.x, neighbour.y, end.x, end.y, x3, y3, x4, y4, false) != 0) {
                hx = x3;
                hy = y3;
            } else {
                x3 = a.x, y3 = a.y, x4 = b.x, y4 = b.y;
                if (intersectSegments(neighbour.x, neighbour.y, end.x, end.y, x3, y3, x4, y4, extend) == 0)
                    continue;
                // A prolongation counts only beyond the end, and within the fault's extent.
                if (planarDistance(end.x, end.y, x3, y3) > planarDistance(neighbour.x, neighbour.y, x3, y3))
                    continue;
                if (!(left <= x3 && x3 <= right && bottom <= y3 && y3 <= top))
                    continue;
                hx = x3;
                hy = y3;
            }
        }
        const double d = planarDistance(end.x, end.y, hx, hy);
        // The strict comparison keeps the earlier segment on a tie, as when the hit is a node
        // shared by two segments.
        if (!found || d < bestDistance) {
            found = true;
            bestSegment = j;
            bestX = hx;
            bestY = hy;
            bestDistance = d;
        }
    }
    if (!found)
        return false;

    hit.x = bestX;
    hit.y = bestY;
    hit.z = 0;
    hit.L = 0;
    hit.A = 0;

    // The chosen hit must lie within its segment's span along x or along y.
    const VqPlNode& a = f[bestSegment - 1];
    const VqPlNode& b = f[bestSegment];
    // Only the nearest hit is tested; when it fails, no farther one is tried. An end accepted by
    // tolerance can sit just past the tip of its segment: with (0,0)-(10,0), a hit at (10.001,0)
    // fails along x, and the equal y values offer no span. `hit` is already filled then, so
    // callers must go by the return value.
    return (b.x > a.x && a.x <= hit.x && hit.x <= b.x) || (a.x > b.x && b.x <= hit.x && hit.x <= a.x)
        || (b.y > a.y && a.y <= hit.y && hit.y <= b.y) || (a.y > b.y && b.y <= hit.y && hit.y <= a.y);
}

int segmentIndexOf(const VqPoint& p, const VqPline& line)
{
    const int n = line.getCount();
    const VqPlNode* nodes = line.getData();
    // A point on a node shared by two segments gets the lower index: on node 3 the answer is 3,
    // not 4.
    for (int i = 1; i < n; ++i) {
        if (detourThrough(p.x, p.y, nodes[i - 1].x, nodes[i - 1].y, nodes[i].x, nodes[i].y) <= kOnLineTolerance)
            return i;
    }
    return -1;
}

VqPline faultPath(const VqPoint& headHit, const VqPoint& tailHit, const VqPline& fault)
{
    const int i = segmentIndexOf(headHit, fault);
    const int e = segmentIndexOf(tailHit, fault);
    if (i == -1 || e == -1 || i == e)
        return VqPline();

    const int n = fault.getCount();
    const VqPlNode* f = fault.getData();

    VqPline direct;
    direct.addTailPt(VqPlNode(headHit));
    // Segment i runs from node i - 1 to node i, so hits on segments 2 and 5 have nodes 2, 3 and 4
    // between them; in the other direction the same nodes come as 4, 3, 2.
    if (i < e) {
        for (int k = i; k <= e - 1; ++k)
            direct.addTailPt(f[k]);
    } else {
        for (int k = i - 1; k >= e; --k)
            direct.addTailPt(f[k]);
    }
    direct.addTailPt(VqPlNode(tailHit));

    // Fault ends farther apart than the hits: the fault is open, walk it directly.
    if (fault.getHeadTailDistance() > planarDistance(headHit, tailHit))
        return direct;

    // The fault is closed enough to walk around through its two ends.
    VqPline around;
    around.addTailPt(VqPlNode(headHit));
    // The complement of the direct run, passing from one fault end to the other. With 8 nodes and
    // hits on segments 2 and 5 it takes nodes 1, 0, 7, 6, 5.
    if (i < e) {
        for (int k = i - 1; k >= 0; --k)
            around.addTailPt(f[k]);
        for (int k = n - 1; k >= e; --k)
            around.addTailPt(f[k]);
    } else {
        for (int k = i; k <= n - 1; ++k)
            around.addTailPt(f[k]);
        for (int k = 0; k <= e - 1; ++k)
            around.addTailPt(f[k]);
    }
    around.addTailPt(VqPlNode(tailHit));

    // The lengths must be computed before they are compared; on a tie the direct run wins.
    direct.calculateLength();
    around.calculateLength();
    return direct.getLength() > around.getLength() ? around : direct;
}

VqPline oneSegmentFaultPath(const VqPoint& headHit, const VqPoint& tailHit, const VqPline& fault)
{
    const int i = segmentIndexOf(headHit, fault);
    // An empty result of faultPath does not tell why it is empty, so the shared segment is
    // established again here.
    if (i == -1 || i != segmentIndexOf(tailHit, fault) || planarDistance(headHit, tailHit) == 0.0)
        return VqPline();
    VqPline path;
    path.addTailPt(VqPlNode(headHit));
    path.addTailPt(VqPlNode(tailHit));
    return path;
}

namespace vq::detail {

namespace {

// The nearest fault hit of one contour end so far.
struct EndHit
{
    // Meaningful only once `fault` is no longer -1, as is `distance`.
    VqPlNode hit;
    int fault = -1;
    double distance = 0;

    void offer(const VqPlNode& neighbour, const VqPlNode& end, const VqPline& f, int faultIndex,
               double searchDistance)
    {
        VqPlNode h;
        if (!endSegmentHit(neighbour, end, f, h, true))
            return;
        // Measured to the nearer end of the segment, so a crossing close to the neighbour counts
        // as close too: with neighbour (0,0), end (10,0) and a hit at (2,0), d is 2, not 8. The
        // limit is exclusive, so a search distance of 0 accepts nothing.
        const double d = std::min(planarDistance(h, neighbour), planarDistance(h, end));
        // Ties keep the earlier fault.
        if (d < searchDistance && (fault < 0 || d < distance)) {
            hit = h;
            fault = faultIndex;
            distance = d;
        }
    }
};

} // namespace

// Every entry of `contours` must be non-null, since each is dereferenced unchecked. `closed` is
// appended to, not cleared. A contour whose closure falls short of the least area stays in
// `contours` with the path nodes already added.
void takeFaultClosedContours(VqPlineList& contours, const VqPlineList& faults, const FaultClosureRule& rule,
                             VqPlineList& closed)
{
    QVector<VqRect> faultBoxes;
    QVector<bool> present;
    boxesOf(faults, faultBoxes, present);
    const BoxIndex faultIndex(faultBoxes, present);

    // Whether a contour closes against a fault, and the path it closes along,
    // depend on that contour and the faults alone: the contours are closed
    // side by side, each on one thread, the last first (the failure of the
    // first closed is the one raised); the closures are then taken from the
    // last on, as one pass from the last would take them.
    QList<VqPline*>& c = contours.plines;
    const QList<VqPline*>& view = c;
    const int count = view.count();
    // One char per contour, not std::vector<bool>: that packs flags into shared words, and tasks
    // writing neighbouring flags at once would race.
    std::vector<char> taken(static_cast<std::size_t>(count), 0);
    forEachOnPool(count, [&](int k) {
        const int i = count - 1 - k;
        VqPline* contour = view.at(i);
        const int n = contour->getCount();
        if (n < 2)
            return;
        VqRect contourBox = contour->calculateBox();
        // A prolonged end can meet a fault outside the contour's own box. With a search distance
        // of 5, an x range of 0 to 10 becomes -5 to 15.
        if (rule.nearbyFaults) {
            contourBox.setXMin(contourBox.getXMin() - rule.searchDistance);
            contourBox.setYMin(contourBox.getYMin() - rule.searchDistance);
            contourBox.setXMax(contourBox.getXMax() + rule.searchDistance);
            contourBox.setYMax(contourBox.getYMax() + rule.searchDistance);
        }
        const VqPlNode head = contour->getAtPt(0);
        const VqPlNode second = contour->getAtPt(1);
        const VqPlNode tail = contour->getAtPt(n - 1);
        // With two nodes, `second` is the tail and `secondLast` the head, so the single segment is
        // prolonged both ways.
        const VqPlNode secondLast = contour->getAtPt(n - 2);

        // The faults whose boxes overlap the contour's, in list order.
        EndHit headEnd, tailEnd;
        QVector<int> nearFaults;
        faultIndex.overlapping(contourBox, nearFaults);
        for (int f : qAsConst(nearFaults)) {
            const VqPline& fault = *faults.getPline(f);
            headEnd.offer(second, head, fault, f, rule.searchDistance);
            tailEnd.offer(secondLast, tail, fault, f, rule.searchDistance);
        }
        // Each end has only its nearest fault to offer: if the head settles on fault 3 and the
        // tail on fault 4, the contour stays open even when both could reach fault 3.
        if (headEnd.fault < 0 || headEnd.fault != tailEnd.fault)
            return;

        const VqPoint headHit(headEnd.hit), tailHit(tailEnd.hit);
        const VqPline& fault = *faults.getPline(headEnd.fault);
        VqPline path = faultPath(headHit, tailHit, fault);
        if (path.isEmpty() && rule.nearbyFaults)
            path = oneSegmentFaultPath(headHit, tailHit, fault);
        if (path.isEmpty())
            return;
        // Tail, tail hit, back along the fault to the head hit, and on to the head.
        for (int k = path.getCount() - 1; k >= 0; --k)
            contour->addTailPt(path.getAtPt(k));
        // The added nodes change the outline, so the area is computed anew before it is compared.
        contour->calculateArea();
        taken[std::size_t(i)] = contour->getArea() >= rule.minArea;
    });
    // Going down keeps the remaining indices valid, as takeAt shifts those behind it: with 1 and 3
    // flagged, 3 leaves first and 1 still names its contour. `closed` receives them in that order.
    for (int i = count - 1; i >= 0; --i)
        if (taken[std::size_t(i)])
            closed.addPline(c.takeAt(i));
}

} // namespace vq::detail
