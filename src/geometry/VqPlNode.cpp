#include "geometry/VqPlNode.h"

#include "geometry/VqPoint.h"
#include "geometry/planar.h"

VqPlNode::VqPlNode() : VqVector(0.0, 0.0, 0.0, true), L(0.0), A(0.0) {}

VqPlNode::VqPlNode(double x, double y) : VqVector(x, y, 0.0, true), L(0.0), A(0.0) {}

VqPlNode::VqPlNode(double x, double y, double z) : VqVector(x, y, z, true), L(0.0), A(0.0) {}

VqPlNode::VqPlNode(const QPointF& p) : VqVector(p.x(), p.y(), 0.0, true), L(0.0), A(0.0) {}

// A point's position along its sequence becomes the node's length.
VqPlNode::VqPlNode(const VqPoint& p) : VqVector(p.x, p.y, p.z, true), L(p.pos), A(0.0) {}

// A copy is always valid and carries both caches.
VqPlNode::VqPlNode(const VqPlNode& n) : VqVector(n.x, n.y, n.z, true), L(n.L), A(n.A) {}

// Assignment moves the position and its length only: the angle and the flag
// belong to the slot, so node moves by assignment leave A where it was.
VqPlNode& VqPlNode::operator=(const VqPlNode& n)
{
    x = n.x;
    y = n.y;
    z = n.z;
    L = n.L;
    return *this;
}

VqPoint VqPlNode::toPoint() const
{
    return VqPoint(x, y, z);
}

QPoint VqPlNode::toQPoint() const
{
    return QPoint(truncateToInt32(x), truncateToInt32(y));
}

QPointF VqPlNode::toQPointF() const
{
    return QPointF(x, y);
}

bool operator==(const VqPlNode& a, const VqPlNode& b)
{
    return fuzzyEqual(a.x, b.x) && fuzzyEqual(a.y, b.y);
}

bool operator>(const VqPlNode& a, const VqPlNode& b)
{
    if (a.x > b.x)
        return true;
    return fuzzyEqual(a.x, b.x) && a.y > b.y;
}

double operator^(const VqPlNode& a, const VqPlNode& b)
{
    return a.x * b.y - a.y * b.x;
}
