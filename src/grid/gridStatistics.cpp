#include "grid/gridStatistics.h"

#include "grid/VqGrid.h"
#include "polyline/VqPline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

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
    // A window without columns has no nodes in any of its rows, however many
    // (a grid may announce no columns and two billion rows): visit none.
    if (w.columnBegin >= w.columnEnd)
        w.rowEnd = w.rowBegin;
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

    // The values of a run of nodes, blanks skipped.
    void addRun(const float* v, const float* end)
    {
        for (; v < end; ++v) {
            if (!VqGrid::isBlank(*v))
                add(*v);
        }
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

// With a positive, finite spacing and a finite origin, node positions never
// fall as the index grows, which is what the sweep relies on.
bool positionsRise(const VqGrid& grid)
{
    return grid.dx > 0.0 && grid.dy > 0.0 && std::isfinite(grid.dx) && std::isfinite(grid.dy)
           && std::isfinite(grid.xMin) && std::isfinite(grid.yMin);
}

// First index in [from, to) whose node position reaches v, `to` when none.
// The division only guesses; the exact positions settle the answer, so it
// agrees with comparing v against every position.
template <typename Position>
int64_t firstReaching(double v, int64_t from, int64_t to, double origin, double step,
                      Position position)
{
    const double guess = std::ceil((v - origin) / step);
    int64_t i = !(guess > double(from)) ? from : guess < double(to) ? int64_t(guess) : to;
    while (i > from && position(i - 1) >= v)
        --i;
    while (i < to && position(i) < v)
        ++i;
    return i;
}

} // namespace

// Row by row, the edges crossing the row are kept in an active list (each
// edge enters at the first row it can cross and leaves once the rows pass its
// upper end), their crossings are sorted, and the columns between successive
// crossings form runs that are wholly inside or wholly outside: a node is
// inside when an odd number of crossings lies strictly right of it. The cost
// is the edges plus the crossings plus the nodes of the window, instead of
// nodes times edges.
//
// Crossings use the very arithmetic of VqPline::contains, run ends are found
// by exact comparison with the node positions, and inside nodes are visited
// in the same order, so sums, counts and bounds are bit-identical to asking
// contains at every node. A grid whose node positions could fall or be
// undefined (spacing not positive and finite, origin not finite) takes the
// node-by-node rule itself.
double gridMeanInside(VqPline& polyline, const VqGrid& grid, double* lowest, double* highest)
{
    if (!positionsRise(grid))
        return gridMeanInsideNodeByNode(polyline, grid, lowest, highest);

    const ScanWindow w = scanWindow(polyline.calculateBox(), grid);
    if (!grid.values || w.rowBegin >= w.rowEnd || w.columnBegin >= w.columnEnd)
        return Tally().mean(lowest, highest);

    const auto rowY = [&grid](int64_t r) { return grid.nodeY(int(r)); };
    const auto columnX = [&grid](int64_t c) { return grid.nodeX(int(c)); };

    // Edges ordered by the first window row they can cross; edges wholly
    // below or above the window are left out.
    const std::vector<RingEdge> edges = crossingEdges(polyline);
    const double firstY = rowY(w.rowBegin);
    const double lastY = rowY(w.rowEnd - 1);
    const size_t rows = size_t(w.rowEnd - w.rowBegin);
    std::vector<int> entryRow(edges.size(), -1);
    std::vector<size_t> entering(rows + 1, 0);
    for (size_t e = 0; e < edges.size(); ++e) {
        if (edges[e].high <= firstY || edges[e].low > lastY)
            continue;
        entryRow[e] = int(firstReaching(edges[e].low, w.rowBegin, w.rowEnd, grid.yMin, grid.dy, rowY)
                          - w.rowBegin);
        ++entering[size_t(entryRow[e])];
    }
    // Counting sort: the running totals end each row's bucket; placing each
    // edge at its bucket's decremented total leaves the totals starting them.
    for (size_t r = 0; r < rows; ++r)
        entering[r + 1] += entering[r];
    std::vector<RingEdge> byEntry(entering[rows]);
    for (size_t e = 0; e < edges.size(); ++e)
        if (entryRow[e] >= 0)
            byEntry[--entering[size_t(entryRow[e])]] = edges[e];

    // The inside runs of nodes, gathered in visiting order and tallied after
    // the sweep, so the tally's loop runs free of calls.
    struct Run
    {
        const float* begin;
        const float* end;
    };
    std::vector<Run> runs;
    std::vector<RingEdge> active;
    std::vector<double> crossings;
    active.reserve(byEntry.size());
    crossings.reserve(byEntry.size());
    const int64_t columns = grid.columnCount();

    for (size_t r = 0; r < rows; ++r) {
        const double y = rowY(w.rowBegin + int64_t(r));
        active.insert(active.end(), byEntry.begin() + long(entering[r]),
                      byEntry.begin() + long(entering[r + 1]));
        crossings.clear();
        for (size_t a = 0; a < active.size();) {
            const RingEdge& e = active[a];
            if (e.high <= y) { // rows only rise: this edge crosses no later row
                active[a] = active.back();
                active.pop_back();
                continue;
            }
            if (e.low <= y) {
                const double xc = (y - e.yi) * e.run / e.rise + e.xi;
                if (!std::isnan(xc)) // a NaN crossing lies right of no node
                    crossings.push_back(xc);
            }
            ++a;
        }
        if (crossings.empty())
            continue;
        std::sort(crossings.begin(), crossings.end());

        // Columns before crossing m have m crossings at or left of them.
        const float* row = grid.values + (w.rowBegin + int64_t(r)) * columns;
        const size_t k = crossings.size();
        int64_t c = w.columnBegin;
        for (size_t m = 0; m <= k && c < w.columnEnd; ++m) {
            const int64_t end = m < k ? firstReaching(crossings[m], c, w.columnEnd, grid.xMin,
                                                      grid.dx, columnX)
                                      : w.columnEnd;
            if ((k - m) & 1 && c < end)
                runs.push_back({row + c, row + end});
            c = end;
        }
    }

    Tally tally;
    for (const Run& run : runs)
        tally.addRun(run.begin, run.end);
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
            if (VqGrid::isBlank(v))
                continue;
            if (polyline.contains(grid.nodeX(int(c)), grid.nodeY(int(r))))
                tally.add(v);
        }
    }
    return tally.mean(lowest, highest);
}
