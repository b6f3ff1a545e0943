#include "geometry/VqPointAry.h"

#include "geometry/VqPlNode.h"
#include "geometry/planar.h"
#include "geometry/rawRecords.h"

#include <QDataStream>

#include <cstring>

VqPointAry::VqPointAry() : flag(false) {}

VqPointAry::VqPointAry(const VqPointAry& a) : points(a.points), flag(a.flag) {}

VqPointAry::~VqPointAry() = default;

// Raw copy into storage that is already sized and unshared, so the validity
// flags arrive as they are; growing or unsharing would copy-construct them.
void VqPointAry::copy(const VqPointAry& a)
{
    if (&a == this)
        return;
    const int n = a.count();
    points.clear();
    points.resize(n);
    if (n > 0)
        std::memcpy(static_cast<void*>(points.data()), a.points.constData(), size_t(n) * sizeof(VqPoint));
}

void VqPointAry::operator=(const VqPointAry& a)
{
    copy(a);
}

int VqPointAry::count() const
{
    return points.size();
}

void VqPointAry::clear()
{
    points.clear();
}

void VqPointAry::resetCount(int n)
{
    points.resize(n > 0 ? n : 0);
}

void VqPointAry::createPoint(int n)
{
    resetCount(n);
}

void VqPointAry::append(const VqPoint& p)
{
    points.append(p);
}

void VqPointAry::append(const VqPlNode& n)
{
    points.append(VqPoint(n));
}

void VqPointAry::append(double x, double y, double z)
{
    points.append(VqPoint(x, y, z));
}

// Takes the points a holds now, so appending an array to itself doubles it.
void VqPointAry::append(const VqPointAry& a)
{
    const QVector<VqPoint> source = a.points;
    points.reserve(points.size() + source.size());
    for (const VqPoint& p : source)
        points.append(p);
}

void VqPointAry::insertAt(int i, const VqPoint& p)
{
    points.insert(i, p);
}

void VqPointAry::removeAt(int i)
{
    if (points.capacity() == 0)
        return;
    points.remove(i);
}

void VqPointAry::setAt(int i, const VqPoint& p)
{
    if (i >= 0 && i < points.size())
        points[i] = p;
}

const VqPoint& VqPointAry::at(int i) const
{
    return points.at(i);
}

const VqPoint& VqPointAry::getAt(int i) const
{
    return i < 0 ? points.at(points.size() - 1) : points.at(i);
}

namespace {
// A fresh default point for indices outside the array; one per thread, so
// the reference stays good after the call.
VqPoint& sparePoint()
{
    static thread_local VqPoint spare;
    spare = VqPoint();
    spare.valid = true;
    return spare;
}
} // namespace

VqPoint& VqPointAry::operator[](int i)
{
    if (i < 0 || i >= points.size())
        return sparePoint();
    return points[i];
}

const VqPoint& VqPointAry::operator[](int i) const
{
    if (i < 0 || i >= points.size())
        return sparePoint();
    return points.at(i);
}

VqPoint* VqPointAry::getData()
{
    return points.data();
}

const VqPoint* VqPointAry::getData() const
{
    return points.constData();
}

void VqPointAry::calPointPos()
{
    const int n = points.size();
    if (n == 0)
        return;
    VqPoint* p = points.data();
    p[0].pos = 0.0;
    for (int i = 1; i < n; ++i)
        p[i].pos = p[i - 1].pos + planarDistance(p[i - 1], p[i]);
}

// Positions are walked only when the last one is not yet positive.
double VqPointAry::getDistance()
{
    if (points.size() < 2)
        return 0.0;
    if (points.constLast().pos <= 0.0)
        calPointPos();
    return points.constLast().pos;
}

void VqPointAry::write(QDataStream& s)
{
    s << qint32(points.size());
    writeRawRecords(s, points);
}

void VqPointAry::read(QDataStream& s)
{
    qint32 n = 0; // stays 0 when the stream cannot supply the count
    s >> n;
    readRawRecords(s, n, points);
}

VqPoint VqPointAry::getCenterPt()
{
    return VqPoint();
}

double VqPointAry::getYAscX(double)
{
    return 0.0;
}

double VqPointAry::getYDescX(double x)
{
    return getYAscX(x);
}

void VqPointAry::calculateBox() {}

void VqPointAry::sort(const VqPointAry&) {}

namespace {
// Bisection for v over the ascending values valueAt(0 ... n - 1): the index
// holding v, -1 outside the values; when the search ends between two of
// them, -1 for an exact search, otherwise the index of the greater.
template <typename ValueAt>
int bisect(int n, double v, ValueAt valueAt, bool exact)
{
    if (n == 0)
        return -1;
    const double first = valueAt(0);
    const double last = valueAt(n - 1);
    if (v < first || v > last)
        return -1;
    if (v == first)
        return 0;
    if (v == last)
        return n - 1;
    int lo = 0;
    int hi = n - 1;
    while (hi - lo >= 2) {
        const int mid = (lo + hi) / 2;
        const double m = valueAt(mid);
        if (m > v)
            hi = mid;
        else if (m < v)
            lo = mid;
        else
            return mid;
    }
    return exact ? -1 : hi;
}
} // namespace

// Exact search over a's positions, within this array's index range.
int VqPointAry::bs(double v, const VqPointAry& a)
{
    return bisect(points.size(), v,
                  [&a](int i) { return i < a.count() ? a.points.at(i).pos : -1.0; }, true);
}

// Search over ascending x; between two values, the index of the greater.
int VqPointAry::findIndex(double x)
{
    return bisect(points.size(), x, [this](int i) { return points.at(i).x; }, false);
}
