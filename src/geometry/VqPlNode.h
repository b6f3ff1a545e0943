#pragma once

#include <cstddef>
#include "geometry/VqVector.h"

#include <QPoint>
#include <QPointF>

class VqPoint;

// A polyline node: a vector plus two caches of its polyline, L (length along
// the polyline from its head) and A (angle at the node, radians).
//
// Copy construction takes x, y, z, L and A and makes the copy valid;
// assignment takes x, y, z and L only and keeps the target's A and flag.
// Polyline algorithms rely on that difference.
class VQ_EXPORT VqPlNode : public VqVector
{
public:
    double L;
    double A;

    VqPlNode();
    VqPlNode(double x, double y);
    VqPlNode(double x, double y, double z);
    VqPlNode(const QPointF& p);
    VqPlNode(const VqPoint& p);
    VqPlNode(const VqPlNode& n);
    VqPlNode& operator=(const VqPlNode& n);

    double getL() const { return L; }
    double& getL() { return L; }
    double getA() const { return A; }
    double& getA() { return A; }
    void setL(double v) { L = v; }
    void setA(double v) { A = v; }

    VqPoint toPoint() const;
    QPoint toQPoint() const;
    QPointF toQPointF() const;
};

// x and y fuzzy-equal (x tested first); z, L, A and the flags take no part.
VQ_EXPORT bool operator==(const VqPlNode& a, const VqPlNode& b);
// Greater x; with fuzzy-equal x, greater y. Both ">" tests are exact.
VQ_EXPORT bool operator>(const VqPlNode& a, const VqPlNode& b);
// Planar cross product a.x * b.y - a.y * b.x.
VQ_EXPORT double operator^(const VqPlNode& a, const VqPlNode& b);

// Node image offsets of the polyline stream record.
static_assert(sizeof(VqPlNode) == 48, "VqPlNode is a 48-byte record");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(VqPlNode, x) == 0 && offsetof(VqPlNode, y) == 8
                  && offsetof(VqPlNode, z) == 16 && offsetof(VqPlNode, valid) == 24
                  && offsetof(VqPlNode, L) == 32 && offsetof(VqPlNode, A) == 40,
              "VqPlNode memory order is the node image");
#pragma GCC diagnostic pop

