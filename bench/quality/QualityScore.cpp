#include "QualityScore.h"

#include "analysis/VqMicroStructure.h"
#include "analysis/VqResultLists.h"

#include <QPolygonF>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace {

// Distances below are planar, in map units.
double segmentDistance(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double length2 = d.x() * d.x() + d.y() * d.y();
    double t = length2 > 0 ? ((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x() - (a.x() + t * d.x()), p.y() - (a.y() + t * d.y()));
}

// 0 inside the closed outline, else the distance to its ring.
double distanceTo(const QPolygonF& outline, QPointF p)
{
    if (outline.size() < 2)
        return 1e300;
    if (outline.containsPoint(p, Qt::OddEvenFill))
        return 0.0;
    double best = 1e300;
    for (int i = 0; i < outline.size(); ++i)
        best = std::min(best, segmentDistance(p, outline[i], outline[(i + 1) % outline.size()]));
    return best;
}

// Distance between an outline and an open polyline: 0 when a node of either
// lies inside or on the other, else the least node-to-segment distance.
double distanceToLine(const QPolygonF& outline, const VqPline& line)
{
    double best = 1e300;
    for (int i = 0; i < line.getCount(); ++i)
        best = std::min(best, distanceTo(outline, QPointF(line[i].x, line[i].y)));
    for (const QPointF& p : outline)
        for (int i = 1; i < line.getCount(); ++i)
            best = std::min(best, segmentDistance(p, QPointF(line[i - 1].x, line[i - 1].y), QPointF(line[i].x, line[i].y)));
    return best;
}

QPointF centroid(const QPolygonF& outline)
{
    double a = 0, cx = 0, cy = 0;
    for (int i = 0; i < outline.size(); ++i) {
        const QPointF p = outline[i], q = outline[(i + 1) % outline.size()];
        const double w = p.x() * q.y() - q.x() * p.y();
        a += w;
        cx += (p.x() + q.x()) * w;
        cy += (p.y() + q.y()) * w;
    }
    if (std::abs(a) < 1e-9)
        return outline.isEmpty() ? QPointF() : outline[0];
    return QPointF(cx / (3 * a), cy / (3 * a));
}

using ListKind = VqResultList::Kind;

struct Result
{
    QPolygonF outline;
    ListKind list;
    bool positive;
    int index; // of its list in vqResultLists
};

// Whether the outline's centroid lies on the nose's ridge (or trough): where
// it lifts (or lowers) the surface by half its amplitude at least.
bool onRidgeOf(const Result& r, const PlantedStructure& nose)
{
    const QPointF c = centroid(r.outline);
    return std::abs(noseRelief(nose, c.x(), c.y())) >= 0.5 * nose.amplitude;
}

// Closure results (closed or against a fault) lie at a planted closure when
// they hold its crest or pass within this distance of it.
constexpr double crestTolerance = 150.0;

bool fits(ListKind list, PlantedKind kind)
{
    switch (list) {
    case VqResultList::Closed:
        return !isNose(kind); // a high against a fault may close on its own too
    case VqResultList::Fault:
        return isFaultKind(kind);
    case VqResultList::Open:
        break;
    }
    return isNose(kind);
}

bool liesAt(const Result& r, const PlantedStructure& s)
{
    if (isNose(s.kind)) {
        // The outline reaches the axis on its stretch (sampled every 25 m)
        // and its centroid lies near the axis line: across it within one
        // half-width, at least 400 m. A nose joined over its whole length
        // matches as well as one bend of it.
        const double ax = s.axisToX - s.axisFromX, ay = s.axisToY - s.axisFromY;
        const double length = std::hypot(ax, ay);
        const QPointF c = centroid(r.outline);
        if (std::abs((c.x() - s.axisFromX) * ay - (c.y() - s.axisFromY) * ax) / length > std::max(s.radius, 400.0))
            return false;
        for (double t = 0; t <= length; t += 25.0)
            if (r.outline.containsPoint(QPointF(s.axisFromX + ax * t / length, s.axisFromY + ay * t / length),
                                        Qt::OddEvenFill))
                return true;
        return false;
    }
    return distanceTo(r.outline, QPointF(s.x, s.y)) <= crestTolerance;
}

} // namespace

KindTally& KindTally::operator+=(const KindTally& o)
{
    planted += o.planted;
    found += o.found;
    split += o.split;
    atResults += o.atResults;
    wrongClass += o.wrongClass;
    return *this;
}

ListTally& ListTally::operator+=(const ListTally& o)
{
    results += o.results;
    matched += o.matched;
    return *this;
}

FalseTally& FalseTally::operator+=(const FalseTally& o)
{
    onStructure += o.onStructure;
    atEdgeOrFault += o.atEdgeOrFault;
    besideClosure += o.besideClosure;
    elsewhere += o.elsewhere;
    return *this;
}

KindTally Tally::noses() const
{
    return KindTally(kinds[int(PlantedKind::AnticlinalNose)]) += kinds[int(PlantedKind::SynclinalNose)];
}

ListTally Tally::closed() const
{
    return ListTally(lists[0]) += lists[1];
}

ListTally Tally::fault() const
{
    return ListTally(lists[2]) += lists[3];
}

ListTally Tally::open() const
{
    return ListTally(lists[4]) += lists[5];
}

Tally& Tally::operator+=(const Tally& o)
{
    for (int k = 0; k < plantedKindCount; ++k)
        kinds[k] += o.kinds[k];
    for (int l = 0; l < 6; ++l)
        lists[l] += o.lists[l];
    outlines.outlines += o.outlines.outlines;
    outlines.atEdge += o.outlines.atEdge;
    outlines.besideClosure += o.outlines.besideClosure;
    outlines.oppositeBeside += o.outlines.oppositeBeside;
    falseClosures += o.falseClosures;
    falseNoses += o.falseNoses;
    missedNoses += o.missedNoses;
    splitNoses += o.splitNoses;
    endMadeOutlines += o.endMadeOutlines;
    return *this;
}

int claimingList(PlantedKind kind)
{
    const ListKind list =
        isNose(kind) ? VqResultList::Open : isFaultKind(kind) ? VqResultList::Fault : VqResultList::Closed;
    for (int l = 0; l < 6; ++l)
        if (vqResultLists[l].kind == list && vqResultLists[l].positive == isHigh(kind))
            return l;
    return -1;
}

Tally scoreRun(const PlantedMap& map, const VqMicroStructure& analyser)
{
    QVector<Result> results;
    for (int l = 0; l < 6; ++l)
        for (const VqPline* p : (analyser.*vqResultLists[l].list).plines)
            if (p)
                results.append({p->toQPolygonF(), vqResultLists[l].kind, vqResultLists[l].positive, l});

    Tally t;
    QVector<bool> matched(results.size(), false);
    for (int i = 0; i < results.size(); ++i)
        for (int k = 0; k < map.planted.size(); ++k)
            if (fits(results[i].list, map.planted[k].kind) && results[i].positive == isHigh(map.planted[k].kind)
                && liesAt(results[i], map.planted[k]))
                matched[i] = true;

    for (int structure = 0; structure < map.planted.size(); ++structure) {
        const PlantedStructure& s = map.planted[structure];
        KindTally& k = t.kinds[int(s.kind)];
        ++k.planted;
        const ListKind target = vqResultLists[claimingList(s.kind)].kind;
        int found = 0, own = 0;
        for (int i = 0; i < results.size(); ++i) {
            const Result& r = results[i];
            if (r.list != target || !liesAt(r, s))
                continue;
            ++k.atResults;
            if (r.positive == isHigh(s.kind)) {
                ++found;
                own += !isNose(s.kind) || onRidgeOf(r, s);
            }
            else if (!matched[i])
                ++k.wrongClass;
        }
        k.found += found > 0;
        k.split += own > 1;
        if (!isNose(s.kind) || (found > 0 && own <= 1))
            continue;
        const QString nose = QStringLiteral("%1 %2 deg, roundness %3, %4 m at (%5, %6)")
                                 .arg(kindName(s.kind)).arg(s.openingAngle, 0, 'f', 0).arg(s.roundness, 0, 'f', 2)
                                 .arg(s.amplitude, 0, 'f', 1).arg(s.x, 0, 'f', 0).arg(s.y, 0, 'f', 0);
        if (found == 0)
            t.missedNoses << nose;
        else
            t.splitNoses << QStringLiteral("%1: %2 outlines").arg(nose).arg(own);
    }

    const double edge = 2.0 * std::max(map.grid.dx, map.grid.dy);
    const double x0 = map.grid.xMin, x1 = map.grid.xMaxNode(), y0 = map.grid.yMin, y1 = map.grid.yMaxNode();
    for (int i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        ++t.lists[r.index].results;
        t.lists[r.index].matched += matched[i];

        const QRectF box = r.outline.boundingRect();
        const bool atEdge = box.left() <= x0 + edge || box.right() >= x1 - edge || box.top() <= y0 + edge
            || box.bottom() >= y1 - edge;
        bool atFault = false;
        for (const VqPline* f : map.faults.plines)
            atFault = atFault || distanceToLine(r.outline, *f) <= 1.5 * edge;
        // The nearest planted closure by the distance from the outline to
        // its bump's circle.
        double nearest = 1e300;
        const PlantedStructure* closure = nullptr;
        for (const PlantedStructure& s : map.planted) {
            if (isNose(s.kind))
                continue;
            double d = 1e300;
            for (const QPointF& p : r.outline)
                d = std::min(d, std::hypot(p.x() - s.x, p.y() - s.y));
            d = std::max(0.0, d - s.radius);
            if (d < nearest) {
                nearest = d;
                closure = &s;
            }
        }
        const bool besideClosure = closure && nearest <= 1000.0;
        // Every ridge runs on up the plunge to the map's edge, past its
        // scored stretch, and contours bend round a closure's bump where it
        // meets a fault: bends on a ridge or reaching within a bump's radius
        // of its crest are no contour's end.
        bool onStructure = false;
        for (const PlantedStructure& s : map.planted)
            onStructure = onStructure || (!isNose(s.kind) && distanceTo(r.outline, QPointF(s.x, s.y)) <= s.radius);
        for (const PlantedStructure& s : map.planted)
            onStructure = onStructure || (isNose(s.kind) && onRidgeOf(r, s));
        if (!matched[i]) {
            FalseTally& f = r.list == VqResultList::Open ? t.falseNoses : t.falseClosures;
            if (onStructure)
                ++f.onStructure;
            else if (atEdge || atFault)
                ++f.atEdgeOrFault;
            else if (besideClosure)
                ++f.besideClosure;
            else
                ++f.elsewhere;
        }
        if (r.list != VqResultList::Open)
            continue;

        OpenTally& o = t.outlines;
        ++o.outlines;
        o.atEdge += atEdge;
        if ((atEdge || atFault) && !matched[i] && !onStructure) {
            const QPointF c = centroid(r.outline);
            t.endMadeOutlines << QStringLiteral("%1 at (%2, %3), %4 x %5 m, %6")
                                     .arg(r.positive ? "positive" : "negative").arg(c.x(), 0, 'f', 0)
                                     .arg(c.y(), 0, 'f', 0).arg(box.width(), 0, 'f', 0).arg(box.height(), 0, 'f', 0)
                                     .arg(atEdge ? "at the edge" : "at a fault");
        }
        if (besideClosure) {
            ++o.besideClosure;
            o.oppositeBeside += r.positive != isHigh(closure->kind);
        }
    }
    return t;
}

QString percent(int part, int whole)
{
    return whole > 0 ? QStringLiteral("%1 %").arg(100.0 * part / whole, 0, 'f', 1) : QStringLiteral("-");
}
