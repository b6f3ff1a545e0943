#include "PlantedMap.h"

#include "mapio/SampleMap.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double spacing = 25.0;
constexpr double cell = 3500.0;   // one structure per cell
constexpr double margin = 1500.0; // between the outer cells and the map's edge
constexpr double originX = 400000.0;
constexpr double originY = 6400000.0;
constexpr double regionalDepth = 2001.3; // contour levels never run along a row of nodes
constexpr double regionalDip = 0.01; // depth gain per metre toward the south

// Uniform numbers from the engine's raw output, which the standard fixes:
// the distributions of the standard library are not the same everywhere.
class Random
{
public:
    explicit Random(std::uint32_t seed) : engine(seed) {}
    double uniform(double a, double b) { return a + (b - a) * (double(engine() >> 5) / double(1u << 27)); }
    int below(int n) { return int(uniform(0.0, n)) % n; }
    double normal()
    {
        const double u = std::max(uniform(0.0, 1.0), 1e-12), v = uniform(0.0, 1.0);
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }

private:
    std::mt19937 engine;
};

// A bump of the depth surface; depth grows downward, so a high has a
// negative `depth`. With fault >= 0 it lies only on one side of that fault.
struct Bump
{
    double x, y, depth, radius;
    int fault = -1;
    int side = 0;
};

// A ridge (depth < 0) or trough along x = axis, with a cross-section between
// V-shaped and rounded. A ridge grows from nothing at its down-plunge tip
// (to the south) to full strength 1200 m up-plunge and then widens on to the
// north; a trough is the mirror image, its tip to the north. Either way the
// depth keeps falling northward everywhere, so a nose never closes.
struct Ridge
{
    double axis, halfWidth, depth, roundness;
    double tip;
    bool trough;

    // How far up-plunge of the tip a point lies.
    double upPlunge(double y) const { return trough ? tip - y : y - tip; }
    double across(double u, double y) const
    {
        const double widening = std::min(3.0, std::exp(std::max(0.0, upPlunge(y) - 2200.0) / 1200.0));
        const double a = std::abs(u) / (halfWidth * widening);
        return (1.0 - roundness) * std::exp(-a) + roundness * std::exp(-a * a);
    }
    double along(double y) const { return smoothStep(0.0, 1200.0, upPlunge(y)); }
};

// The steepest slope of a cross-section of unit half-width, found on a fine
// sampling: the opening angle of a nose's contours is set by it.
double steepestSlope(double roundness)
{
    const Ridge r{0.0, 1.0, 1.0, roundness, 0.0, false};
    double best = 0.0;
    for (int i = 1; i <= 3000; ++i) {
        const double u = i * 1e-3;
        best = std::max(best, (r.across(u - 1e-4, 0.0) - r.across(u + 1e-4, 0.0)) / 2e-4);
    }
    return best;
}

struct Fault
{
    std::vector<std::pair<double, double>> trace; // x, y from the map origin
    double throwDepth; // the side right of the trace (walking north) lies this much deeper
};

double faultDistance(const Fault& f, double x, double y, int& sideOf)
{
    double best = 1e300;
    sideOf = 1;
    for (size_t i = 1; i < f.trace.size(); ++i) {
        const auto [ax, ay] = f.trace[i - 1];
        const auto [bx, by] = f.trace[i];
        const double dx = bx - ax, dy = by - ay;
        const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        const double d = std::hypot(x - (ax + t * dx), y - (ay + t * dy));
        if (d < best) {
            best = d;
            sideOf = dx * (y - ay) - dy * (x - ax) >= 0.0 ? 1 : -1;
        }
    }
    return best;
}

// The regional strike turns by a map's own angle from east-west, so that
// contours meet the grid's edges at a slant, as on most maps: u runs along
// strike, v up the dip, both from the map's centre.
struct Frame
{
    int cells;          // per row and column
    double side;        // of the square map
    double angle = 0.0; // radians, counter-clockwise

    double u(double x, double y) const { return (x - side / 2) * std::cos(angle) + (y - side / 2) * std::sin(angle); }
    double v(double x, double y) const { return -(x - side / 2) * std::sin(angle) + (y - side / 2) * std::cos(angle); }
    double x(double u, double v) const { return side / 2 + u * std::cos(angle) - v * std::sin(angle); }
    double y(double u, double v) const { return side / 2 + u * std::sin(angle) + v * std::cos(angle); }
};

double cellCentre(int i)
{
    return margin + (i + 0.5) * cell;
}

// The crest of a bell on the regional dip lies up-dip (highs) or down-dip
// (lows) of its centre, where the bell's slope cancels the dip.
double crestShift(double depth, double radius)
{
    return -regionalDip * radius * radius / (2.0 * depth);
}

void plantClosures(Random& random, const Frame& frame, std::vector<Bump>& bumps, QVector<PlantedStructure>& planted)
{
    const int cells = frame.cells;
    // As many of each as the cells allow: dome, basin, dome with a sag, basin
    // with a high, shuffled.
    std::vector<int> kinds;
    for (int k = 0; k < cells * cells; ++k)
        kinds.push_back(k % 4);
    for (int i = int(kinds.size()) - 1; i > 0; --i)
        std::swap(kinds[i], kinds[random.below(i + 1)]);

    for (int c = 0; c < cells * cells; ++c) {
        const double x = cellCentre(c % cells) + random.uniform(-400, 400);
        const double y = cellCentre(c / cells) + random.uniform(-400, 400);
        const bool high = kinds[c] == 0 || kinds[c] == 2;
        const bool nested = kinds[c] >= 2;
        const double amplitude = nested ? random.uniform(30, 40) : random.uniform(15, 30);
        const double radius = nested ? random.uniform(650, 800) : random.uniform(350, 600);
        const double depth = high ? -amplitude : amplitude;
        bumps.push_back({x, y, depth, radius});
        const double shift = crestShift(depth, radius);
        const double crestX = x - shift * std::sin(frame.angle), crestY = y + shift * std::cos(frame.angle);
        planted.append({high ? PlantedKind::Dome : PlantedKind::Basin, crestX, crestY, radius, amplitude});
        if (nested) {
            const double a = random.uniform(9, 14), r = random.uniform(180, 250);
            bumps.push_back({crestX, crestY, high ? a : -a, r});
            planted.append({high ? PlantedKind::SagOnDome : PlantedKind::HighInBasin, crestX, crestY, r, a});
        }
    }
}

void plantFaultClosures(Random& random, const Frame& frame, std::vector<Fault>& faults, std::vector<Bump>& bumps,
                        QVector<PlantedStructure>& planted)
{
    const int cells = frame.cells;
    const double side = frame.side;
    // Two faults crossing the map from south to north, each with a high or a
    // low against it in every row of cells, on alternating sides.
    for (int f = 0; f < 2; ++f) {
        Fault fault;
        const double x0 = side * (f + 1) / 3.0 + random.uniform(-300, 300);
        const double bend = random.uniform(-400, 400), phase = random.uniform(0, 6.283);
        for (int k = 0; k <= 20; ++k) {
            const double y = -300.0 + k * (side + 600.0) / 20.0;
            fault.trace.push_back({x0 + bend * std::sin(phase + y / side * 3.1416), y});
        }
        fault.throwDepth = random.uniform(20, 35) * (random.below(2) ? 1 : -1);
        faults.push_back(fault);
        for (int r = 0; r < cells; ++r) {
            const double y = cellCentre(r) + random.uniform(-400, 400);
            // Near the trace at this y, 150 m off it on the bump's side.
            const double xt = x0 + bend * std::sin(phase + y / side * 3.1416);
            const int sideOf = (r + f) % 2 ? 1 : -1; // +1 west (left walking north), -1 east
            const double x = xt - sideOf * 150.0;
            const bool high = random.below(2) == 0;
            const double amplitude = random.uniform(20, 35), radius = random.uniform(400, 550);
            const double depth = high ? -amplitude : amplitude;
            Bump b{x, y, depth, radius, f, sideOf};
            bumps.push_back(b);
            const double shift = crestShift(depth, radius);
            planted.append({high ? PlantedKind::FaultHigh : PlantedKind::FaultLow, x - shift * std::sin(frame.angle),
                            y + shift * std::cos(frame.angle), radius, amplitude});
        }
    }
}

void plantNoses(Random& random, const Frame& frame, std::vector<Ridge>& ridges, QVector<PlantedStructure>& planted)
{
    const int cells = frame.cells;
    for (int c = 0; c < cells * cells; ++c) {
        // Placed on the map, shaped in the structural frame: u across the
        // axis, v up the plunge.
        const double x = cellCentre(c % cells) + random.uniform(-300, 300);
        const double y = cellCentre(c / cells) + random.uniform(-300, 300);
        const double u = frame.u(x, y), v = frame.v(x, y);
        const bool anticline = random.below(2) == 0;
        const double angle = random.uniform(40, 130);
        const double roundness = random.uniform(0, 1);
        const double halfWidth = random.uniform(500, 800);
        // Contour limbs meet at the opening angle where the cross-section is
        // steepest: tan(angle / 2) = dip / (amplitude * steepest slope).
        const double amplitude =
            regionalDip * halfWidth / (std::tan(angle / 2.0 * 3.141592653589793 / 180.0) * steepestSlope(roundness));
        // The tip lies 1200 m down-plunge of the cell's point.
        const Ridge ridge{u, halfWidth, anticline ? -amplitude : amplitude, roundness,
                          anticline ? v - 1200 : v + 1200, !anticline};
        ridges.push_back(ridge);
        PlantedStructure s{anticline ? PlantedKind::AnticlinalNose : PlantedKind::SynclinalNose, frame.x(u, v),
                           frame.y(u, v), halfWidth, amplitude};
        // Along the axis from 300 m beyond the tip to 1800 m past the
        // cell's point, where the widening has flattened the bends.
        const double from = anticline ? v - 1500 : v + 1500, to = anticline ? v + 1800 : v - 1800;
        s.axisFromX = frame.x(u, from);
        s.axisFromY = frame.y(u, from);
        s.axisToX = frame.x(u, to);
        s.axisToY = frame.y(u, to);
        s.openingAngle = angle;
        s.roundness = roundness;
        planted.append(s);
    }
}

// Smooth noise of unit standard deviation at every node: white noise blurred
// by a Gaussian whose sigma is the correlation length, so that the field's
// autocorrelation is exp(-d² / (4 length²)): 1/e at twice the length.
// The white noise reaches the kernel's reach beyond the map on every side,
// so that each node averages the whole kernel and the field is as rough at
// the edge as inside; each pass scales by the kernel's own norm (the root of
// its squared weights' sum when they sum to 1), so the variance is 1 by
// construction, not by the sample.
std::vector<double> smoothNoise(Random& random, int columns, int rows, double length)
{
    const double sigma = length / spacing; // in nodes
    const int reach = std::max(1, int(std::ceil(3.0 * sigma)));
    std::vector<double> kernel(2 * reach + 1);
    double sum = 0.0, square = 0.0;
    for (int k = -reach; k <= reach; ++k) {
        kernel[k + reach] = std::exp(-0.5 * (k / sigma) * (k / sigma));
        sum += kernel[k + reach];
    }
    for (double& w : kernel) {
        w /= sum;
        square += w * w;
    }
    const double scale = 1.0 / std::sqrt(square); // per pass

    const int wide = columns + 2 * reach, tall = rows + 2 * reach;
    std::vector<double> white(size_t(wide) * tall);
    for (double& x : white)
        x = random.normal();
    // Along the rows (every padded row, the map's columns), then along the
    // columns (the map's rows).
    std::vector<double> across(size_t(columns) * tall);
    for (int r = 0; r < tall; ++r)
        for (int c = 0; c < columns; ++c) {
            const double* from = &white[size_t(r) * wide + c];
            double v = 0.0;
            for (int k = 0; k <= 2 * reach; ++k)
                v += kernel[k] * from[k];
            across[size_t(r) * columns + c] = scale * v;
        }
    std::vector<double> field(size_t(columns) * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            double v = 0.0;
            for (int k = 0; k <= 2 * reach; ++k)
                v += kernel[k] * across[size_t(r + k) * columns + c];
            field[size_t(r) * columns + c] = scale * v;
        }
    return field;
}

} // namespace

const char* kindName(PlantedKind kind)
{
    static const char* const names[plantedKindCount] = {"dome",       "basin",     "sag on dome",    "high in basin",
                                                        "fault high", "fault low", "anticlinal nose", "synclinal nose"};
    return names[int(kind)];
}

bool isHigh(PlantedKind kind)
{
    return kind == PlantedKind::Dome || kind == PlantedKind::HighInBasin || kind == PlantedKind::FaultHigh
        || kind == PlantedKind::AnticlinalNose;
}

bool isNose(PlantedKind kind)
{
    return kind == PlantedKind::AnticlinalNose || kind == PlantedKind::SynclinalNose;
}

bool isFaultKind(PlantedKind kind)
{
    return kind == PlantedKind::FaultHigh || kind == PlantedKind::FaultLow;
}

double noseRelief(const PlantedStructure& nose, double x, double y)
{
    if (!isNose(nose.kind))
        return 0.0;
    // The axis stretch runs up the plunge from 300 m beyond the tip.
    const double ax = nose.axisToX - nose.axisFromX, ay = nose.axisToY - nose.axisFromY;
    const double length = std::hypot(ax, ay);
    const double along = ((x - nose.axisFromX) * ax + (y - nose.axisFromY) * ay) / length - 300.0;
    const double across = ((x - nose.axisFromX) * ay - (y - nose.axisFromY) * ax) / length;
    const Ridge ridge{0.0, nose.radius, nose.amplitude, nose.roundness, 0.0, false};
    return ridge.depth * ridge.across(across, along) * ridge.along(along);
}

const char* themeName(MapTheme theme)
{
    switch (theme) {
    case MapTheme::Closures:
        return "closures";
    case MapTheme::Faults:
        return "faults";
    case MapTheme::Noses:
        break;
    }
    return "noses";
}

PlantedMap makePlantedMap(const MapRecipe& recipe)
{
    Random random(recipe.seed * 7919u + std::uint32_t(recipe.theme) * 104729u);
    PlantedMap map;
    Frame frame{std::max(recipe.cells, 1), 2 * margin + std::max(recipe.cells, 1) * cell};
    frame.angle = random.uniform(15, 50) * (random.below(2) ? 1 : -1) * 3.141592653589793 / 180.0;
    std::vector<Bump> bumps;
    std::vector<Ridge> ridges;
    std::vector<Fault> faults;
    switch (recipe.theme) {
    case MapTheme::Closures:
        plantClosures(random, frame, bumps, map.planted);
        break;
    case MapTheme::Faults:
        plantFaultClosures(random, frame, faults, bumps, map.planted);
        break;
    case MapTheme::Noses:
        plantNoses(random, frame, ridges, map.planted);
        break;
    }

    SurfaceGrid& g = map.grid;
    g.columns = g.rows = int(frame.side / spacing) + 1;
    g.xMin = originX;
    g.yMin = originY;
    g.dx = g.dy = spacing;
    g.values.resize(g.columns * g.rows);
    const std::vector<double> noise = recipe.noise > 0 ? smoothNoise(random, g.columns, g.rows, recipe.noiseLength)
                                                       : std::vector<double>(g.values.size(), 0.0);
    // The side of each fault the node lies on, filled for every node.
    std::vector<int> sides(faults.size());
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.columns; ++c) {
            const double x = c * spacing, y = r * spacing;
            const double u = frame.u(x, y), v = frame.v(x, y);
            double z = regionalDepth - regionalDip * v + recipe.noise * noise[size_t(r) * g.columns + c];
            bool blank = false;
            for (size_t f = 0; f < faults.size(); ++f) {
                if (faultDistance(faults[f], x, y, sides[f]) <= spacing)
                    blank = true;
                if (sides[f] < 0)
                    z += faults[f].throwDepth;
            }
            for (const Bump& b : bumps) {
                if (b.fault >= 0 && sides[size_t(b.fault)] != b.side)
                    continue;
                const double d2 = (x - b.x) * (x - b.x) + (y - b.y) * (y - b.y);
                z += b.depth * std::exp(-d2 / (b.radius * b.radius));
            }
            for (const Ridge& n : ridges)
                z += n.depth * n.across(u - n.axis, v) * n.along(v);
            g.values[c + r * g.columns] = blank ? SurfaceGrid::blankValue : float(z);
        }

    for (PlantedStructure& s : map.planted) {
        s.x += originX;
        s.y += originY;
        s.axisFromX += originX;
        s.axisFromY += originY;
        s.axisToX += originX;
        s.axisToY += originY;
    }
    // The traces' nodes on the millimetre, as a polyline text file holds
    // them: the tool run on a written map reads the faults analysed here.
    const auto millimetre = [](double v) { return std::round(v * 1000.0) / 1000.0; };
    for (const Fault& f : faults) {
        auto* trace = new VqPline;
        trace->addTailPt(millimetre(originX + f.trace[0].first), millimetre(originY + f.trace[0].second), 0.0);
        for (size_t i = 1; i < f.trace.size(); ++i) {
            const auto [ax, ay] = f.trace[i - 1];
            const auto [bx, by] = f.trace[i];
            const int steps = int(std::ceil(std::hypot(bx - ax, by - ay) / 100.0));
            for (int k = 1; k <= steps; ++k) {
                const double t = double(k) / steps;
                trace->addTailPt(millimetre(originX + ax + t * (bx - ax)), millimetre(originY + ay + t * (by - ay)),
                                 0.0);
            }
        }
        map.faults.addPline(trace);
    }
    return map;
}
