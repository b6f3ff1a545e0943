#include "SampleMap.h"

#include "GdalSupport.h"

#include <ogr_spatialref.h>

#include <cmath>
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

double smoothStep(double a, double b, double t)
{
    if (t <= a)
        return 0.0;
    if (t >= b)
        return 1.0;
    const double s = (t - a) / (b - a);
    return s * s * (3.0 - 2.0 * s);
}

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

    // Fault traces digitised with a node every 100 m or less, as mapped
    // faults are: a contour closes against a fault only between two of its
    // nodes.
    for (const Fault& f : faults) {
        auto* trace = new VqPline;
        trace->addTailPt(originX + f.trace[0].u, originY + f.trace[0].v, 0.0);
        for (size_t i = 1; i < f.trace.size(); ++i) {
            const Point a = f.trace[i - 1], b = f.trace[i];
            const int steps = int(std::ceil(std::hypot(b.u - a.u, b.v - a.v) / 100.0));
            for (int k = 1; k <= steps; ++k) {
                const double t = double(k) / steps;
                trace->addTailPt(originX + a.u + t * (b.u - a.u), originY + a.v + t * (b.v - a.v), 0.0);
            }
        }
        map.faults.addPline(trace);
    }
    map.contourInterval = 5.0;
    return map;
}
