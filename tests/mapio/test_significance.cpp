// The significance of the structures: the nose measures (amplitude,
// contours, length) on surfaces where they are known, the grid's noise, the
// rank in each list, and the map run's filters on column and nose, with
// their counts.

#include "mapio/MapRun.h"
#include "mapio/grid/SurfaceGrid.h"
#include "mapio/measure/Significance.h"
#include "mapio/options/RefinementOptions.h"

#include "analysis/VqMicroStructure.h"
#include "polyline/VqPlineList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

namespace {

SurfaceGrid gridOf(int columns, int rows, double spacing, const std::function<double(double x, double y)>& z)
{
    SurfaceGrid g;
    g.columns = columns;
    g.rows = rows;
    g.dx = g.dy = spacing;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            g.values.append(float(z(c * spacing, r * spacing)));
    return g;
}

VqPline* ring(std::initializer_list<std::pair<double, double>> nodes, const char* name)
{
    auto* p = new VqPline;
    for (const auto& [x, y] : nodes)
        p->addTailPt(x, y, 0);
    p->addTailPt(nodes.begin()->first, nodes.begin()->second, 0);
    p->setName(name);
    return p;
}

VqPline* rectangle(double left, double bottom, double right, double top, const char* name)
{
    return ring({{left, bottom}, {right, bottom}, {right, top}, {left, top}}, name);
}

// A V-shaped ridge along x = 500 on a surface dipping north: the depth
// grows 0.05 per unit northward and the ridge lifts the surface by
// `amplitude` on its axis, falling off linearly to nothing 200 units to each
// side.
double ridgeDepth(double x, double y, double amplitude)
{
    return 1000.0 + 0.05 * y - amplitude * std::max(0.0, 1.0 - std::abs(x - 500.0) / 200.0);
}

TEST(NoseMeasures, AmplitudeIsHowFarTheAxisStandsOutFromItsFlanks)
{
    // The outline is 220 wide across the axis, its sides between grid
    // columns: the flank lines lie 110 to each side, where the ridge lifts
    // the surface by 0.45 of its amplitude.
    struct Case
    {
        const char* what;
        double amplitude; // of the ridge; negative: a trough
        ZPositive z;
        bool high; // the relief the nose is measured as
        double expected;
    };
    const Case cases[] = {
        {"a ridge on a depth map, a high", 10.0, ZPositive::Down, true, 5.5},
        {"a trough on a depth map, a low", -10.0, ZPositive::Down, false, 5.5},
        {"a ridge on a depth map taken for a low", 10.0, ZPositive::Down, false, -5.5},
        {"a trough on an elevation map (the ridge of depths), a high", -10.0, ZPositive::Up, true, 5.5},
        {"a lower ridge", 4.0, ZPositive::Down, true, 2.2},
    };
    const VqPlineList noContours;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SurfaceGrid grid = gridOf(41, 61, 25.0, [&](double x, double y) { return ridgeDepth(x, y, c.amplitude); });
        const std::unique_ptr<VqPline> outline(rectangle(390, 290, 610, 1110, "np=0"));
        const NoseMeasures m = measureNose(*outline, c.high, noContours, grid, c.z);
        EXPECT_NEAR(m.amplitude, c.expected, 1e-4);
        // Along the plunge (north-south here), the outline's extent.
        EXPECT_NEAR(m.length, 820.0, 1e-6);
        EXPECT_EQ(m.contours, 0);
    }
}

TEST(NoseMeasures, CountsTheContoursThatBendInsideTheOutline)
{
    const SurfaceGrid grid = gridOf(41, 61, 25.0, [](double x, double y) { return ridgeDepth(x, y, 10.0); });
    const std::unique_ptr<VqPline> outline(rectangle(300, 300, 700, 1100, "np=0"));
    // A contour's limbs from (500 ± half, tipY + drop) to the tip (500, tipY):
    // its turn at the tip is 180° less the angle between the limbs.
    const auto bend = [](double tipY, double half, double drop) {
        auto* p = new VqPline;
        for (double t = -1.0; t <= 1.0001; t += 0.125)
            p->addTailPt(500.0 + t * half, tipY + std::abs(t) * drop, 0);
        p->setName("1005");
        return p;
    };
    struct Case
    {
        const char* what;
        std::function<VqPline*()> contour;
        int counted;
    };
    const Case cases[] = {
        {"a right-angled bend", [&] { return bend(500, 150, 150); }, 1},
        {"a bend of 40 degrees", [&] { return bend(500, 150, 150 * std::tan(20.0 * M_PI / 180.0)); }, 1},
        {"a bend of 25 degrees", [&] { return bend(500, 150, 150 * std::tan(12.5 * M_PI / 180.0)); }, 1},
        {"a bend of 10 degrees", [&] { return bend(500, 150, 150 * std::tan(5.0 * M_PI / 180.0)); }, 0},
        {"a straight contour across the outline", [] {
             auto* p = new VqPline;
             for (double x = 200; x <= 800; x += 25)
                 p->addTailPt(x, 700, 0);
             return p;
         }, 0},
        {"a right-angled bend outside the outline", [&] { return bend(1300, 150, 150); }, 0},
    };
    VqPlineList all;
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VqPlineList one;
        one.addPline(c.contour());
        EXPECT_EQ(measureNose(*outline, true, one, grid, ZPositive::Down).contours, c.counted);
        all.addPline(c.contour());
        expected += c.counted;
    }
    // A nose of three bent contours, among the others.
    all.addPline(bend(800, 150, 150));
    all.addPline(bend(1000, 150, 150));
    EXPECT_EQ(measureNose(*outline, true, all, grid, ZPositive::Down).contours, expected + 2);
}

TEST(GridNoise, IsTheSpreadAboutTheLocalMean)
{
    // A plane has none, with or without blank nodes; white noise of a known
    // spread on it shows almost whole (less the window mean's share).
    std::mt19937 random(7);
    const auto normal = [&random] {
        const double u = (random() + 1.0) / 4294967297.0, v = random() / 4294967296.0;
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
    };
    const auto plane = [](double x, double y) { return 1000.0 + 0.03 * x - 0.02 * y; };
    SurfaceGrid flat = gridOf(120, 100, 25.0, plane);
    EXPECT_NEAR(gridNoise(flat, 41), 0.0, 1e-3);
    for (int i = 0; i < 400; ++i)
        flat.values[3000 + i * 7] = SurfaceGrid::blankValue;
    EXPECT_NEAR(gridNoise(flat, 5), 0.0, 1e-3);
    const SurfaceGrid noisy = gridOf(120, 100, 25.0, [&](double x, double y) { return plane(x, y) + 2.0 * normal(); });
    EXPECT_NEAR(gridNoise(noisy, 41), 2.0, 0.1);
    EXPECT_NEAR(gridNoise(noisy, 5), 2.0 * std::sqrt(1.0 - 1.0 / 25.0), 0.1);
    // A grid smaller than the window gives none.
    EXPECT_TRUE(std::isnan(gridNoise(gridOf(20, 20, 25.0, plane), 41)));
}

const ResultList& listNamed(const char* name)
{
    for (const ResultList& list : resultLists)
        if (qstrcmp(list.name(), name) == 0)
            return list;
    throw std::logic_error(name);
}

TEST(Rank, OrdersEachListByItsSignificance)
{
    const ResultList& closed = listNamed("closedPositive");
    const ResultList& noses = listNamed("openPositive");
    struct Row
    {
        const ResultList* list;
        double column, closureHeight;                  // closures
        double amplitude;                              // noses
        int contours;
        double length;
        int rank;
    };
    const Row rows[] = {
        {&closed, 12.0, 5.0, noValue, -1, noValue, 3},
        {&closed, noValue, 14.0, noValue, -1, noValue, 1}, // a trap that never spills: its closure height
        {&closed, 12.0, 7.0, noValue, -1, noValue, 2},     // the same column: the taller closure first
        {&closed, 12.0, 5.0, noValue, -1, noValue, 4},     // the same column and closure: list order
        {&closed, noValue, noValue, noValue, -1, noValue, 5}, // neither: last
        {&noses, noValue, noValue, 3.0, 1, 900.0, 4},      // 3
        {&noses, noValue, noValue, 1.5, 4, 900.0, 1},      // 6
        {&noses, noValue, noValue, 2.0, 2, 400.0, 3},      // 4, the shorter
        {&noses, noValue, noValue, 1.0, 4, 700.0, 2},      // 4, the longer
        {&noses, noValue, noValue, noValue, 3, 900.0, 5},  // no amplitude: last
    };
    QVector<Structure> structures;
    for (const Row& r : rows) {
        Structure s;
        s.list = r.list;
        s.trap.columnHeight = r.column;
        s.closureHeight = r.closureHeight;
        s.noseAmplitude = r.amplitude;
        s.noseContours = r.contours;
        s.noseLength = r.length;
        structures << s;
    }
    rankStructures(structures, 5.0);
    QVector<int> ranks, expected;
    for (int i = 0; i < structures.size(); ++i) {
        ranks << structures[i].rank;
        expected << rows[i].rank;
    }
    EXPECT_EQ(ranks, expected);
    EXPECT_DOUBLE_EQ(structures[0].columnIntervals, 12.0 / 5.0);
    EXPECT_TRUE(std::isnan(structures[1].columnIntervals));
    EXPECT_TRUE(std::isnan(structures[5].columnIntervals));
}

// A dome on a depth map whose given contours stop at 1005, two metres below
// its crest at 1003; the surface goes on closing to 1015 at the grid's edge,
// where it spills: a column of 12 m, two intervals and more below the
// outermost contour. A second contour, at 1000 away from the dome, gives the
// interval of 5.
struct DomeBelowItsContours
{
    SurfaceGrid grid = gridOf(41, 41, 25.0, [](double x, double y) {
        const double d2 = (x - 500.0) * (x - 500.0) + (y - 500.0) * (y - 500.0);
        return 1015.0 - 12.0 * std::exp(-d2 / 40000.0);
    });
    VqPlineList contours;

    DomeBelowItsContours()
    {
        // Where the bell is 1005 deep: 12 exp(-d²/40000) = 10.
        const double radius = std::sqrt(-40000.0 * std::log(10.0 / 12.0));
        auto* around = new VqPline;
        for (int i = 0; i <= 48; ++i) {
            const double a = 2.0 * M_PI * (i % 48) / 48.0;
            around->addTailPt(500.0 + radius * std::cos(a), 500.0 + radius * std::sin(a), 0);
        }
        around->setName("1005");
        contours.addPline(around);
        auto* far = new VqPline;
        far->addTailPt(20, 980, 0);
        far->addTailPt(200, 990, 0);
        far->setName("1000");
        contours.addPline(far);
    }

    MapRunResults run(VqMicroStructure& analyser, const MapRefinements& refinements, bool traps) const
    {
        MapRunInputs inputs;
        inputs.grid = &grid;
        inputs.contours = &contours;
        inputs.refinements = refinements;
        inputs.traps.on = traps;
        return runMap(analyser, inputs);
    }
};

TEST(SignificanceFilters, AClosureIsWeighedByItsColumnNotByItsOutermostContour)
{
    const DomeBelowItsContours map;
    // The library's closure height filter: 2 m is below half an interval.
    VqMicroStructure old;
    const MapRunResults before = map.run(old, VqRefinements::all(), true);
    EXPECT_EQ(old.closedPositiveList.getCount(), 0);
    EXPECT_EQ(before.report.lowClosuresDropped, 1);

    // The hosts' default: the column of 12 m is kept, ranked, in intervals.
    VqMicroStructure analyser;
    const MapRunResults after = map.run(analyser, MapRefinements::all(), true);
    ASSERT_EQ(analyser.closedPositiveList.getCount(), 1);
    ASSERT_EQ(after.structures.size(), 1);
    EXPECT_NEAR(after.structures[0].trap.columnHeight, 12.0, 0.05);
    EXPECT_NEAR(after.structures[0].columnIntervals, 12.0 / 5.0, 0.01);
    EXPECT_EQ(after.structures[0].rank, 1);
    EXPECT_EQ(after.report.contourInterval, 5.0);
    EXPECT_EQ(after.insignificant.lowColumns, 0);

    // A column threshold above 12 m drops it and counts it; without traps
    // the closure height of 2 m is weighed, and 0.25 intervals keep it.
    struct Case
    {
        const char* what;
        double minColumn;
        bool traps;
        int kept;
    };
    const Case cases[] = {
        {"column 12 m against 2.3 intervals (11.5 m)", 2.3, true, 1},
        {"column 12 m against 2.5 intervals (12.5 m)", 2.5, true, 0},
        {"closure height 2 m against 0.25 intervals", 0.25, false, 1},
        {"closure height 2 m against 0.5 intervals", 0.5, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapRefinements r = MapRefinements::all();
        r.minColumnHeight = c.minColumn;
        VqMicroStructure a;
        const MapRunResults results = map.run(a, r, c.traps);
        EXPECT_EQ(a.closedPositiveList.getCount(), c.kept);
        EXPECT_EQ(results.structures.size(), c.kept);
        EXPECT_EQ(results.insignificant.lowColumns, 1 - c.kept);
        EXPECT_EQ(results.traps.shapes.size(), c.traps ? c.kept : 0);
    }
}

TEST(SignificanceFilters, NosesAreWeighedByAmplitudeAndContours)
{
    // Three noses of a run, measured, then filtered: a clear one of three
    // contours, a flat one and one of a single contour.
    const SurfaceGrid grid = gridOf(41, 61, 25.0, [](double x, double y) { return ridgeDepth(x, y, 10.0); });
    VqMicroStructure analyser;
    const char* names[] = {"np=0,160.000000,40.00,825.00,200.00", "np=1,160.000000,40.00,825.00,200.00",
                           "np=2,160.000000,40.00,825.00,200.00"};
    for (const char* name : names)
        analyser.openPositiveList.addPline(rectangle(400, 300, 600, 1100, name));
    QVector<Structure> structures = collectStructures(analyser);
    ASSERT_EQ(structures.size(), 3);
    for (Structure& s : structures) {
        s.high = true;
        s.noseLength = 800.0;
    }
    structures[0].noseAmplitude = 5.0, structures[0].noseContours = 3;
    structures[1].noseAmplitude = 0.2, structures[1].noseContours = 3;
    structures[2].noseAmplitude = 5.0, structures[2].noseContours = 1;
    TrapResults traps;
    MapRefinements r;
    r.minNoseAmplitude = 0.1; // 0.5 grid units at an interval of 5
    r.minNoseContours = 2.0;
    const SignificanceDrops drops = dropInsignificant(analyser, structures, traps, significanceThresholds(r, 5.0, grid));
    EXPECT_EQ(drops.flatNoses, 1);
    EXPECT_EQ(drops.fewContourNoses, 1);
    EXPECT_EQ(drops.thresholds.amplitude, 0.5);
    ASSERT_EQ(structures.size(), 1);
    ASSERT_EQ(analyser.openPositiveList.getCount(), 1);
    // The survivor keeps its name: the names are the polyline files' handles.
    EXPECT_EQ(structures[0].name, QString::fromLatin1(names[0]));
    EXPECT_EQ(structures[0].outline, analyser.openPositiveList.getPline(0));
}

TEST(SignificanceFilters, TheGridsNoiseRaisesTheThresholds)
{
    std::mt19937 random(3);
    const auto noisy = gridOf(100, 100, 25.0, [&random](double x, double) {
        return 1000.0 + 0.01 * x + (random() / 4294967296.0 - 0.5) * 2.0 * std::sqrt(3.0); // spread 1
    });
    MapRefinements r;
    r.minColumnHeight = 0.25;
    r.minNoseAmplitude = 0.1;
    const SignificanceThresholds intervalsOnly = significanceThresholds(r, 5.0, noisy);
    EXPECT_EQ(intervalsOnly.column, 1.25);
    EXPECT_EQ(intervalsOnly.amplitude, 0.5);
    EXPECT_TRUE(std::isnan(intervalsOnly.gridNoise));
    r.noiseFactor = 3.0;
    const SignificanceThresholds withNoise = significanceThresholds(r, 5.0, noisy);
    EXPECT_GT(withNoise.gridNoise, 0.9);
    EXPECT_DOUBLE_EQ(withNoise.column, 3.0 * withNoise.gridNoise);
    EXPECT_DOUBLE_EQ(withNoise.amplitude, 3.0 * withNoise.gridNoise);
    // A coarse interval outweighs the noise; on a fine one the noise raises
    // a threshold to 1.5 intervals at most.
    EXPECT_EQ(significanceThresholds(r, 50.0, noisy).column, 12.5);
    EXPECT_DOUBLE_EQ(significanceThresholds(r, 1.0, noisy).column, 1.5);
    EXPECT_DOUBLE_EQ(significanceThresholds(r, 1.0, noisy).amplitude, 1.5);
}

} // namespace
