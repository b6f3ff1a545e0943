#include "geometry/VqPoint.h"

#include "geometry/VqPlNode.h"

#include <QDataStream>
#include <QtEndian>

#include <cstring>

VqPoint::VqPoint() : VqPoint(0.0, 0.0, 0.0) {}

VqPoint::VqPoint(double x, double y) : VqPoint(x, y, 0.0) {}

VqPoint::VqPoint(double x, double y, double z)
    : VqVector(x, y, z, true), attr{}, value(0.0), pos(-1.0), index1(-1), index2(-1)
{
}

// The node's length along its polyline becomes the point's position.
VqPoint::VqPoint(const VqPlNode& n)
    : VqVector(n.x, n.y, n.z, true), attr{}, value(0.0), pos(n.L), index1(-1), index2(-1)
{
}

// A copy is always valid.
VqPoint::VqPoint(const VqPoint& p)
    : VqVector(p.x, p.y, p.z, true), value(p.value), pos(p.pos), index1(p.index1), index2(p.index2)
{
    std::memcpy(attr, p.attr, sizeof attr);
}

// Takes everything but the flag, which stays the target's.
VqPoint& VqPoint::operator=(const VqPoint& p)
{
    x = p.x;
    y = p.y;
    z = p.z;
    std::memmove(attr, p.attr, sizeof attr);
    value = p.value;
    pos = p.pos;
    index1 = p.index1;
    index2 = p.index2;
    return *this;
}

VqPlNode VqPoint::toPlNode() const
{
    return VqPlNode(x, y, z);
}

// ---- point stream record: attr (32), x y z value pos (40), index1 index2 (8) ----

namespace {
void putDouble(char* at, double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    qToLittleEndian(bits, at);
}

double takeDouble(const char* at)
{
    const quint64 bits = qFromLittleEndian<quint64>(at);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
} // namespace

QDataStream& operator<<(QDataStream& s, const VqPoint& p)
{
    char coords[40];
    putDouble(coords, p.x);
    putDouble(coords + 8, p.y);
    putDouble(coords + 16, p.z);
    putDouble(coords + 24, p.value);
    putDouble(coords + 32, p.pos);
    char indices[8];
    qToLittleEndian<qint32>(p.index1, indices);
    qToLittleEndian<qint32>(p.index2, indices + 4);

    s.writeRawData(p.attr, sizeof p.attr);
    s.writeRawData(coords, sizeof coords);
    s.writeRawData(indices, sizeof indices);
    return s;
}

// Bytes the stream lacks read as zero; the flag is not part of the record.
QDataStream& operator>>(QDataStream& s, VqPoint& p)
{
    char attr[32] = {};
    char coords[40] = {};
    char indices[8] = {};
    s.readRawData(attr, sizeof attr);
    s.readRawData(coords, sizeof coords);
    s.readRawData(indices, sizeof indices);

    std::memcpy(p.attr, attr, sizeof attr);
    p.x = takeDouble(coords);
    p.y = takeDouble(coords + 8);
    p.z = takeDouble(coords + 16);
    p.value = takeDouble(coords + 24);
    p.pos = takeDouble(coords + 32);
    p.index1 = qFromLittleEndian<qint32>(indices);
    p.index2 = qFromLittleEndian<qint32>(indices + 4);
    return s;
}
