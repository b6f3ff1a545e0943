#include "polyline/VqPline.h"

#include "geometry/VqPointAry.h"
#include "geometry/planar.h"
#include "geometry/rawRecords.h"
#include "polyline/VqDPlineRedundant.h"
#include "polyline/lengthWalk.h"

#include <QDataStream>
#include <QFile>
#include <QPoint>
#include <QString>
#include <QTextStream>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

namespace {
constexpr double kTwoPi = 6.283185307179586; // angle of an end node: no bend there
constexpr int kNameBytes = sizeof(VqPline::name);

// A private array holding the nodes byte for byte, flags and angles included.
// Copy construction (what QVector does when it shares or grows) would make
// every node valid, so the records are copied as one block instead.
QVector<VqPlNode> wholeCopy(const QVector<VqPlNode>& nodes)
{
    QVector<VqPlNode> out(nodes.size());
    if (!nodes.isEmpty())
        std::memcpy(static_cast<void*>(out.data()), static_cast<const void*>(nodes.constData()),
                    sizeof(VqPlNode) * size_t(nodes.size()));
    return out;
}
} // namespace

// ---- construction and copying ----

VqPline::VqPline() : name{}, length(0.0), area(0.0) {}

// A single node is no line: fewer than two give an empty polyline.
VqPline::VqPline(const QVector<VqPlNode>& nodes) : VqPline()
{
    if (nodes.size() > 1)
        nodeAry = wholeCopy(nodes);
}

VqPline::VqPline(const QPolygonF& polygon) : VqPline()
{
    if (polygon.size() > 1)
        setNodeAry(polygon);
}

VqPline::VqPline(const VqPline& other)
    : nodeAry(other.nodeAry), length(other.length), area(other.area), box(other.box)
{
    std::memcpy(name, other.name, sizeof name);
}

VqPline& VqPline::operator=(const VqPline& other)
{
    if (this != &other) {
        std::memcpy(name, other.name, sizeof name);
        nodeAry = other.nodeAry;
        length = other.length;
        area = other.area;
        box = other.box;
    }
    return *this;
}

VqPline::~VqPline() = default;

// The clone's caches start unset; its name field holds the text and zeros.
VqPline* VqPline::clone() const
{
    VqPline* p = new VqPline;
    std::memcpy(p->name, name, strnlen(name, kNameBytes - 1));
    p->nodeAry = wholeCopy(nodeAry);
    return p;
}

void VqPline::copy(const VqPline& other)
{
    copyPt(other);
    calculateLength();
}

void VqPline::copyPt(const VqPline& other)
{
    std::memmove(name, other.name, sizeof name);
    nodeAry = wholeCopy(other.nodeAry);
}

void VqPline::copyPt(const QVector<VqPlNode>& nodes)
{
    nodeAry = wholeCopy(nodes);
}

// ---- name ----

const char* VqPline::getName() const
{
    return name;
}

// Overwrites the start of the field without clearing the rest, so a shorter
// name over a longer one leaves the longer one's tail. A text that does not
// fit is cut to 63 bytes and terminated. The text may lie in the field
// itself (a name without its prefix), hence memmove.
void VqPline::setName(const char* text)
{
    if (!text)
        return;
    const size_t n = std::strlen(text);
    if (n < size_t(kNameBytes)) {
        std::memmove(name, text, n);
    } else {
        std::memmove(name, text, kNameBytes - 1);
        name[kNameBytes - 1] = '\0';
    }
}

// ---- node access ----

int VqPline::getCount() const
{
    return nodeAry.size();
}

bool VqPline::isEmpty() const
{
    return nodeAry.size() < 2;
}

VqPlNode& VqPline::operator[](int i)
{
    return nodeAry[i];
}

const VqPlNode& VqPline::operator[](int i) const
{
    return nodeAry[i];
}

const VqPlNode& VqPline::getAtPt(int i) const
{
    return nodeAry[i];
}

VqPlNode& VqPline::getHeadPt()
{
    return nodeAry.first();
}

const VqPlNode& VqPline::getHeadPt() const
{
    return nodeAry.constFirst();
}

VqPlNode& VqPline::getTailPt()
{
    return nodeAry.last();
}

const VqPlNode& VqPline::getTailPt() const
{
    return nodeAry.constLast();
}

const VqPlNode* VqPline::getData() const
{
    return nodeAry.constData();
}

QVector<VqPlNode>& VqPline::getNodeAry()
{
    return nodeAry;
}

// ---- adding nodes ----
// The polyline forms read from a shared copy of the source's nodes, so a
// polyline may be added to itself.

void VqPline::addHeadPt(const VqPlNode& node)
{
    nodeAry.prepend(node);
}

void VqPline::addHeadPt(const VqPoint& p)
{
    nodeAry.prepend(VqPlNode(p));
}

void VqPline::addHeadPt(double x, double y, double z)
{
    nodeAry.prepend(VqPlNode(x, y, z));
}

// One node at a time at the head, first to last: they end up reversed.
void VqPline::addHeadPt(const VqPline& other)
{
    const QVector<VqPlNode> source = other.nodeAry;
    for (const VqPlNode& n : source)
        nodeAry.prepend(n);
}

// One node at a time at the head, last to first: they keep their order.
void VqPline::addHeadPtRev(const VqPline& other)
{
    const QVector<VqPlNode> source = other.nodeAry;
    for (int i = source.size() - 1; i >= 0; --i)
        nodeAry.prepend(source[i]);
}

void VqPline::addTailPt(const VqPlNode& node)
{
    nodeAry.append(node);
}

void VqPline::addTailPt(const VqPoint& p)
{
    nodeAry.append(VqPlNode(p));
}

void VqPline::addTailPt(const QPointF& p)
{
    nodeAry.append(VqPlNode(p));
}

void VqPline::addTailPt(const QPoint& p)
{
    nodeAry.append(VqPlNode(double(p.x()), double(p.y()), 0.0));
}

void VqPline::addTailPt(double x, double y, double z)
{
    nodeAry.append(VqPlNode(x, y, z));
}

void VqPline::addTailPt(const VqPline& other)
{
    const QVector<VqPlNode> source = other.nodeAry;
    for (const VqPlNode& n : source)
        nodeAry.append(n);
}

void VqPline::addTailPtRev(const VqPline& other)
{
    const QVector<VqPlNode> source = other.nodeAry;
    for (int i = source.size() - 1; i >= 0; --i)
        nodeAry.append(source[i]);
}

// Positions outside the polyline are ignored.
void VqPline::insertBefore(int i, const VqPlNode& node)
{
    if (i >= 0 && i <= nodeAry.size())
        nodeAry.insert(i, node);
}

void VqPline::insertAfter(int i, const VqPlNode& node)
{
    if (i >= 0 && i < nodeAry.size())
        nodeAry.insert(i + 1, node);
}

// ---- removing nodes ----

void VqPline::removeAt(int i)
{
    nodeAry.remove(i);
}

void VqPline::removeHead()
{
    nodeAry.removeFirst();
}

void VqPline::removeTail()
{
    nodeAry.removeLast();
}

void VqPline::removeAll()
{
    nodeAry.clear();
}

// Growing adds default nodes; a negative count keeps none.
void VqPline::resize(int n)
{
    nodeAry.resize(n < 0 ? 0 : n);
}

// ---- replacing and reordering ----

void VqPline::setAtPt(int i, const VqPlNode& node)
{
    nodeAry[i] = node;
}

void VqPline::setNodeAry(const QVector<VqPlNode>& nodes)
{
    nodeAry = nodes;
}

void VqPline::setNodeAry(const QPolygonF& polygon)
{
    nodeAry.clear();
    nodeAry.reserve(polygon.size());
    for (const QPointF& p : polygon)
        nodeAry.append(VqPlNode(p));
}

// Exchanges by assignment: positions travel, each slot keeps its angle and flag.
void VqPline::reversePt()
{
    const int n = nodeAry.size();
    if (n < 2)
        return;
    VqPlNode* d = nodeAry.data();
    for (int i = 0; i < n / 2; ++i) {
        const VqPlNode t = d[i];
        d[i] = d[n - 1 - i];
        d[n - 1 - i] = t;
    }
}

// ---- sub-ranges and conversions ----

VqPline VqPline::getPline(int from, int to) const
{
    VqPline piece;
    if (from <= to) {
        piece.nodeAry.reserve(to - from + 1);
        for (int i = from; i <= to; ++i)
            piece.nodeAry.append(nodeAry[i]);
    }
    return piece;
}

void VqPline::toQPolygonF(QPolygonF& out) const
{
    out.clear();
    out.reserve(nodeAry.size());
    for (const VqPlNode& n : nodeAry)
        out.append(QPointF(n.x, n.y));
}

QPolygonF VqPline::toQPolygonF() const
{
    QPolygonF out;
    toQPolygonF(out);
    return out;
}

void VqPline::toXyData(double*& xs, double*& ys, int& count) const
{
    count = nodeAry.size();
    xs = nullptr;
    ys = nullptr;
    if (count <= 0)
        return;
    xs = new double[count];
    ys = new double[count];
    const VqPlNode* d = nodeAry.constData();
    for (int i = 0; i < count; ++i) {
        xs[i] = d[i].x;
        ys[i] = d[i].y;
    }
}

// ---- length ----
// Open line: the edge from tail back to head never counts.

void VqPline::calculateLength()
{
    const int n = nodeAry.size();
    if (n == 0) {
        length = 0.0;
        return;
    }
    VqPlNode* d = nodeAry.data();
    d[0].L = 0.0;
    for (int i = 1; i < n; ++i)
        d[i].L = d[i - 1].L + planarDistance(d[i - 1], d[i]);
    length = d[n - 1].L;
}

double VqPline::getLength()
{
    if (length <= 0.0)
        calculateLength();
    return length;
}

double VqPline::getLength(int i)
{
    if (i == 0)
        return 0.0;
    if (nodeAry.at(i).L <= 0.0)
        calculateLength();
    return nodeAry.at(i).L;
}

// Whole map units: the integer parts of the two lengths are subtracted.
double VqPline::getDistance(int a, int b) const
{
    const int n = nodeAry.size();
    if (a == b || a < 0 || b < 0 || a >= n || b >= n)
        return 0.0;
    const int64_t la = truncateToInt32(nodeAry[a].L);
    const int64_t lb = truncateToInt32(nodeAry[b].L);
    return double(std::llabs(la - lb));
}

// ---- area and centroid ----
// Closed ring: the edge from tail back to head always counts.

void VqPline::calculateArea()
{
    const int n = nodeAry.size();
    const VqPlNode* d = nodeAry.constData();
    double sum = 0.0;
    for (int i = 0, j = n - 1; i < n; j = i++)
        sum += d[j].x * d[i].y - d[i].x * d[j].y;
    area = std::fabs(0.5 * sum);
}

double VqPline::getArea()
{
    if (area <= 0.0)
        calculateArea();
    return area;
}

// Without area the coordinates are not finite (0 / 0 or x / 0).
VqPoint VqPline::calculateCentroid()
{
    calculateArea();
    const int n = nodeAry.size();
    const VqPlNode* d = nodeAry.constData();
    double sx = 0.0;
    double sy = 0.0;
    double s = 0.0;
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const double c = d[j].x * d[i].y - d[j].y * d[i].x;
        sx += (d[j].x + d[i].x) * c;
        sy += (d[j].y + d[i].y) * c;
        s += c;
    }
    const double signedArea = s / 2.0;
    return VqPoint(sx / (6.0 * signedArea), sy / (6.0 * signedArea));
}

// ---- node angles ----
// A is the angle between the two edges at a node: 0 folds back, pi runs
// straight on; the ends carry 2pi.

void VqPline::calculateAngle()
{
    const int n = nodeAry.size();
    if (n == 0)
        return;
    VqPlNode* d = nodeAry.data();
    d[0].A = kTwoPi;
    d[n - 1].A = kTwoPi;
    for (int i = 1; i < n - 1; ++i) {
        const double a1 = std::atan2(d[i - 1].y - d[i].y, d[i - 1].x - d[i].x);
        const double a2 = std::atan2(d[i + 1].y - d[i].y, d[i + 1].x - d[i].x);
        double bend = std::fabs(a2 - a1);
        if (bend > kPi)
            bend = kTwoPi - bend;
        d[i].A = bend;
    }
}

// ---- bounding box ----
// A null box counts as not yet computed, so a polyline without extent
// computes its box on every call.

VqRect VqPline::calculateBox()
{
    if (!box.isNull())
        return box;
    VqRect r;
    const int n = nodeAry.size();
    if (n > 0) {
        const VqPlNode* d = nodeAry.constData();
        r.xMin = r.xMax = d[0].x;
        r.yMin = r.yMax = d[0].y;
        for (int i = 1; i < n; ++i) {
            if (d[i].x < r.xMin)
                r.xMin = d[i].x;
            if (d[i].x > r.xMax)
                r.xMax = d[i].x;
            if (d[i].y < r.yMin)
                r.yMin = d[i].y;
            if (d[i].y > r.yMax)
                r.yMax = d[i].y;
        }
    }
    box = r;
    return box;
}

VqRect VqPline::getBox() const
{
    return box;
}

void VqPline::resetBox()
{
    box.reset();
}

// ---- containment ----
// Even-odd rule over the closed ring. Each edge counts on a half-open range
// of y, horizontal edges never, and only crossings strictly to the right.

bool VqPline::contains(double x, double y) const
{
    const int n = nodeAry.size();
    const VqPlNode* d = nodeAry.constData();
    bool inside = false;
    for (int i = 0, j = n - 1; i < n; j = i++) {
        if ((d[i].y <= y && y < d[j].y) || (d[j].y <= y && y < d[i].y)) {
            const double xc = (y - d[i].y) * (d[j].x - d[i].x) / (d[j].y - d[i].y) + d[i].x;
            if (xc > x)
                inside = !inside;
        }
    }
    return inside;
}

bool VqPline::contains(const VqPoint& p) const
{
    return contains(p.x, p.y);
}

bool VqPline::contains(const VqPlNode& p) const
{
    return contains(p.x, p.y);
}

bool VqPline::containsWhole(const VqPline& other) const
{
    for (const VqPlNode& n : other.nodeAry) {
        if (!contains(n.x, n.y))
            return false;
    }
    return true;
}

// ---- distances and closeness ----

double VqPline::getDistance(const VqPlNode& a, const VqPlNode& b) const
{
    if (fuzzyEqual(a.x, b.x) && fuzzyEqual(a.y, b.y))
        return 0.0;
    return planarDistance(a, b);
}

double VqPline::getHeadTailDistance() const
{
    if (nodeAry.size() < 2)
        return 0.0;
    return getDistance(nodeAry.constFirst(), nodeAry.constLast());
}

bool VqPline::isClose(double tolerance) const
{
    const int n = nodeAry.size();
    if (n == 0)
        return false;
    if (n == 1)
        return tolerance >= 0.0;
    return getHeadTailDistance() <= tolerance;
}

// A square window with strict bounds.
int VqPline::findIndex(const VqPoint& p, double tolerance) const
{
    const int n = nodeAry.size();
    const VqPlNode* d = nodeAry.constData();
    for (int i = 0; i < n; ++i) {
        if (std::fabs(p.x - d[i].x) < tolerance && std::fabs(p.y - d[i].y) < tolerance)
            return i;
    }
    return -1;
}

// ---- nearest point ----

namespace {
struct SegmentFoot
{
    double x, y, z;
    double distance;
};

// Foot of the perpendicular from p onto the segment a-b, held to the segment
// along its dominant axis; near-vertical and near-horizontal segments take
// the midline.
SegmentFoot nearestOnSegment(const VqPlNode& p, const VqPlNode& a, const VqPlNode& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    SegmentFoot o{0.0, 0.0, 0.0, 0.0};
    if (std::fabs(dx) < kFuzzyTolerance) {
        o.x = (a.x + b.x) / 2.0;
        o.y = p.y;
    } else if (std::fabs(dy) < kFuzzyTolerance) {
        o.x = p.x;
        o.y = (a.y + b.y) / 2.0;
    } else {
        const double k = dy / dx;
        const double m = -1.0 / k;
        o.x = ((p.y - a.y) + k * a.x - m * p.x) / (k - m);
        o.y = a.y + k * (o.x - a.x);
    }

    const VqPlNode* end = nullptr;
    if (std::fabs(dx) > std::fabs(dy)) {
        const VqPlNode& lo = a.x > b.x ? b : a;
        const VqPlNode& hi = a.x > b.x ? a : b;
        if (o.x < lo.x)
            end = &lo;
        else if (o.x > hi.x)
            end = &hi;
    } else {
        const VqPlNode& lo = a.y > b.y ? b : a;
        const VqPlNode& hi = a.y > b.y ? a : b;
        if (o.y < lo.y)
            end = &lo;
        else if (o.y > hi.y)
            end = &hi;
    }
    if (end) {
        o.x = end->x;
        o.y = end->y;
        o.z = end->z;
    }
    o.distance = planarDistance(p.x, p.y, o.x, o.y);
    return o;
}
} // namespace

// Segments between coincident nodes are passed over; of equally near
// segments the first wins. segment names the end node of the nearest one.
// The query is copied first: foot may be the query node itself.
double VqPline::getNearest(const VqPlNode& query, int& segment, VqPlNode& foot) const
{
    const int n = nodeAry.size();
    if (n < 2)
        return 0.0;
    const VqPlNode p(query.x, query.y);
    const VqPlNode* d = nodeAry.constData();
    segment = -1;
    double best = 0.0;
    for (int i = 1; i < n; ++i) {
        const VqPlNode& prev = d[i - 1];
        if (fuzzyEqual(prev.x, d[i].x) && fuzzyEqual(prev.y, d[i].y))
            continue;
        const SegmentFoot o = nearestOnSegment(p, prev, d[i]);
        if (segment == -1 || o.distance < best) {
            best = o.distance;
            segment = i;
            foot.x = o.x;
            foot.y = o.y;
            foot.z = o.z;
            foot.L = 0.0;
        }
    }
    return best;
}

// Kept for hosts: no vertical measure is defined, the distance is always 0.
double VqPline::getVerticalDistance(const VqPlNode&, const VqPlNode&) const
{
    return 0.0;
}

double VqPline::getReverseDistance(const VqPlNode& a, const VqPlNode& b) const
{
    if (nodeAry.isEmpty())
        return 0.0;
    return nodeAry.constLast().L - getVerticalDistance(a, b);
}

// ---- thinning, sharp nodes, resampling ----

// Douglas-Peucker over the planar positions. The kept positions are assigned
// into the first slots, so z and L restart at zero and every slot keeps its A.
void VqPline::redundant(double tolerance)
{
    const int n = nodeAry.size();
    if (n < 4)
        return;
    std::vector<double> xs(n);
    std::vector<double> ys(n);
    std::vector<int> marks(n);
    const VqPlNode* d = nodeAry.constData();
    for (int i = 0; i < n; ++i) {
        xs[i] = d[i].x;
        ys[i] = d[i].y;
    }
    std::iota(marks.begin(), marks.end(), 0);

    VqDPlineRedundant simplifier(xs.data(), ys.data(), n, marks.data());
    simplifier.execute(tolerance);
    const int kept = simplifier.getMarkNum();

    resize(kept);
    VqPlNode* out = nodeAry.data();
    for (int i = 0; i < kept; ++i)
        out[i] = VqPlNode(xs[marks[i]], ys[marks[i]]);
    calculateLength();
}

// Keeps the nodes that bend less sharply than `angle` (A greater than it);
// a line of fewer than two such nodes is no line.
void VqPline::removeAtFrAngle(double angle)
{
    if (nodeAry.isEmpty())
        return;
    QVector<VqPlNode> kept;
    kept.reserve(nodeAry.size());
    for (const VqPlNode& node : qAsConst(nodeAry)) {
        if (node.A > angle) {
            VqPlNode k(node.x, node.y, node.z);
            k.L = node.L;
            kept.append(k);
        }
    }
    if (kept.size() < 2)
        kept.clear();
    nodeAry = kept;
}

void VqPline::removeAtFrAngle2(double degrees)
{
    removeAtFrAngle(degrees * 3.141592653589793 / 180.0);
}

// Points every `step` of length from the head, then the tail. The sample
// position accumulates (s = s + step), as does its rounding.
void VqPline::sampling(VqPline& out, double step)
{
    const int n = nodeAry.size();
    if (n < 2 || &out == this) // sampling into itself would erase the line it walks
        return;
    double end = nodeAry.constLast().L;
    double s = nodeAry.constFirst().L;
    if (std::fabs(end) <= 1e-5) {
        calculateLength();
        end = nodeAry.constLast().L;
    }

    out.setName(name);
    out.removeAll();
    while (s <= end) {
        // A stale head L can lie outside the recomputed lengths: no segment
        // holds such a sample.
        const int i = findSegmentAtLength(s, *this);
        if (i >= 0 && i <= n - 2)
            out.addTailPt(interpolateAtLength(s, i, *this, VqAxis::X),
                          interpolateAtLength(s, i, *this, VqAxis::Y), 0.0);
        const double next = s + step;
        if (!(next > s))
            break; // a step that does not advance would never reach the end
        s = next;
    }
    out.addTailPt(nodeAry.constLast());
}

// ---- splitting, circle, closing ----

// A node whose z is at or below `threshold` breaks the line; the pieces on
// either side both hold it.
void VqPline::toSinglePline(QList<VqPline*>& pieces, double threshold)
{
    if (nodeAry.size() < 2)
        return;
    auto startPiece = [&]() {
        VqPline* piece = new VqPline;
        piece->setName(name);
        pieces.append(piece);
        return piece;
    };
    VqPline* piece = startPiece();
    for (const VqPlNode& node : qAsConst(nodeAry)) {
        VqPlNode c(node);
        c.A = 0.0;
        piece->addTailPt(c);
        if (!(c.z > threshold)) {
            piece = startPiece();
            piece->addTailPt(c);
        }
    }
}

// 36 points counter-clockwise from east of the centre, 10 degrees apart, not
// closed. The degree divisor is the library's own constant, not 180/pi.
void VqPline::createEllipse(const VqPoint& centre, double radius)
{
    removeAll();
    resize(36);
    VqPlNode* d = nodeAry.data();
    for (int i = 0; i < 36; ++i) {
        const double a = (10.0 * i) / 57.29577950560105;
        VqPoint p;
        p.x = centre.x + radius * std::cos(a);
        p.y = centre.y + radius * std::sin(a);
        d[i] = VqPlNode(p);
    }
}

// Closing an empty polyline has no ends to measure: nothing happens.
void VqPline::closeHeadPt()
{
    if (nodeAry.isEmpty())
        return;
    const VqPlNode head = nodeAry.constFirst();
    const VqPlNode tail = nodeAry.constLast();
    if (planarDistance(head, tail) > 2.0) {
        VqPlNode closing(tail.x, tail.y, tail.z);
        closing.L = tail.L;
        addHeadPt(closing);
    }
}

void VqPline::closeTailPt()
{
    if (nodeAry.isEmpty())
        return;
    const VqPlNode head = nodeAry.constFirst();
    if (planarDistance(head, nodeAry.constLast()) > 2.0)
        addTailPt(head);
}

// Kept for hosts: which nodes a rectangle should remove is not defined.
void VqPline::removeRt(const VqRect&) {}

// ---- point arrays ----

VqPointAry VqPline::getPointAry(int from, int to) const
{
    VqPointAry a;
    for (int i = from; i <= to; ++i)
        a.append(nodeAry.at(i));
    return a;
}

// Last point first at the head, so the points keep their order.
void VqPline::addHeadPtRev(const VqPointAry& a)
{
    const VqPointAry source(a);
    for (int i = source.count() - 1; i >= 0; --i)
        addHeadPt(VqPlNode(source.at(i)));
}

void VqPline::addTailPtRev(const VqPointAry& a)
{
    const VqPointAry source(a);
    for (int i = source.count() - 1; i >= 0; --i)
        addTailPt(VqPlNode(source.at(i)));
}

// ---- spline smoothing ----

// Uniform cubic B-spline over the source's nodes, N + 1 points per span of
// four control points. The open form repeats each end three times and starts
// on the head; the closed form wraps round the ring and ends where it began.
void VqPline::createSpline(const VqPline& source, int nodesPerSpan, bool closed)
{
    removeAll();
    const int n = source.getCount();
    const VqPlNode* p = source.getData();
    if (n <= 2) {
        for (int i = 0; i < n; ++i)
            addTailPt(p[i]);
        return;
    }

    const bool isClosed = p[0] == p[n - 1];
    const bool ring = closed || isClosed;
    VqPointAry control;
    if (!ring) {
        control.append(p[0]);
        control.append(p[0]);
        for (int i = 0; i < n; ++i)
            control.append(p[i]);
        control.append(p[n - 1]);
        control.append(p[n - 1]);
    } else {
        for (int i = 0; i < n - 1; ++i)
            control.append(p[i]);
        if (!isClosed)
            control.append(p[n - 1]);
        // Once more round the start; a three-node source wraps to its head.
        for (int i = 0; i < 4; ++i)
            control.append(p[i % n]);
    }

    const int m = control.count();
    const double steps = nodesPerSpan + 1;
    for (int w = 0; w <= m - 4; ++w) {
        const VqPoint& q0 = control.at(w);
        const VqPoint& q1 = control.at(w + 1);
        const VqPoint& q2 = control.at(w + 2);
        const VqPoint& q3 = control.at(w + 3);
        const double ax0 = (4 * q1.x + q0.x + q2.x) / 6;
        const double ax1 = -(q0.x - q2.x) * 0.5;
        const double ax2 = (q0.x - 2 * q1.x + q2.x) * 0.5;
        const double ax3 = -((q0.x - 3 * q1.x) + 3 * q2.x - q3.x) / 6;
        const double ay0 = (4 * q1.y + q0.y + q2.y) / 6;
        const double ay1 = -(q0.y - q2.y) * 0.5;
        const double ay2 = (q0.y - 2 * q1.y + q2.y) * 0.5;
        const double ay3 = -((q0.y - 3 * q1.y) + 3 * q2.y - q3.y) / 6;

        // The closing window only repeats the curve's first point (and, like
        // every window, emits nothing when spans carry no points).
        const int last = ring && w == m - 4 ? qMin(0, nodesPerSpan) : nodesPerSpan;
        for (int j = 0; j <= last; ++j) {
            const double t = j / steps;
            const double t2 = std::pow(t, 2);
            const double t3 = std::pow(t, 3);
            VqPoint point;
            point.x = ((ax1 * t + ax0) + ax2 * t2) + ax3 * t3;
            point.y = ((ay1 * t + ay0) + ay2 * t2) + ay3 * t3;
            addTailPt(point);
        }
    }
}

// ---- polyline text file ----

// Header "pline" or "pline.<name>" with the name simplified, one "x,y" line
// per node with three decimals, then an empty line.
void VqPline::write(QTextStream& ts) const
{
    if (nodeAry.isEmpty())
        return;
    const QString text = QString::fromUtf8(name, int(strnlen(name, kNameBytes))).simplified();
    if (text.isEmpty())
        ts << "pline\n";
    else
        ts << "pline." << text << "\n";
    for (const VqPlNode& node : nodeAry)
        ts << QString::fromLatin1("%1,%2\n").arg(node.x, 0, 'f', 3).arg(node.y, 0, 'f', 3);
    ts << "\n";
}

void VqPline::write(QFile& file) const
{
    QTextStream ts(&file);
    write(ts);
    ts.flush();
}

void VqPline::write(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
        return;
    write(file);
    file.close();
}

// Reading a single polyline is not defined; lists read the format.
bool VqPline::read(QFile&)
{
    return false;
}

bool VqPline::read(const QString&)
{
    return false;
}

// ---- polyline stream record ----
// Tag 1, the whole name field, the count, then for two or more nodes their
// raw 48-byte images. The integers follow the stream's byte order, the
// field and the images are copied as stored.

void VqPline::write(QDataStream& ds) const
{
    ds << qint32(1);
    ds.writeRawData(name, kNameBytes);
    const qint32 n = nodeAry.size();
    ds << n;
    if (n >= 2)
        writeRawRecords(ds, nodeAry);
}

// The caches keep their values; the tag is not examined.
void VqPline::read(QDataStream& ds)
{
    qint32 tag = 0;
    ds >> tag;
    ds.readRawData(name, kNameBytes);
    // A field without a terminating zero would leave getName() unbounded.
    if (!std::memchr(name, '\0', kNameBytes))
        name[kNameBytes - 1] = '\0';

    qint32 n = 0;
    ds >> n;
    if (n < 2)
        removeAll();
    else
        readRawRecords(ds, n, nodeAry);
}
