#include "analysis/polygonMerging.h"

#include "geometry/planar.h"

#include <QPainterPath>
#include <QRectF>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// QPointF::toPoint's rounding (half up), keeping the machine's answer where
// its conversions leave the 32-bit range or meet NaN (INT_MIN each, the sum
// wrapping) without undefined behaviour.
int roundToInt(double d)
{
    if (d >= 0.0)
        return truncateToInt32(d + 0.5);
    const int below = truncateToInt32(d - 1);
    return int(uint32_t(truncateToInt32(d - double(below) + 0.5)) + uint32_t(below));
}

bool roundAlike(const QPointF& a, const QPointF& b)
{
    return roundToInt(a.x()) == roundToInt(b.x()) && roundToInt(a.y()) == roundToInt(b.y());
}

bool isSamePolygon(const QPolygonF& a, const QPolygonF& b)
{
    const int n = a.size();
    if (n == 0 || n != b.size())
        return false;
    return roundAlike(a.first(), b.first()) && roundAlike(a.last(), b.last())
        && roundAlike(a[n / 2], b[n / 2]);
}

// True when Qt's intersection of the two polygons is known to be empty from
// their bounds alone. Qt's clipper answers an empty intersection for bounds
// that do not intersect, after a test for equal paths; equal paths have the
// same point count and, unless degenerate, bounds that intersect. So the
// answer is Qt's own wherever this says true.
bool boundsKeepApart(const QPolygonF& a, const QRectF& boundsA, const QPolygonF& b,
                     const QRectF& boundsB)
{
    if (a.size() == b.size()
        && (boundsA.width() == 0 || boundsA.height() == 0 || boundsB.width() == 0
            || boundsB.height() == 0))
        return false;
    return !boundsA.intersects(boundsB);
}

// The bounds of a polygon as Qt's clipper sees it: those of the path it
// builds, which drops a first point it cannot hold and keeps the origin.
QRectF clipBounds(const QPolygonF& polygon)
{
    QPainterPath path;
    path.addPolygon(polygon);
    return path.boundingRect();
}

QVector<QRectF> boundsOf(const QList<QPolygonF*>& set)
{
    QVector<QRectF> bounds;
    bounds.reserve(set.size());
    for (const QPolygonF* p : set)
        bounds.append(clipBounds(*p));
    return bounds;
}

} // namespace

void mergeOverlapping(QList<QPolygonF*>& set)
{
    // Every polygon carries a serial number; merged polygons are appended with
    // a new, greater one, so serials rise along the set. Once the pair scan has
    // gone through the whole row of a polygon without a merge, every partner
    // it then had is known not to merge with it (a pair's outcome depends on
    // the pair alone), and after a restart the row only tries partners with a
    // greater serial: the scan finds the same first pair as a full rescan.
    QVector<qint64> serials;
    QVector<qint64> triedUpTo; // greatest serial of the partners known apart; -1 for none
    qint64 nextSerial = 0;
    for (int i = 0; i < set.size(); ++i) {
        serials.append(nextSerial++);
        triedUpTo.append(-1);
    }
    QVector<QRectF> bounds = boundsOf(set);

    bool merged = true;
    while (merged) {
        merged = false;
        for (int i = 0; i < set.size() && !merged; ++i) {
            const QPolygonF& p = *set[i];
            int j = int(std::upper_bound(serials.cbegin() + i + 1, serials.cend(), triedUpTo[i])
                        - serials.cbegin());
            for (; j < set.size(); ++j) {
                const QPolygonF& q = *set[j];
                if (p.isEmpty() || q.isEmpty() || isSamePolygon(p, q)
                    || boundsKeepApart(p, bounds[i], q, bounds[j]) || p.intersected(q).isEmpty())
                    continue;
                const QPolygonF united = p.united(q);
                if (united.isEmpty())
                    continue;
                delete set.takeAt(j);
                delete set.takeAt(i);
                for (int k : {j, i}) {
                    serials.remove(k);
                    triedUpTo.remove(k);
                    bounds.remove(k);
                }
                set.append(new QPolygonF(united));
                serials.append(nextSerial++);
                triedUpTo.append(-1);
                bounds.append(clipBounds(united));
                merged = true;
                break;
            }
            if (!merged)
                triedUpTo[i] = nextSerial - 1;
        }
    }
}

void removeMinorOverlaps(QList<QPolygonF*>& positive, QList<QPolygonF*>& negative, double ratio)
{
    // A removal restarts the pair scan, but every pair before the removed one
    // was weighed and kept, and removals only shrink the sets: the rescan
    // would keep them again. So the scan goes on where it stood.
    QVector<QRectF> positiveBounds = boundsOf(positive);
    QVector<QRectF> negativeBounds = boundsOf(negative);
    int i = 0, j = 0;
    while (i < positive.size()) {
        if (j >= negative.size()) {
            ++i;
            j = 0;
            continue;
        }
        const QPolygonF& p = *positive[i];
        const QPolygonF& n = *negative[j];
        if (p.isEmpty() || n.isEmpty() || isSamePolygon(p, n)
            || boundsKeepApart(p, positiveBounds[i], n, negativeBounds[j])) {
            ++j;
            continue;
        }
        const QPolygonF overlap = p.intersected(n);
        if (overlap.isEmpty()) {
            ++j;
            continue;
        }
        const double areaP = polygonArea(p);
        const double areaN = polygonArea(n);
        const double areaI = polygonArea(overlap);
        if (areaP > areaN && areaI / areaN >= ratio) {
            delete negative.takeAt(j);
            negativeBounds.remove(j);
        } else if (areaN > areaP && areaI / areaP >= ratio) {
            delete positive.takeAt(i);
            positiveBounds.remove(i);
            j = 0;
        } else {
            ++j;
        }
    }
}

double polygonArea(const QPolygonF& polygon)
{
    const int n = polygon.size();
    if (n == 0)
        return 0;
    double sum = 0;
    for (int i = 0, j = n - 1; i < n; j = i++)
        sum += polygon[j].x() * polygon[i].y() - polygon[j].y() * polygon[i].x();
    return std::fabs(sum) / 2;
}
