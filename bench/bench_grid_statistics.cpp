// Grid statistics inside a contour: the crossing sweep against the
// node-by-node containment rule it is held to, on a map-sized grid.
#include "grid/VqGrid.h"
#include "grid/gridStatistics.h"
#include "polyline/VqPline.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Times two ways of averaging grid values inside a closed contour on the same million-node grid.
// The grid is built once and shared by each run, while every run makes its own contour from the
// node count and width in its arguments. Both forms go through one template and one list of
// shapes, so their timings can be compared pair by pair.
constexpr int kColumns = 1000;
constexpr int kRows = 1000;
constexpr double kSpacing = 25.0;
constexpr double kX0 = 500000.0;
constexpr double kY0 = 4200000.0;

// A smooth surface with a few blank nodes, as a gridded structure map has.
const VqGrid& mapGrid()
{
    static VqGrid grid;
    // Only the first call fills the grid; later calls find the values set and return the same
    // object.
    if (!grid.values) {
        const double range[4] = {kX0, kX0 + kColumns * kSpacing, kY0, kY0 + kRows * kSpacing};
        const int size[2] = {kColumns, kRows};
        const double step[2] = {kSpacing, kSpacing};
        const double zRange[2] = {-2500.0, -1500.0};
        grid.setInfo(range, size, step, zRange);
        // A node is blank where 7c + 13r is a multiple of 997, about one in a thousand: in row 0,
        // columns 0 and 997.
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c)
                grid.values[c + r * kColumns] =
                    (c * 7 + r * 13) % 997 == 0
                        ? VqGrid::nullValue
                        : float(-2000.0 + 300.0 * std::sin(c * 0.011) * std::cos(r * 0.007)
                                + 5.0 * std::sin(c * 0.3 + r * 0.2));
    }
    return grid;
}

// A wavy closed contour of `nodes` nodes whose box spans about `cells`
// grid cells across.
VqPline contour(int nodes, double cells)
{
    const double pi = std::acos(-1.0);
    const double cx = kX0 + 0.5 * kColumns * kSpacing + 0.37 * kSpacing;
    const double cy = kY0 + 0.5 * kRows * kSpacing + 0.61 * kSpacing;
    // The wave factor below never exceeds 1 + 0.2 + 0.1 = 1.3, so dividing by it keeps the contour
    // within half the asked width of its centre. For 950 cells the reach is at most 11875 m,
    // inside the grid's 12500 m half-width.
    const double radius = 0.5 * cells * kSpacing / 1.3;
    VqPline p;
    for (int i = 0; i < nodes; ++i) {
        const double a = 2 * pi * i / nodes;
        const double r = radius * (1.0 + 0.2 * std::sin(3 * a) + 0.1 * std::cos(7 * a));
        p.addTailPt(cx + r * std::cos(a), cy + r * std::sin(a), 0.0);
    }
    return p;
}

template <double (*Form)(VqPline&, const VqGrid&, double*, double*)>
void meanInside(benchmark::State& state)
{
    const VqGrid& grid = mapGrid();
    VqPline p = contour(int(state.range(0)), double(state.range(1)));
    double lowest = 0, highest = 0;
    for (auto _ : state) {
        // Inside the timed loop, so its cost counts equally for both forms.
        p.resetBox();
        benchmark::DoNotOptimize(Form(p, grid, &lowest, &highest));
    }
    state.counters["nodes"] = double(state.range(0));
    state.counters["cells"] = double(state.range(1));
}

void shapes(benchmark::internal::Benchmark* b)
{
    b->Args({50, 10});
    b->Args({200, 30});
    for (int nodes : {200, 500, 800})
        for (int cells : {100, 400})
            b->Args({nodes, cells});
    b->Args({500, 950});
    b->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(meanInside<gridMeanInside>)->Name("gridMeanInside/sweep")->Apply(shapes);
BENCHMARK(meanInside<gridMeanInsideNodeByNode>)->Name("gridMeanInside/nodeByNode")->Apply(shapes);
