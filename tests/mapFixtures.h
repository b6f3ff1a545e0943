#pragma once

// Small synthetic maps for the analysis tests: polylines from coordinate
// lists and grids sampled from an analytic surface.

#include "analysis/QwtDotsCommand.h"
#include "analysis/VqMicroStructure.h"
#include "grid/VqGrid.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include "polylineFixtures.h"

#include <QStringList>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

using Surface = std::function<double(double x, double y)>;

// Closed ring (head repeated as tail) of an axis-parallel rectangle.
inline VqPline* makeRectangle(double x, double y, double width, double height, const char* name = "")
{
    return makePline({{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}, {x, y}}, name);
}

inline VqPline* makeSquare(double x, double y, double side, const char* name = "")
{
    return makeRectangle(x, y, side, side, name);
}

// Grid nodes (x0 + c * step, y0 + r * step) holding z(x, y) as floats.
inline std::vector<float> sampleSurface(double x0, double y0, double step, int columns, int rows, const Surface& z)
{
    std::vector<float> values(static_cast<size_t>(columns) * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            values[c + static_cast<size_t>(r) * columns] = static_cast<float>(z(x0 + c * step, y0 + r * step));
    return values;
}

inline void setSurface(VqGrid& grid, double x0, double y0, double step, int columns, int rows, const Surface& z)
{
    const double range[4] = {x0, x0 + (columns - 1) * step, y0, y0 + (rows - 1) * step};
    const int size[2] = {columns, rows};
    const double steps[2] = {step, step};
    const double zRange[2] = {0, 0};
    grid.setInfo(range, size, steps, zRange);
    const std::vector<float> values = sampleSurface(x0, y0, step, columns, rows, z);
    grid.setValues(static_cast<long>(values.size()), values.data());
}

inline void setSurface(VqMicroStructure& analyser, double x0, double y0, double step, int columns, int rows,
                       const Surface& z)
{
    double range[4] = {x0, x0 + (columns - 1) * step, y0, y0 + (rows - 1) * step};
    int size[2] = {columns, rows};
    double steps[2] = {step, step};
    double zRange[2] = {0, 0};
    analyser.setGridInfo(range, size, steps, zRange);
    std::vector<float> values = sampleSurface(x0, y0, step, columns, rows, z);
    analyser.setZData(static_cast<long>(values.size()), values.data());
}

inline QStringList namesOf(const VqPlineList& list)
{
    QStringList names;
    for (const VqPline* p : list.plines)
        names << (p ? p->getName() : "<null>");
    return names;
}

// A search task over contours start to end with the analyser's default bend parameters.
inline QwtDotsCommand commandFor(VqPlineList& contours, int start, int end)
{
    QwtDotsCommand c;
    c.contourList = &contours;
    c.startIndex = start;
    c.endIndex = end;
    c.offsetDistance = 250;
    c.offsetTolerance = 0.6;
    c.bendAngle = 140;
    c.ellipseSize = 800;
    return c;
}
