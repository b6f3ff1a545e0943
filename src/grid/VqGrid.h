#pragma once

#include "geometry/vqexport.h"

#include <cstdint>

// Regular grid of the mapped surface: single-precision values row by row,
// node (c, r) at (xMin + c * dx, yMin + r * dy), element c + r * columnCount.
// Lookups outside the grid answer the null value; every consumer treats a
// value above 99999999 or below -99999999 as no value.
class VQ_EXPORT VqGrid
{
public:
    // 1e30 stored as a float (1.0000000150474662e30 once widened).
    static constexpr float nullValue = 1e30f;

    // No value: beyond +-99999999 (the null value among them). NaN is a value.
    static bool isBlank(double v) { return v < -99999999.0 || v > 99999999.0; }

    double xMin;
    double xMax;
    double yMin;
    double yMax;
    int32_t nColumns;
    int32_t nRows;
    double dx;
    double dy;
    double zMin;
    double zMax;
    int32_t dimensionCount;
    int32_t nNodes;
    float* values;
    int32_t strides[2];

    VqGrid();
    ~VqGrid();
    VqGrid(const VqGrid&) = delete;
    VqGrid& operator=(const VqGrid&) = delete;

    void setInfo(const double* range, const int* size, const double* step, const double* zRange);
    void setValues(long count, const float* src);
    void releaseValues();
    int loadZgkBinary(const char* path);

    int columnCount() const { return nColumns; }
    int rowCount() const { return nRows; }
    int nodeCount() const { return nNodes; }

    // Inline: the statistics sweep asks them at every node of its window.
    double nodeX(int c) const { return c * dx + xMin; }
    double nodeY(int r) const { return r * dy + yMin; }
    int columnOf(double x) const;
    int rowOf(double y) const;
    float nodeValue(int c, int r) const;
    float valueAt(double x, double y) const;
};
