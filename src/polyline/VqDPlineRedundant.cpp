#include "polyline/VqDPlineRedundant.h"

#include <algorithm>
#include <cmath>

VqDPlineRedundant::VqDPlineRedundant()
    : markNum(0), marks(nullptr), tolerance(0.0), pointNum(0), xAry(nullptr), yAry(nullptr),
      zAry(nullptr), wAry(nullptr)
{
}

VqDPlineRedundant::VqDPlineRedundant(double* x, double* y, int n, int* m)
    : markNum(0), marks(m), tolerance(0.0), pointNum(n), xAry(x), yAry(y), zAry(nullptr),
      wAry(nullptr)
{
}

VqDPlineRedundant::VqDPlineRedundant(double* x, double* y, double* z, double* w, int n, int* m)
    : markNum(0), marks(m), tolerance(0.0), pointNum(n), xAry(x), yAry(y), zAry(z), wAry(w)
{
}

// The arrays stay the caller's: a copy shares them.
VqDPlineRedundant& VqDPlineRedundant::operator=(const VqDPlineRedundant& other)
{
    markNum = other.markNum;
    marks = other.marks;
    tolerance = other.tolerance;
    pointNum = other.pointNum;
    xAry = other.xAry;
    yAry = other.yAry;
    zAry = other.zAry;
    wAry = other.wAry;
    return *this;
}

VqDPlineRedundant::~VqDPlineRedundant() = default;

void VqDPlineRedundant::execute(double tol)
{
    tolerance = tol;
    if (pointNum < 1) {
        // Nothing to keep; the mark array may hold no entry at all.
        markNum = 0;
        return;
    }
    // Both ends always stay.
    markNum = 2;
    marks[0] = 0;
    marks[1] = pointNum - 1;
    getNewPoint(0, pointNum - 1);
    std::sort(marks, marks + markNum);
}

int VqDPlineRedundant::getMarkNum()
{
    return markNum;
}

// Marks the points to keep strictly between a and b: the left part of every
// split recurses, the right part continues in this loop.
void VqDPlineRedundant::getNewPoint(int a, int b)
{
    while (b - a >= 2) {
        const double dx = xAry[b] - xAry[a];
        double k = 1e40; // a vertical chord
        double c = 0.0;
        if (!(std::fabs(dx) < 1e-30)) { // a NaN dx is no vertical chord: its slope is NaN
            k = (yAry[b] - yAry[a]) / dx;
            c = yAry[a] - k * xAry[a];
        }
        const bool steep = std::fabs(k) > 1e30;
        const double norm = std::sqrt(k * k + 1.0);

        // The first of equally distant points wins; a NaN distance never does.
        double best = -1e30;
        int e = a + 1;
        for (int j = a + 1; j < b; ++j) {
            const double d = steep ? std::fabs(xAry[j] - xAry[a])
                                   : std::fabs((yAry[j] - k * xAry[j] - c) / norm);
            if (d > best) {
                best = d;
                e = j;
            }
        }
        if (best < tolerance)
            return;

        marks[markNum++] = e;
        getNewPoint(a, e);
        a = e;
    }
}
