// The depression tree of a map-sized surface: nodes taken in per second
// and the build's memory per node, on a smooth random surface with blank
// holes and a few faults; the fault barriers alone; spillOf per crest.
//
//   bench_traps            the 2000 x 2000 surface
//   bench_traps --large    also 10000 x 10000 (about 1.3 GB; skipped when
//                          the machine has less than 4 GB free)
//
// Single-threaded: the figures are per core.
#include "grid/VqTraps.h"
#include "grid/traps/depressionTree.h"
#include "grid/traps/faultBarriers.h"
#include "grid/traps/trapSurface.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

// World spacing of the nodes in x and y. view() and the fault coordinates in surface() both use
// it, so that faults fall on the nodes they are meant for.
constexpr double kSpacing = 25.0;

// A square map of size x size nodes, stored row by row: node (c, r) is values[c + r * size].
// Faults are in world coordinates.
struct Surface
{
    int size = 0;
    std::vector<float> values;
    VqPlineList faults;

    // The view points into values without copying them, so the Surface must outlive it and values
    // must not be resized meanwhile.
    VqSurfaceView view() const
    {
        VqSurfaceView v;
        v.values = values.data();
        v.columns = v.rows = size;
        // The same origin is written out in the world lambda of surface(); change both together,
        // or the faults shift against the grid.
        v.xMin = 500000.0;
        v.yMin = 4200000.0;
        v.dx = v.dy = kSpacing;
        return v;
    }
};

// A random smooth profile along one axis: a few sines from the map's width
// down to some 40 nodes.
std::vector<double> profile(int size, std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double pi = std::acos(-1.0);
    std::vector<double> p(size_t(size), 0.0);
    for (int term = 0; term < 6; ++term) {
        // The exponent is uniform, so wavelengths spread evenly on a log scale between 40 nodes
        // and the map's width. With size 2000, a draw of 0.5 gives 40 * sqrt(50), about 283 nodes,
        // and an amplitude near 16.8.
        const double wavelength = 40.0 * std::pow(size / 40.0, unit(rng));
        const double phase = 2 * pi * unit(rng), amplitude = std::sqrt(wavelength);
        for (int i = 0; i < size; ++i)
            p[size_t(i)] += amplitude * std::sin(2 * pi * i / wavelength + phase);
    }
    return p;
}

// A structure map: depths around 2000 from sums of products of random
// profiles (smooth, and not separable), blank holes, six faults of a few
// bends, two of them across holes.
const Surface& surface(int size)
{
    // Surfaces are kept per size until exit, because the library may call a benchmark function
    // several times while it settles the iteration count. The unique_ptr keeps returned references
    // valid when another size is added.
    static std::map<int, std::unique_ptr<Surface>> made;
    std::unique_ptr<Surface>& s = made[size];
    if (s)
        return *s;
    s.reset(new Surface);
    s->size = size;
    // One generator feeds the profiles, holes and faults in turn. Adding, removing or reordering a
    // draw changes everything after it, and timings stop being comparable with earlier runs.
    std::mt19937 rng(20240601u + unsigned(size));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> sum(size_t(size) * size, 2000.0);
    for (int term = 0; term < 8; ++term) {
        const std::vector<double> x = profile(size, rng), y = profile(size, rng);
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < size; ++c)
                sum[size_t(c) + size_t(r) * size] += 0.05 * x[size_t(c)] * y[size_t(r)];
    }
    s->values.assign(sum.begin(), sum.end());
    const auto world = [&](double c, double r) {
        return VqPlNode(500000.0 + c * kSpacing, 4200000.0 + r * kSpacing, 0.0);
    };
    for (int hole = 0; hole < 12; ++hole) {
        const double hc = unit(rng) * size, hr = unit(rng) * size, radius = 2 + unit(rng) * size / 100.0;
        // Only the hole's bounding box is visited, clamped to the map since a centre may lie near
        // an edge. For size 2000 the radius is 2 to 22 nodes.
        for (int r = std::max(0, int(hr - radius)); r <= std::min(size - 1, int(hr + radius)); ++r)
            for (int c = std::max(0, int(hc - radius)); c <= std::min(size - 1, int(hc + radius)); ++c)
                if (std::hypot(c - hc, r - hr) <= radius)
                    s->values[size_t(c) + size_t(r) * size] = 1e30f;
        // The first two holes each get a straight fault through their centre, reaching 3 radii out
        // in columns and 2 in rows, so both ends lie outside the hole.
        if (hole < 2) {
            VqPline* fault = new VqPline;
            fault->addTailPt(world(hc - radius * 3, hr - radius * 2));
            fault->addTailPt(world(hc + radius * 3, hr + radius * 2));
            s->faults.addPline(fault);
        }
    }
    // Six nodes make five stretches of size / 8 nodes each, 250 for size 2000, turning by at most
    // 0.4 radians at a bend. A fault may run off the map.
    for (int f = 0; f < 4; ++f) {
        VqPline* fault = new VqPline;
        double c = unit(rng) * size, r = unit(rng) * size, heading = unit(rng) * 6.283;
        for (int bend = 0; bend < 6; ++bend) {
            fault->addTailPt(world(c, r));
            c += std::cos(heading) * size / 8.0;
            r += std::sin(heading) * size / 8.0;
            heading += (unit(rng) - 0.5) * 0.8;
        }
        s->faults.addPline(fault);
    }
    return *s;
}

// Twelve bytes a node matches the doubles and floats that surface() holds together. For 10000 that
// is 1.2e9 bytes, and with the two fixed allowances about 5.5e9 must be free. A failed sysconf
// returns -1 and counts as too little.
bool enoughMemoryFor(int size)
{
    const double needed = double(size) * size * (4 + 8) + (1u << 30);
    const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 && double(pages) * double(pageSize) > needed + (3u << 30);
}

// The tree as VqTrapTree builds it: barriers, then the sweep.
void treeBuild(benchmark::State& state)
{
    const Surface& s = surface(int(state.range(0)));
    const VqSurfaceView view = s.view();
    const double nodes = double(view.columns) * view.rows;
    vq::detail::TrapTreeStats stats;
    for (auto _ : state) {
        // The tree's surface gets the barriers by address, so they are declared first and
        // destroyed last. Both destructors run inside the timed loop.
        const vq::detail::FaultBarriers barriers(view, s.faults, 200.0);
        const vq::detail::DepressionTree tree(vq::detail::TrapSurface(view, false, &barriers));
        // Copied out because the tree ends with the iteration; the counters below therefore
        // describe the last build.
        stats = tree.stats();
        benchmark::DoNotOptimize(tree.basins().data());
    }
    state.counters["nodes/s"] = benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak B/node"] = double(stats.peakBytes) / nodes;
    state.counters["held B/node"] = double(stats.heldBytes) / nodes;
    state.counters["sort ms"] = stats.sortSeconds * 1e3;
    state.counters["sweep ms"] = stats.sweepSeconds * 1e3;
    state.counters["basins"] = double(stats.basins);
    state.counters["crests"] = double(stats.leaves);
}

// Uses the same view, faults and 200.0 as treeBuild, so its time can be set against the whole
// build.
void faultBarriers(benchmark::State& state)
{
    const Surface& s = surface(int(state.range(0)));
    const VqSurfaceView view = s.view();
    for (auto _ : state) {
        const vq::detail::FaultBarriers barriers(view, s.faults, 200.0);
        benchmark::DoNotOptimize(barriers.memoryBytes());
    }
}

// spillOf for every crest of the surface, its closure drawn 5 above it.
void spillPerCrest(benchmark::State& state)
{
    const Surface& s = surface(int(state.range(0)));
    const VqTrapTree tree(s.view(), s.faults, VqTrapOptions());
    const vq::detail::FaultBarriers barriers(s.view(), s.faults, 200.0);
    // This second tree only supplies the crests' node indices; both trees are built before timing
    // starts.
    const vq::detail::DepressionTree detail(vq::detail::TrapSurface(s.view(), false, &barriers));
    std::vector<int> crests;
    for (const vq::detail::TrapBasin& b : detail.basins())
        if (b.crest >= 0 && crests.size() < 20000)
            crests.push_back(b.crest);
    // One iteration queries the whole list, at most 20000 crests, so the time shown is for all of
    // them and crests/s gives the single query.
    for (auto _ : state)
        for (int crest : crests)
            benchmark::DoNotOptimize(tree.spillOf(crest, s.values[size_t(crest)] + 5.0).volume);
    state.counters["crests/s"] = benchmark::Counter(double(crests.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

int main(int argc, char** argv)
{
    bool large = false;
    int kept = 1;
    // Takes --large out and closes the gap, so that the library parses only the remaining
    // arguments; argv[0] stays in place.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--large") == 0)
            large = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::RegisterBenchmark("TrapTree", treeBuild)->Arg(2000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FaultBarriers", faultBarriers)->Arg(2000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SpillPerCrest", spillPerCrest)->Arg(2000)->Unit(benchmark::kMillisecond);
    if (large) {
        if (enoughMemoryFor(10000))
            benchmark::RegisterBenchmark("TrapTree", treeBuild)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
        else
            std::fprintf(stderr, "bench_traps: too little free memory for the 10000 x 10000 surface\n");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
