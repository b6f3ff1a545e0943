#pragma once

#include <cstddef>
#include "geometry/VqVector.h"

#include <cstdint>

class QDataStream;
class VqPlNode;

// The element of a point array: a vector plus an attribute block, a value,
// a position along its sequence (-1.0 until computed) and two indices.
// Copy construction makes the copy valid; assignment keeps the target's flag.
class VQ_EXPORT VqPoint : public VqVector
{
public:
    // 8-byte aligned so that the block starts at offset 32 of the point image
    // and does not slip into the base's tail padding.
    alignas(8) char attr[32];
    double value;
    double pos;
    int32_t index1;
    int32_t index2;

    VqPoint();
    VqPoint(double x, double y);
    VqPoint(double x, double y, double z);
    VqPoint(const VqPlNode& n);
    VqPoint(const VqPoint& p);
    VqPoint& operator=(const VqPoint& p);

    double getPos() const { return pos; }
    // Used inside the library only; hosts build nodes with VqPlNode(const VqPoint&).
    VQ_NO_EXPORT VqPlNode toPlNode() const;
};

// The 80-byte point stream record: attr, then x, y, z, value, pos, then the
// two indices, raw and little-endian; the validity flag is not carried.
VQ_EXPORT QDataStream& operator<<(QDataStream& s, const VqPoint& p);
VQ_EXPORT QDataStream& operator>>(QDataStream& s, VqPoint& p);

// Point image offsets of the point-array stream record.
static_assert(sizeof(VqPoint) == 88, "VqPoint is an 88-byte record");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(VqPoint, x) == 0 && offsetof(VqPoint, valid) == 24
                  && offsetof(VqPoint, attr) == 32 && offsetof(VqPoint, value) == 64
                  && offsetof(VqPoint, pos) == 72 && offsetof(VqPoint, index1) == 80
                  && offsetof(VqPoint, index2) == 84,
              "VqPoint memory order is the point image");
#pragma GCC diagnostic pop

