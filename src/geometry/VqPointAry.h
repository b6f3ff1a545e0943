#pragma once

#include "geometry/VqPoint.h"

#include <QVector>

class QDataStream;

// Implicitly shared, growable array of points with positions along the
// sequence. Reallocation and unsharing copy-construct the points, which makes
// them valid.
class VQ_EXPORT VqPointAry
{
public:
    QVector<VqPoint> points;
    bool flag;

    VqPointAry();
    VqPointAry(const VqPointAry& a);
    ~VqPointAry();

    // Empties this array and copies a's points byte for byte, flags included.
    void copy(const VqPointAry& a);
    void operator=(const VqPointAry& a);

    int count() const;
    void clear();
    void resetCount(int n);
    void createPoint(int n);
    void append(const VqPoint& p);
    void append(const VqPlNode& n);
    void append(double x, double y, double z);
    void append(const VqPointAry& a);
    void insertAt(int i, const VqPoint& p);
    void removeAt(int i);
    void setAt(int i, const VqPoint& p);
    const VqPoint& at(int i) const;
    const VqPoint& getAt(int i) const;
    VqPoint& operator[](int i);
    const VqPoint& operator[](int i) const;
    VqPoint* getData();
    const VqPoint* getData() const;

    void calPointPos();
    double getDistance();

    // The point-array stream record: count, then raw 88-byte point images.
    void read(QDataStream& s);
    void write(QDataStream& s);

    // Kept for hosts; they do nothing of substance (see the docs).
    VqPoint getCenterPt();
    double getYAscX(double x);
    double getYDescX(double x);
    void calculateBox();

private:
    friend struct VqPointAryAccess; // the tests' window on the searches
    int bs(double v, const VqPointAry& a);
    int findIndex(double x);
    void sort(const VqPointAry& a);
};
