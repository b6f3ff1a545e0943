#include "mapio/SampleMap.h"

#include "mapio/GdalSupport.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Map origin in WGS 84 / UTM zone 31N; the map is 12 km by 9 km.
constexpr double originX = 430000.0;
constexpr double originY = 6500000.0;
constexpr double width = 12000.0;
constexpr double height = 9000.0;
constexpr double spacing = 25.0;

struct Point
{
    double u, v; // metres from the map origin
};

// A bell-shaped high (amplitude < 0: shallower) or low (amplitude > 0) of
// the depth surface; with `fault` set, only on one side of that fault
// (`side` +1: left of its trace, -1: right).
struct Bump
{
    Point centre;
    double amplitude;
    double radius;
    int fault;
    int side;
};

// A plunging nose: a ridge (amplitude < 0) or trough (amplitude > 0) along
// the line u = axis with a cusped cross-section decaying over `halfWidth`,
// rising from nothing at v = start to full strength at v = full and fading
// again between fade and end.
struct Nose
{
    double axis, halfWidth, amplitude;
    double start, full, fade, end;
};

struct Fault
{
    std::vector<Point> trace;
    double throwDepth; // the side to the right of the trace (walking along it) lies this much deeper
};

const Fault faults[] = {
    {{{8300, -300}, {8450, 2500}, {8500, 5000}, {8350, 7500}, {8250, 9300}}, 35.0},
    {{{-300, 7600}, {2000, 8000}, {4200, 8700}, {5300, 9300}}, -20.0},
};

const Bump bumps[] = {
    {{5200, 6300}, -28.0, 500.0, -1, 0},  // closed high
    {{3600, 4300}, -22.0, 420.0, -1, 0},  // closed high
    {{5800, 2300}, 26.0, 480.0, -1, 0},   // closed low
    {{6700, 4500}, 22.0, 420.0, -1, 0},   // closed low
    {{8250, 6200}, -30.0, 520.0, 0, 1},   // high against the fault, on its upthrown side
    {{8650, 2400}, 28.0, 500.0, 0, -1},   // low against the fault, on its downthrown side
};

const Nose noses[] = {
    {1600.0, 900.0, -18.0, 1500.0, 2300.0, 3500.0, 7500.0},   // anticlinal nose plunging south
    {10600.0, 900.0, 18.0, -1500.0, 2500.0, 4200.0, 5000.0}, // synclinal nose rising north
};

constexpr double regionalDepth = 1600.0;
constexpr double regionalDip = 0.010; // depth gain per metre toward the south

// Distance from p to the fault trace and the side p lies on: +1 to the left
// of the trace, -1 to its right.
double faultDistance(const Fault& f, Point p, int& side)
{
    double best = 1e300;
    side = 1;
    for (size_t i = 1; i < f.trace.size(); ++i) {
        const Point a = f.trace[i - 1], b = f.trace[i];
        const double du = b.u - a.u, dv = b.v - a.v;
        double t = ((p.u - a.u) * du + (p.v - a.v) * dv) / (du * du + dv * dv);
        t = std::max(0.0, std::min(1.0, t));
        const double eu = p.u - (a.u + t * du), ev = p.v - (a.v + t * dv);
        const double d = std::sqrt(eu * eu + ev * ev);
        if (d < best) {
            best = d;
            side = du * (p.v - a.v) - dv * (p.u - a.u) >= 0.0 ? 1 : -1;
        }
    }
    return best;
}

double depthAt(Point p, bool& blank)
{
    double z = regionalDepth + regionalDip * (height - p.v);
    int sides[2];
    blank = false;
    for (int i = 0; i < 2; ++i) {
        const double d = faultDistance(faults[i], p, sides[i]);
        // Nodes within one spacing of a trace are blank: the fault gap.
        if (d <= spacing)
            blank = true;
        if (sides[i] < 0)
            z += faults[i].throwDepth;
    }
    for (const Bump& b : bumps) {
        if (b.fault >= 0 && sides[b.fault] != b.side)
            continue;
        const double du = p.u - b.centre.u, dv = p.v - b.centre.v;
        z += b.amplitude * std::exp(-(du * du + dv * dv) / (b.radius * b.radius));
    }
    for (const Nose& n : noses) {
        const double across = std::exp(-std::abs(p.u - n.axis) / n.halfWidth);
        const double along = smoothStep(n.start, n.full, p.v) * (1.0 - smoothStep(n.fade, n.end, p.v));
        z += n.amplitude * across * along;
    }
    return z;
}

// The fault trace digitised with a node every 100 m or less, as mapped faults
// are: a contour closes against a fault only between two of its nodes.
VqPline* digitised(const std::vector<Point>& trace)
{
    auto* line = new VqPline;
    line->addTailPt(originX + trace[0].u, originY + trace[0].v, 0.0);
    for (size_t i = 1; i < trace.size(); ++i) {
        const Point a = trace[i - 1], b = trace[i];
        const int steps = int(std::ceil(std::hypot(b.u - a.u, b.v - a.v) / 100.0));
        for (int k = 1; k <= steps; ++k) {
            const double t = double(k) / steps;
            line->addTailPt(originX + a.u + t * (b.u - a.u), originY + a.v + t * (b.v - a.v), 0.0);
        }
    }
    return line;
}

} // namespace

SampleMap makeSampleMap()
{
    SampleMap map;
    SurfaceGrid& g = map.grid;
    g.columns = int(width / spacing) + 1;
    g.rows = int(height / spacing) + 1;
    g.xMin = originX;
    g.yMin = originY;
    g.dx = g.dy = spacing;
    g.values.resize(g.columns * g.rows);
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.columns; ++c) {
            bool blank = false;
            const double z = depthAt({c * spacing, r * spacing}, blank);
            g.values[c + r * g.columns] = blank ? SurfaceGrid::blankValue : float(z);
        }

    OGRSpatialReference srs;
    srs.importFromEPSG(32631);
    g.srsWkt = wktOf(srs);

    for (const Fault& f : faults)
        map.faults.addPline(digitised(f.trace));
    map.contourInterval = 5.0;
    return map;
}

namespace {

// Feature densities of the large map, per square kilometre.
constexpr double bumpsPerKm2 = 0.25;
constexpr double nosesPerKm2 = 0.03;
constexpr double faultsPerKm2 = 0.012;

// A fixed pseudo-random sequence (SplitMix64): the same numbers on every
// machine and standard library, unlike the distributions of <random>.
class Sequence
{
public:
    explicit Sequence(uint64_t seed) : m_state(seed) {}
    // Uniform in [lo, hi).
    double uniform(double lo, double hi)
    {
        m_state += 0x9E3779B97F4A7C15ull;
        uint64_t z = m_state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return lo + (hi - lo) * double(z >> 11) * (1.0 / 9007199254740992.0);
    }

private:
    uint64_t m_state;
};

// Node window [c0, c1) x [r0, r1) of the extent u0..u1, v0..v1 (metres from
// the origin), held to the grid.
struct Window
{
    int c0, c1, r0, r1;
};

Window windowOf(double u0, double u1, double v0, double v1, int size)
{
    auto clampIndex = [size](double t) { return std::max(0, std::min(size, int(t))); };
    return {clampIndex(std::floor(u0 / spacing)), clampIndex(std::ceil(u1 / spacing) + 1),
            clampIndex(std::floor(v0 / spacing)), clampIndex(std::ceil(v1 / spacing) + 1)};
}

// Distance from p to the trace, the side p lies on (+1 left, -1 right) and
// how far along the trace its nearest point lies, from 0 (head) to 1 (tail).
double traceDistance(const std::vector<Point>& trace, Point p, int& side, double& along)
{
    double best = 1e300, walked = 0.0, length = 0.0;
    for (size_t i = 1; i < trace.size(); ++i)
        length += std::hypot(trace[i].u - trace[i - 1].u, trace[i].v - trace[i - 1].v);
    side = 1;
    along = 0.0;
    for (size_t i = 1; i < trace.size(); ++i) {
        const Point a = trace[i - 1], b = trace[i];
        const double du = b.u - a.u, dv = b.v - a.v, piece = std::hypot(du, dv);
        double t = ((p.u - a.u) * du + (p.v - a.v) * dv) / (du * du + dv * dv);
        t = std::max(0.0, std::min(1.0, t));
        const double d = std::hypot(p.u - (a.u + t * du), p.v - (a.v + t * dv));
        if (d < best) {
            best = d;
            side = du * (p.v - a.v) - dv * (p.u - a.u) >= 0.0 ? 1 : -1;
            along = (walked + t * piece) / length;
        }
        walked += piece;
    }
    return best;
}

} // namespace

SampleMap makeLargeSampleMap(int size)
{
    SampleMap map;
    SurfaceGrid& g = map.grid;
    g.columns = g.rows = size;
    g.xMin = originX;
    g.yMin = originY;
    g.dx = g.dy = spacing;
    const double extent = (size - 1) * spacing;
    const double km2 = extent * extent / 1e6;
    const size_t nodes = size_t(size) * size;

    // Regional dip to the south, then every feature added over its own window.
    std::vector<double> depth(nodes);
    std::vector<char> blank(nodes, 0);
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c)
            depth[c + size_t(r) * size] = regionalDepth + regionalDip * (extent - r * spacing);

    Sequence random(20261223);
    const int bumpCount = int(std::lround(bumpsPerKm2 * km2));
    for (int k = 0; k < bumpCount; ++k) {
        const Point centre{random.uniform(0, extent), random.uniform(0, extent)};
        const double radius = random.uniform(350, 650);
        // Highs (shallower) and lows in equal shares.
        const double amplitude = (random.uniform(0, 1) < 0.5 ? -1 : 1) * random.uniform(15, 32);
        const double reach = 4 * radius;
        const Window w = windowOf(centre.u - reach, centre.u + reach, centre.v - reach, centre.v + reach, size);
        for (int r = w.r0; r < w.r1; ++r)
            for (int c = w.c0; c < w.c1; ++c) {
                const double du = c * spacing - centre.u, dv = r * spacing - centre.v;
                depth[c + size_t(r) * size] += amplitude * std::exp(-(du * du + dv * dv) / (radius * radius));
            }
    }

    const int noseCount = int(std::lround(nosesPerKm2 * km2));
    for (int k = 0; k < noseCount; ++k) {
        const double axis = random.uniform(0, extent), halfWidth = random.uniform(600, 1100);
        const double amplitude = (random.uniform(0, 1) < 0.5 ? -1 : 1) * random.uniform(12, 22);
        const double start = random.uniform(-2000, extent), length = random.uniform(4000, 9000);
        const Nose n{axis, halfWidth, amplitude, start, start + 0.2 * length, start + 0.7 * length, start + length};
        const Window w = windowOf(axis - 10 * halfWidth, axis + 10 * halfWidth, n.start, n.end, size);
        for (int r = w.r0; r < w.r1; ++r)
            for (int c = w.c0; c < w.c1; ++c) {
                const double across = std::exp(-std::abs(c * spacing - n.axis) / n.halfWidth);
                const double v = r * spacing;
                const double alongNose = smoothStep(n.start, n.full, v) * (1.0 - smoothStep(n.fade, n.end, v));
                depth[c + size_t(r) * size] += n.amplitude * across * alongNose;
            }
    }

    // Faults: a bent trace a few kilometres long; the side to its right sinks
    // by the throw, most at the middle of the trace and not at all at its
    // tips, and less away from the trace, nothing beyond `reach`, so the
    // surface stays whole around the tips.
    const int faultCount = std::max(1, int(std::lround(faultsPerKm2 * km2)));
    for (int k = 0; k < faultCount; ++k) {
        Fault f;
        const double length = random.uniform(4000, 12000);
        double heading = random.uniform(0, 2 * M_PI);
        Point p{random.uniform(0, extent), random.uniform(0, extent)};
        f.trace.push_back(p);
        for (int s = 0; s < 4; ++s) {
            heading += random.uniform(-0.3, 0.3);
            p = {p.u + length / 4 * std::cos(heading), p.v + length / 4 * std::sin(heading)};
            f.trace.push_back(p);
        }
        f.throwDepth = (random.uniform(0, 1) < 0.5 ? -1 : 1) * random.uniform(15, 40);
        const double reach = 0.6 * length;
        double u0 = 1e300, u1 = -1e300, v0 = 1e300, v1 = -1e300;
        for (const Point& q : f.trace) {
            u0 = std::min(u0, q.u), u1 = std::max(u1, q.u);
            v0 = std::min(v0, q.v), v1 = std::max(v1, q.v);
        }
        const Window w = windowOf(u0 - reach, u1 + reach, v0 - reach, v1 + reach, size);
        for (int r = w.r0; r < w.r1; ++r)
            for (int c = w.c0; c < w.c1; ++c) {
                int side = 1;
                double along = 0.0;
                const double d = traceDistance(f.trace, {c * spacing, r * spacing}, side, along);
                const size_t i = c + size_t(r) * size;
                if (d <= spacing)
                    blank[i] = 1;
                if (side < 0 && d < reach) {
                    const double across = (1.0 - d / reach) * (1.0 - d / reach);
                    depth[i] += f.throwDepth * std::sin(M_PI * along) * across;
                }
            }
        map.faults.addPline(digitised(f.trace));
    }

    g.values.resize(int(nodes));
    for (size_t i = 0; i < nodes; ++i)
        g.values[int(i)] = blank[i] ? SurfaceGrid::blankValue : float(depth[i]);
    OGRSpatialReference srs;
    srs.importFromEPSG(32631);
    g.srsWkt = wktOf(srs);
    map.contourInterval = 5.0;
    return map;
}

double smoothStep(double a, double b, double t)
{
    if (t <= a)
        return 0.0;
    if (t >= b)
        return 1.0;
    const double s = (t - a) / (b - a);
    return s * s * (3.0 - 2.0 * s);
}
