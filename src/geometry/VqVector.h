#pragma once

#include "geometry/vqexport.h"

// Declared only: they appear in signatures of the vector operations.
class VqBox;
class VqLine;

// Three-dimensional vector with a validity flag; the base of every node and
// point record. Results of two vector operands are valid only when both are;
// unary and scaled results keep the operand's flag.
//
// No virtual functions: nodes and points are streamed and read raw by hosts.
class VQ_EXPORT VqVector
{
public:
    double x;
    double y;
    double z;
    bool valid;

    static const VqVector nullVector; // (0, 0, 0), valid
    static const VqVector invalid;    // (0, 0, 0), not valid

    VqVector();
    VqVector(double x, double y, double z, bool valid);
    VqVector(const VqVector& v) = default;
    VqVector& operator=(const VqVector& v);

    double getX() const { return x; }
    double getY() const { return y; }
    double getZ() const { return z; }
    double& getX() { return x; }
    double& getY() { return y; }
    double& getZ() { return z; }
    void setX(double v) { x = v; }
    void setY(double v) { y = v; }
    void setZ(double v) { z = v; }
    void set(double x, double y, double z);
    bool isValid() const { return valid; }
    bool getValid() const { return valid; }
    void setValid(bool v) { valid = v; }

    bool operator==(const VqVector& v) const;
    bool operator!=(const VqVector& v) const;

    // Arithmetic
    VqVector operator+(const VqVector& v) const;
    VqVector operator-(const VqVector& v) const;
    VqVector operator-() const;
    VqVector getNegated() const;
    VqVector operator*(double s) const;
    VqVector operator/(double s) const;
    void operator+=(const VqVector& v);
    void operator-=(const VqVector& v);
    void operator*=(double s);
    void operator/=(double s);

    static VqVector getAverage(const VqVector& a, const VqVector& b);
    static VqVector getCrossProduct(const VqVector& a, const VqVector& b);
    static double getDotProduct(const VqVector& a, const VqVector& b);
    static VqVector getMaximum(const VqVector& a, const VqVector& b);
    static VqVector getMinimum(const VqVector& a, const VqVector& b);
    static VqVector createPolar(double r, double a);

    // Measures
    double getMagnitude() const;
    double getMagnitude2d() const;
    double getSquaredMagnitude() const;
    double getDistanceTo(const VqVector& v) const;
    double getDistanceTo2d(const VqVector& v) const;
    VqVector getUnitVector() const;
    VqVector getLerp(const VqVector& v, double t) const;
    double getAngle() const;
    double getAngleTo(const VqVector& v) const;
    double getAngleToPlaneXY() const;
    bool isInWindow(const VqVector& a, const VqVector& b);

    // Changes in place
    void setPolar(double r, double a);
    void setAngle(double a);
    void setMagnitude2d(double m);
    VqVector rotate(double a);
    VqVector rotate(double a, const VqVector& c);
    VqVector scale(const VqVector& f, const VqVector& c);
    VqVector scale(double s, const VqVector& c);

    // Kept for hosts; they change nothing (see the docs).
    VqVector normalize();
    VqVector getNormalized() const;
    VqVector mirror(const VqVector& a, const VqVector& b);
    VqVector mirror(const VqLine& line);
    VqVector flipHorizontal();
    VqVector flipVertical();
    bool isInside(const VqBox& box) const;

private:
    // Lets the two class constants be initialised as static data, before any
    // code runs (the exported constructors are interposable and cannot be).
    struct ConstantTag {};
    constexpr VqVector(ConstantTag, double x, double y, double z, bool valid)
        : x(x), y(y), z(z), valid(valid)
    {
    }
};
