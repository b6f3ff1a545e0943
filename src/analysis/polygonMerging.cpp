#include "analysis/polygonMerging.h"

#include <QPair>
#include <QRectF>
#include <QSet>
#include <QVector>

#include <cmath>

namespace {

bool isSamePolygon(const QPolygonF& a, const QPolygonF& b)
{
    const int n = a.size();
    if (n == 0 || n != b.size())
        return false;
    return a.first().toPoint() == b.first().toPoint() && a.last().toPoint() == b.last().toPoint()
        && a[n / 2].toPoint() == b[n / 2].toPoint();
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

QVector<QRectF> boundsOf(const QList<QPolygonF*>& set)
{
    QVector<QRectF> bounds;
    bounds.reserve(set.size());
    for (const QPolygonF* p : set)
        bounds.append(p->boundingRect());
    return bounds;
}

} // namespace

void mergeOverlapping(QList<QPolygonF*>& set)
{
    // Polygons are known by a serial number, never reused, so that pairs
    // found not to merge are not tried again after a restart.
    QVector<quint64> serials;
    quint64 nextSerial = 0;
    for (int i = 0; i < set.size(); ++i)
        serials.append(nextSerial++);
    QVector<QRectF> bounds = boundsOf(set);
    QSet<QPair<quint64, quint64>> apart;

    bool merged = true;
    while (merged) {
        merged = false;
        for (int i = 0; i < set.size() && !merged; ++i) {
            for (int j = i + 1; j < set.size(); ++j) {
                const QPair<quint64, quint64> pair(serials[i], serials[j]);
                if (apart.contains(pair))
                    continue;
                const QPolygonF& p = *set[i];
                const QPolygonF& q = *set[j];
                QPolygonF united;
                if (!p.isEmpty() && !q.isEmpty() && !isSamePolygon(p, q)
                    && !boundsKeepApart(p, bounds[i], q, bounds[j]) && !p.intersected(q).isEmpty())
                    united = p.united(q);
                if (united.isEmpty()) {
                    apart.insert(pair);
                    continue;
                }
                delete set.takeAt(j);
                delete set.takeAt(i);
                serials.remove(j);
                serials.remove(i);
                bounds.remove(j);
                bounds.remove(i);
                set.append(new QPolygonF(united));
                serials.append(nextSerial++);
                bounds.append(united.boundingRect());
                merged = true;
                break;
            }
        }
    }
}

void removeMinorOverlaps(QList<QPolygonF*>& positive, QList<QPolygonF*>& negative, double ratio)
{
    // No polygon is created here, so the addresses identify the pairs that
    // were weighed and both kept.
    QVector<QRectF> positiveBounds = boundsOf(positive);
    QVector<QRectF> negativeBounds = boundsOf(negative);
    QSet<QPair<const QPolygonF*, const QPolygonF*>> kept;

    bool removed = true;
    while (removed) {
        removed = false;
        for (int i = 0; i < positive.size() && !removed; ++i) {
            for (int j = 0; j < negative.size(); ++j) {
                const QPolygonF* p = positive[i];
                const QPolygonF* n = negative[j];
                const QPair<const QPolygonF*, const QPolygonF*> pair(p, n);
                if (kept.contains(pair))
                    continue;
                if (p->isEmpty() || n->isEmpty() || isSamePolygon(*p, *n)
                    || boundsKeepApart(*p, positiveBounds[i], *n, negativeBounds[j])) {
                    kept.insert(pair);
                    continue;
                }
                const QPolygonF overlap = p->intersected(*n);
                if (overlap.isEmpty()) {
                    kept.insert(pair);
                    continue;
                }
                const double areaP = polygonArea(*p);
                const double areaN = polygonArea(*n);
                const double areaI = polygonArea(overlap);
                if (areaP > areaN && areaI / areaN >= ratio) {
                    delete negative.takeAt(j);
                    negativeBounds.remove(j);
                    removed = true;
                    break;
                }
                if (areaN > areaP && areaI / areaP >= ratio) {
                    delete positive.takeAt(i);
                    positiveBounds.remove(i);
                    removed = true;
                    break;
                }
                kept.insert(pair);
            }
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
