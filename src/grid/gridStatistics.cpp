#include "grid/gridStatistics.h"

#include "grid/VqGrid.h"
#include "polyline/VqPline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Grid values beyond these bounds are blanks (the null value among them).
constexpr double kBlankAbove = 99999999.0;
constexpr double kBlankBelow = -99999999.0;

bool isBlank(double v)
{
    return v < kBlankBelow || v > kBlankAbove;
}

// Nodes tested for a polyline: its box, widened by one row and one column on
// the low sides, held to the grid. Half-open ranges.
struct ScanWindow
{
    int64_t rowBegin, rowEnd, columnBegin, columnEnd;
};

ScanWindow scanWindow(const VqRect& box, const VqGrid& grid)
{
    ScanWindow w;
    w.rowBegin = std::max<int64_t>(int64_t(grid.rowOf(box.yMin)) - 1, 0);
    w.rowEnd = std::min<int64_t>(int64_t(grid.rowOf(box.yMax)) + 1, grid.rowCount());
    w.columnBegin = std::max<int64_t>(int64_t(grid.columnOf(box.xMin)) - 1, 0);
    w.columnEnd = std::min<int64_t>(int64_t(grid.columnOf(box.xMax)) + 1, grid.columnCount());
    return w;
}

// Sum, count and range of the counted values, in visiting order.
struct Tally
{
    double sum = 0.0;
    long count = 0;
    double lowest = 0.0;
    double highest = 0.0;

    void add(double v)
    {
        sum += v;
        if (count++ == 0) {
            lowest = highest = v;
            return;
        }
        if (v < lowest)
            lowest = v;
        if (v > highest)
            highest = v;
    }

    double mean(double* lowestOut, double* highestOut) const
    {
        if (lowestOut)
            *lowestOut = lowest;
        if (highestOut)
            *highestOut = highest;
        return count > 0 ? sum / count : 0.0;
    }
};

// An edge of the closed ring, from node j (the one before) to node i, kept in
// the terms of the even-odd rule: it crosses the grid row at y when
// low <= y < high, at x = (y - yi) * run / rise + xi.
struct RingEdge
{
    double low, high;
    double xi, yi;
    double run;  // xj - xi
    double rise; // yj - yi
};

// The edges that can cross a row: horizontal edges and those with an
// undefined end never satisfy the half-open rule.
std::vector<RingEdge> crossingEdges(const VqPline& polyline)
{
    const int n = polyline.getCount();
    const VqPlNode* node = polyline.getData();
    std::vector<RingEdge> edges;
    edges.reserve(size_t(n));
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const double yi = node[i].y;
        const double yj = node[j].y;
        if (yi < yj)
            edges.push_back({yi, yj, node[i].x, yi, node[j].x - node[i].x, yj - yi});
        else if (yj < yi)
            edges.push_back({yj, yi, node[i].x, yi, node[j].x - node[i].x, yj - yi});
    }
    return edges;
}

} // namespace

// Inside a row, a node at x is inside the ring when an odd number of the
// row's crossings lies strictly right of it. With the crossings sorted, one
// pointer sweeping the ascending columns counts those at or left of x, so a
// row costs its edges plus its columns instead of columns times edges. The
// crossings are computed with the very arithmetic of VqPline::contains and
// the nodes are visited in the same order, so sums, counts and bounds are
// bit-identical to asking contains at every node.
double gridMeanInside(VqPline& polyline, const VqGrid& grid, double* lowest, double* highest)
{
    const ScanWindow w = scanWindow(polyline.calculateBox(), grid);
    Tally tally;
    if (!grid.values || w.rowBegin >= w.rowEnd || w.columnBegin >= w.columnEnd)
        return tally.mean(lowest, highest);

    const std::vector<RingEdge> edges = crossingEdges(polyline);
    std::vector<double> crossings;
    crossings.reserve(edges.size());
    const int columns = grid.columnCount();

    for (int64_t r = w.rowBegin; r < w.rowEnd; ++r) {
        const double y = grid.nodeY(int(r));
        crossings.clear();
        for (const RingEdge& e : edges) {
            if (e.low <= y && y < e.high) {
                const double xc = (y - e.yi) * e.run / e.rise + e.xi;
                if (!std::isnan(xc)) // a NaN crossing lies right of no node
                    crossings.push_back(xc);
            }
        }
        if (crossings.empty())
            continue;
        std::sort(crossings.begin(), crossings.end());

        const double* first = crossings.data();
        const double* last = first + crossings.size();
        const double* passed = first; // crossings at or left of the current x
        double previousX = -std::numeric_limits<double>::infinity();
        const float* row = grid.values + r * columns;
        for (int64_t c = w.columnBegin; c < w.columnEnd; ++c) {
            const double x = grid.nodeX(int(c));
            if (x >= previousX) {
                while (passed < last && *passed <= x)
                    ++passed;
            } else {
                // x fell back or is NaN: count afresh (NaN lies left of every crossing)
                passed = std::upper_bound(first, last, x);
            }
            previousX = x;
            if (((last - passed) & 1) == 0)
                continue;
            const double v = row[c];
            if (!isBlank(v))
                tally.add(v);
        }
    }
    return tally.mean(lowest, highest);
}

double gridMeanInsideNodeByNode(VqPline& polyline, const VqGrid& grid, double* lowest,
                                double* highest)
{
    const ScanWindow w = scanWindow(polyline.calculateBox(), grid);
    Tally tally;
    for (int64_t r = w.rowBegin; r < w.rowEnd; ++r) {
        for (int64_t c = w.columnBegin; c < w.columnEnd; ++c) {
            const double v = grid.nodeValue(int(c), int(r));
            if (isBlank(v))
                continue;
            if (polyline.contains(grid.nodeX(int(c)), grid.nodeY(int(r))))
                tally.add(v);
        }
    }
    return tally.mean(lowest, highest);
}
