#pragma once

// Small synthetic maps for the analysis and grid tests: polylines from
// coordinate lists, grids sampled from an analytic surface and Zgk files.

#include "analysis/QwtDotsCommand.h"
#include "analysis/VqMicroStructure.h"
#include "grid/VqGrid.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include "polylineFixtures.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

// 3 x 3 grid at the origin, spacing 1, node (c, r) holding c + 10 r.
inline void fillSampleGrid(VqGrid& grid)
{
    const double range[4] = {0.0, 3.0, 0.0, 3.0};
    const int size[2] = {3, 3};
    const double step[2] = {1.0, 1.0};
    const double zRange[2] = {0.0, 22.0};
    grid.setInfo(range, size, step, zRange);
    float v[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            v[c + 3 * r] = float(c + 10 * r);
    grid.setValues(9, v);
}

inline void putInt32(QByteArray& out, int32_t v)
{
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i)
        out.append(char((u >> (8 * i)) & 0xff));
}

inline void putDouble(QByteArray& out, double v)
{
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    for (int i = 0; i < 8; ++i)
        out.append(char((u >> (8 * i)) & 0xff));
}

struct ZgkHeader
{
    int32_t columns, rows;
    double xMin, yMin, dx, dy, zMin, zMax;
};

// A Zgk file: the 99-byte header (tags filled with arbitrary bytes), then the
// node values as little-endian doubles, row by row.
inline QByteArray zgkImage(const ZgkHeader& h, const std::vector<double>& values)
{
    QByteArray out;
    out.append("NX=");
    putInt32(out, h.columns);
    out.append("NY=");
    putInt32(out, h.rows);
    const double fields[6] = {h.xMin, h.yMin, h.dx, h.dy, h.zMin, h.zMax};
    for (double f : fields) {
        out.append("tag:##");
        putDouble(out, f);
    }
    out.append('\n');
    EXPECT_EQ(out.size(), 99);
    for (double v : values)
        putDouble(out, v);
    return out;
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
