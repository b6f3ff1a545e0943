#include "analysis/stages/crossings.h"

#include "geometry/planar.h"
#include "polyline/VqPline.h"
#include "polyline/lengthWalk.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

float f32(double v)
{
    return static_cast<float>(v);
}

bool isZero(double v)
{
    return fuzzyEqual(v, 0.0);
}

VqPlNode difference(const VqPlNode& p, const VqPlNode& q)
{
    return VqPlNode(p.x - q.x, p.y - q.y);
}

// The extent of a segment as the segment test sees it: x in double, y rounded
// to single precision.
struct SegmentExtent
{
    double xMin;
    double xMax;
    float yMin;
    float yMax;

    SegmentExtent(const VqPlNode& p, const VqPlNode& q)
        : xMin(std::min(p.x, q.x))
        , xMax(std::max(p.x, q.x))
        , yMin(std::min(f32(p.y), f32(q.y)))
        , yMax(std::max(f32(p.y), f32(q.y)))
    {
        // A coordinate that is not a number fails every comparison of the
        // segment test, whose extent test then may not reject the pair: such a
        // segment meets every other.
        if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(q.x) || std::isnan(q.y)) {
            xMin = -std::numeric_limits<double>::infinity();
            xMax = std::numeric_limits<double>::infinity();
            yMin = -std::numeric_limits<float>::infinity();
            yMax = std::numeric_limits<float>::infinity();
        }
    }

    void unite(const SegmentExtent& e)
    {
        xMin = std::min(xMin, e.xMin);
        xMax = std::max(xMax, e.xMax);
        yMin = std::min(yMin, e.yMin);
        yMax = std::max(yMax, e.yMax);
    }

    // False only for pairs that the extent test of crossSegments rejects too:
    // that test compares end x values, which lie within these bounds, and the
    // same single-precision y bounds, with the same strictness. Crossings
    // (codes 1 and 2) are only found after it.
    bool meets(const SegmentExtent& e) const
    {
        return !(xMin > e.xMax || e.xMin > xMax || e.yMin > yMax || yMin > e.yMax);
    }
};

VqPlNode pointAtLength(double s, int segment, const VqPline& line)
{
    VqPlNode p(interpolateAtLength(s, segment, line, VqAxis::X),
               interpolateAtLength(s, segment, line, VqAxis::Y), line[segment].z);
    p.L = s;
    return p;
}

} // namespace

int crossSegments(VqPlNode a, VqPlNode b, VqPlNode c, VqPlNode d, VqPlNode& point)
{
    if (a == b || c == d)
        return -1;
    if (a > b)
        std::swap(a, b);
    if (c > d)
        std::swap(c, d);
    if (a == c && b == d)
        return 6;

    VqPlNode r = difference(b, a);
    VqPlNode s = difference(d, c);
    float k = f32(r ^ s);

    if (a == c) {
        point = a;
        return isZero(k) ? 5 : 3;
    }
    if (b == d) {
        point = b;
        return isZero(k) ? 5 : 3;
    }
    if (a == d) {
        point = a;
        return 3;
    }
    if (b == c) {
        point = b;
        return 3;
    }

    // From here on a is the leftmost start.
    if (a > c) {
        std::swap(a, c);
        std::swap(b, d);
        std::swap(r, s);
        k = f32(r ^ s);
    }

    if (isZero(k)) {
        if (isZero(r ^ difference(c, a)) && b > c) {
            point = c;
            return 4;
        }
        return 0;
    }

    const float ya = f32(a.y), yb = f32(b.y), yc = f32(c.y), yd = f32(d.y);
    if (a.x > d.x || c.x > b.x || std::min(yc, yd) > std::max(ya, yb)
        || std::min(ya, yb) > std::max(yc, yd))
        return 0;

    const float k1 = f32(difference(a, c) ^ s);
    const float k2 = f32(difference(b, c) ^ s);
    const float k3 = f32(difference(c, a) ^ r);
    const float k4 = f32(difference(d, a) ^ r);
    if (isZero(k1) && d > a && a > c) {
        point = a;
        return 2;
    }
    if (isZero(k2) && d > b && b > c) {
        point = b;
        return 2;
    }
    if (isZero(k3) && b > c && c > a) {
        point = c;
        return 2;
    }
    if (isZero(k4) && b > d && d > a) {
        point = d;
        return 2;
    }

    // Same side: products of the single-precision values, in single precision.
    const float sideAB = k1 * k2;
    const float sideCD = k3 * k4;
    if (sideAB > 0 || sideCD > 0)
        return 0;

    const double m1 = f32(a.x * r.y - a.y * r.x);
    const double m2 = f32(c.x * s.y - c.y * s.x);
    point.x = (m2 * r.x - m1 * s.x) / double(k);
    point.y = (m2 * r.y - m1 * s.y) / double(k);
    return 1;
}

bool addCrossing(const VqPlNode& a, const VqPlNode& b, const VqPlNode& c, const VqPlNode& d,
                 QVector<VqPlNode>& crossings)
{
    VqPlNode p;
    const int code = crossSegments(a, b, c, d, p);
    if (code != 1 && code != 2)
        return false;
    p.L = c.L + planarDistance(p, c);
    p.z = a.L + planarDistance(p, a);

    const auto after = std::upper_bound(crossings.cbegin(), crossings.cend(), p.L,
                                        [](double l, const VqPlNode& n) { return l < n.L; });
    crossings.insert(int(after - crossings.cbegin()), p);
    return true;
}

bool findCrossings(const VqPline& circle, const VqPline& contour, QVector<VqPlNode>& crossings)
{
    const int m = contour.getCount();
    if (m < 2)
        return false;
    const int n = circle.getCount();
    if (n == m && circle[0].x == contour[0].x && circle[1].x == contour[1].x
        && circle[n - 1].x == contour[m - 1].x)
        return false;
    if (n < 2)
        return true;

    // Only segments whose extents meet can cross: keep the contour segments
    // that meet the extent of the whole circle, then test each circle segment
    // against those, in the same order as a test of every pair.
    QVector<int> circleSegments;
    QVector<SegmentExtent> circleExtents;
    for (int i = 1; i < n; ++i) {
        if (circle[i - 1] == circle[i])
            continue;
        circleSegments.append(i);
        circleExtents.append(SegmentExtent(circle[i - 1], circle[i]));
    }
    if (circleSegments.isEmpty())
        return true;
    SegmentExtent circleExtent = circleExtents.first();
    for (const SegmentExtent& e : qAsConst(circleExtents))
        circleExtent.unite(e);

    QVector<int> contourSegments;
    QVector<SegmentExtent> contourExtents;
    for (int j = 1; j < m; ++j) {
        if (contour[j - 1] == contour[j])
            continue;
        const SegmentExtent e(contour[j - 1], contour[j]);
        if (!e.meets(circleExtent))
            continue;
        contourSegments.append(j);
        contourExtents.append(e);
    }

    for (int s = 0; s < circleSegments.size(); ++s) {
        const int i = circleSegments[s];
        for (int t = 0; t < contourSegments.size(); ++t) {
            if (!circleExtents[s].meets(contourExtents[t]))
                continue;
            const int j = contourSegments[t];
            addCrossing(circle[i - 1], circle[i], contour[j - 1], contour[j], crossings);
        }
    }
    return true;
}

void pieceBetweenLengths(double from, double to, QVector<VqPlNode>& piece, const VqPline& line)
{
    piece.clear();
    const int n = line.getCount();
    if (n < 2)
        return; // no segment to interpolate on
    const double first = line[0].L;
    const double last = line[n - 1].L;
    const bool rising = last > first;
    if (rising) {
        from = qBound(first, from, last);
        to = qBound(first, to, last);
    } else if (from < last || from > first || to < last || to > first) {
        return;
    }

    const int i = findSegmentAtLength(from, line);
    piece.append(pointAtLength(from, i, line));

    const auto appendNode = [&](int k) {
        VqPlNode node(line[k]);
        node.A = 0;
        piece.append(node);
    };
    const bool forward = rising ? to > from : to < from;
    if (forward) {
        for (int k = i + 1; k < n && (rising ? line[k].L < to : line[k].L > to); ++k)
            appendNode(k);
    } else {
        for (int k = i; k >= 0 && (rising ? line[k].L > to : line[k].L < to); --k)
            appendNode(k);
    }

    piece.append(pointAtLength(to, findSegmentAtLength(to, line), line));
}
