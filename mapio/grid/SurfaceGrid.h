#pragma once

#include "grid/VqGrid.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cmath>

class VqMicroStructure;

// The structure grid as the tool holds it: node (c, r) at
// (xMin + c * dx, yMin + r * dy), values row by row from the lowest y up,
// column fastest, blank nodes holding blankValue.
struct SurfaceGrid
{
    static constexpr float blankValue = VqGrid::nullValue;

    int columns = 0;
    int rows = 0;
    double xMin = 0.0;
    double yMin = 0.0;
    double dx = 1.0;
    double dy = 1.0;
    QVector<float> values;
    QByteArray srsWkt; // empty when the grid carries no spatial reference

    // The library's rule, and NaN: a node without a number has no value.
    static bool isBlank(double v) { return std::isnan(v) || VqGrid::isBlank(v); }

    float at(int c, int r) const { return values[c + r * columns]; }
    double nodeX(int c) const { return xMin + c * dx; }
    double nodeY(int r) const { return yMin + r * dy; }
    double xMaxNode() const { return nodeX(columns - 1); }
    double yMaxNode() const { return nodeY(rows - 1); }
    // The bilinear value at (x, y), in double (not rounded at each level as
    // the analyser's float grid is); NaN outside the nodes or in a cell with
    // a blank corner.
    double valueAt(double x, double y) const;
    // Lowest and highest value that is not blank; false when every node is blank.
    bool valueRange(double& lowest, double& highest) const;
    int blankCount() const;
};

// Hands the grid to the analyser through setGridInfo and setZData, with the
// header the library's Zgk reader would set.
void loadGrid(VqMicroStructure& analyser, const SurfaceGrid& grid);
