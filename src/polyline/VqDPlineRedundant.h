#pragma once

#include "geometry/vqexport.h"

#include <cstdint>

// Douglas–Peucker thinning of planar points held in the caller's arrays.
// Writes the indices of the points to keep into the caller's mark array,
// ascending after execute(); never moves or copies a point.
class VQ_EXPORT VqDPlineRedundant
{
public:
    int32_t markNum;
    int32_t* marks;
    double tolerance;
    int32_t pointNum;
    double* xAry;
    double* yAry;
    double* zAry;
    double* wAry;

    VqDPlineRedundant();
    VqDPlineRedundant(double* x, double* y, int n, int* m);
    VqDPlineRedundant(double* x, double* y, double* z, double* w, int n, int* m);
    VqDPlineRedundant& operator=(const VqDPlineRedundant& other);
    ~VqDPlineRedundant();

    void execute(double tol);
    int getMarkNum();

private:
    void getNewPoint(int a, int b);
};
