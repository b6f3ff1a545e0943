// The planted-structure benchmark on small maps: the generator is
// reproducible, the scorer's matching rules count what they say, the
// refinements all off give the analyser's own results to the bit, and on
// find what they promise.

#include "PlantedMap.h"
#include "QualityScore.h"
#include "ToolRun.h"

#include "mapio/SampleMap.h"
#include "mapio/grid/Contouring.h"
#include "mapio/grid/SurfaceGrid.h"

#include "analysis/VqMicroStructure.h"
#include "analysis/VqResultLists.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal_priv.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

class QualityBench : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { GDALAllRegister(); }
};

// A planted map of a few cells, 2 x 2 (6.5 km square) unless told, one
// structure per cell.
PlantedMap smallMap(MapTheme theme, double noise = 0.0, std::uint32_t seed = 3, int cells = 2)
{
    MapRecipe recipe;
    recipe.theme = theme;
    recipe.noise = noise;
    recipe.seed = seed;
    recipe.cells = cells;
    return makePlantedMap(recipe);
}

void analyse(VqMicroStructure& analyser, const SurfaceGrid& grid, const VqPlineList& faults, double interval,
             const VqRunOptions* options)
{
    VqPlineList contours;
    contourGrid(grid, interval, 0.0, contours);
    analyser.setContourList(contours);
    analyser.setFaultList(faults);
    loadGrid(analyser, grid);
    ASSERT_TRUE(options ? analyser.run(*options) : analyser.run());
}

// The six lists hold the same polylines: names and every node's x, y and z
// to the bit, in the same order.
void expectSameBits(const VqMicroStructure& a, const VqMicroStructure& b)
{
    const VqPlineList VqMicroStructure::*lists[] = {
        &VqMicroStructure::closedPositiveList, &VqMicroStructure::closedNegativeList,
        &VqMicroStructure::faultPositiveList,  &VqMicroStructure::faultNegativeList,
        &VqMicroStructure::openPositiveList,   &VqMicroStructure::openNegativeList};
    for (const auto list : lists) {
        const VqPlineList &la = a.*list, &lb = b.*list;
        ASSERT_EQ(la.getCount(), lb.getCount());
        for (int i = 0; i < la.getCount(); ++i) {
            const VqPline &pa = *la.plines[i], &pb = *lb.plines[i];
            EXPECT_STREQ(pa.getName(), pb.getName());
            ASSERT_EQ(pa.getCount(), pb.getCount()) << pa.getName();
            for (int k = 0; k < pa.getCount(); ++k) {
                const double va[3] = {pa[k].x, pa[k].y, pa[k].z}, vb[3] = {pb[k].x, pb[k].y, pb[k].z};
                EXPECT_EQ(std::memcmp(va, vb, sizeof va), 0) << pa.getName() << " node " << k;
            }
        }
    }
}

// The map analysed as run() gives it and with every refinement on.
void analysePlainAndRefined(const PlantedMap& map, VqMicroStructure& plain, VqMicroStructure& refined)
{
    analyse(plain, map.grid, map.faults, map.contourInterval, nullptr);
    VqRunOptions all;
    all.refinements = VqRefinements::all();
    analyse(refined, map.grid, map.faults, map.contourInterval, &all);
}

} // namespace

TEST_F(QualityBench, TheGeneratorIsReproducibleAndPlantsWhatItSays)
{
    const PlantedMap a = smallMap(MapTheme::Closures), b = smallMap(MapTheme::Closures);
    EXPECT_EQ(a.grid.values, b.grid.values);
    MapRecipe other;
    other.cells = 2;
    other.seed = 4;
    EXPECT_NE(makePlantedMap(other).grid.values, a.grid.values);

    // Four cells hold one dome, one basin, one dome with a sag and one basin
    // with a high: six planted structures.
    int kinds[plantedKindCount] = {};
    for (const PlantedStructure& s : a.planted)
        ++kinds[int(s.kind)];
    for (PlantedKind k : {PlantedKind::Dome, PlantedKind::Basin})
        EXPECT_EQ(kinds[int(k)], 2) << kindName(k);
    for (PlantedKind k : {PlantedKind::SagOnDome, PlantedKind::HighInBasin})
        EXPECT_EQ(kinds[int(k)], 1) << kindName(k);

    const PlantedMap faults = smallMap(MapTheme::Faults);
    EXPECT_EQ(faults.faults.getCount(), 2);
    EXPECT_EQ(faults.planted.size(), 4);
    EXPECT_GT(faults.grid.blankCount(), 0);
    const PlantedMap noses = smallMap(MapTheme::Noses, 0.5);
    EXPECT_EQ(noses.planted.size(), 4);
    for (const PlantedStructure& s : noses.planted) {
        EXPECT_TRUE(isNose(s.kind));
        EXPECT_GE(s.openingAngle, 40.0);
        EXPECT_LE(s.openingAngle, 130.0);
    }
}

TEST_F(QualityBench, TheNoiseHasTheDeviationAndCorrelationLengthAsked)
{
    // The noise is what a map gains over the same recipe without it. Its
    // deviation is the recipe's, as much on the outermost two rows and
    // columns (where a blur that stops at the edge leaves it 1.3 times
    // rougher) as inside, and its autocorrelation along the rows and the
    // columns is exp(-d² / (4 length²)): 1/e at twice the length. The
    // benchmark's own maps, 681 x 681 nodes, hold some 1100 to 29000 areas of
    // that size: the sample's figures lie within a few hundredths of the
    // field's.
    const struct { double noise, length; } cases[] = {{0.5, 50.0}, {0.5, 100.0}, {1.5, 250.0}, {3.0, 250.0}};
    MapRecipe recipe;
    recipe.seed = 5;
    const PlantedMap clean = makePlantedMap(recipe);
    for (const auto& c : cases) {
        recipe.noise = c.noise;
        recipe.noiseLength = c.length;
        const PlantedMap noisy = makePlantedMap(recipe);
        ASSERT_EQ(noisy.planted.size(), clean.planted.size());
        const SurfaceGrid& g = noisy.grid;
        ASSERT_EQ(g.values.size(), clean.grid.values.size());
        const auto field = [&](int column, int row) {
            const int k = column + row * g.columns;
            return (double(g.values[k]) - double(clean.grid.values[k])) / c.noise;
        };
        const int band = 2;
        double edge[2] = {}, inside[2] = {}; // count, sum of squares
        for (int r = 0; r < g.rows; ++r)
            for (int col = 0; col < g.columns; ++col) {
                const bool nearEdge = std::min({r, col, g.rows - 1 - r, g.columns - 1 - col}) < band;
                double* sums = nearEdge ? edge : inside;
                sums[0] += 1.0;
                sums[1] += field(col, r) * field(col, r);
            }
        const QString which = QStringLiteral("noise %1 m, length %2 m").arg(c.noise).arg(c.length);
        EXPECT_NEAR(std::sqrt((edge[1] + inside[1]) / (edge[0] + inside[0])), 1.0, 0.06) << qPrintable(which);
        EXPECT_NEAR(std::sqrt(edge[1] / edge[0]), 1.0, 0.15) << qPrintable(which) << ", at the edge";
        EXPECT_NEAR(std::sqrt(inside[1] / inside[0]), 1.0, 0.06) << qPrintable(which) << ", inside";

        const auto correlation = [&](int lag, bool alongRows) {
            double product = 0.0, square = 0.0;
            for (int r = 0; r + (alongRows ? 0 : lag) < g.rows; ++r)
                for (int col = 0; col + (alongRows ? lag : 0) < g.columns; ++col) {
                    const double a = field(col, r), b = alongRows ? field(col + lag, r) : field(col, r + lag);
                    product += a * b;
                    square += 0.5 * (a * a + b * b);
                }
            return product / square;
        };
        const int oneOverE = int(std::lround(2.0 * c.length / g.dx));
        for (const bool alongRows : {true, false})
            for (const double share : {0.5, 1.0, 2.0}) {
                const int lag = int(std::lround(share * oneOverE));
                EXPECT_NEAR(correlation(lag, alongRows), std::exp(-share * share), 0.07)
                    << qPrintable(which) << (alongRows ? ", along rows" : ", along columns") << ", lag " << lag;
            }
    }
}

TEST_F(QualityBench, TheScorerMatchesByPlaceAndClass)
{
    PlantedMap map;
    map.grid.columns = map.grid.rows = 201;
    map.grid.dx = map.grid.dy = 25.0;
    map.grid.values.fill(0.0f, 201 * 201);
    map.planted.append({PlantedKind::Dome, 1000, 1000, 300, 20});
    PlantedStructure nose{PlantedKind::SynclinalNose, 3000, 3000, 500, 10};
    nose.axisFromX = nose.axisToX = 3000;
    nose.axisFromY = 2000;
    nose.axisToY = 4000;
    map.planted.append(nose);

    VqMicroStructure results;
    const auto square = [](double x, double y, double side) {
        auto* p = new VqPline;
        for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}})
            p->addTailPt(x + dx * side, y + dy * side, 0);
        return p;
    };
    results.closedPositiveList.addPline(square(900, 900, 200));   // holds the crest: found
    results.closedNegativeList.addPline(square(950, 950, 100));   // there too, of the other class
    results.closedPositiveList.addPline(square(2000, 500, 100));  // nothing planted there
    results.openNegativeList.addPline(square(2900, 3000, 200));   // on the axis
    results.openNegativeList.addPline(square(2850, 3400, 300));   // on the axis again: split
    results.openNegativeList.addPline(square(4000, 3000, 200));   // beside it: 900 m off the axis
    // Reaches the axis below the tip, where the trough has not yet grown to
    // half its amplitude: another structure's bend, no split.
    results.openNegativeList.addPline(square(2900, 2200, 200));
    results.openPositiveList.addPline(square(2900, 2700, 200));   // on the axis, of the other class
    results.openPositiveList.addPline(square(0, 1000, 100));      // at the edge of the map
    // At the edge on the trough, which runs on up the plunge past its
    // scored stretch: a bend of it, not a contour's end.
    results.openNegativeList.addPline(square(2950, 4900, 100));

    const Tally t = scoreRun(map, results);
    const KindTally& dome = t.kinds[int(PlantedKind::Dome)];
    EXPECT_EQ(dome.planted, 1);
    EXPECT_EQ(dome.found, 1);
    EXPECT_EQ(dome.atResults, 2);
    EXPECT_EQ(dome.wrongClass, 1);
    EXPECT_EQ(t.closed().results, 3);
    EXPECT_EQ(t.closed().matched, 1);

    const KindTally& syncline = t.kinds[int(PlantedKind::SynclinalNose)];
    EXPECT_EQ(syncline.found, 1);
    EXPECT_EQ(syncline.split, 1);
    EXPECT_EQ(syncline.wrongClass, 1);
    EXPECT_EQ(t.open().results, 7);
    EXPECT_EQ(t.open().matched, 3);
    EXPECT_EQ(t.outlines.atEdge, 2);
    EXPECT_EQ(t.falseNoses.atEdgeOrFault, 1);
    EXPECT_EQ(t.endMadeOutlines.size(), 1);
    // Only the outline at the edge lies within 1 km of the dome's bump, and
    // it is of the dome's class.
    EXPECT_EQ(t.outlines.besideClosure, 1);
    EXPECT_EQ(t.outlines.oppositeBeside, 0);

    // The trough found once on its ridge and touched below its tip by
    // another bend: found, not split.
    VqMicroStructure once;
    once.openNegativeList.addPline(square(2900, 3000, 200));
    once.openNegativeList.addPline(square(2900, 2200, 200));
    const KindTally& single = scoreRun(map, once).kinds[int(PlantedKind::SynclinalNose)];
    EXPECT_EQ(single.found, 1);
    EXPECT_EQ(single.split, 0);
    EXPECT_EQ(single.atResults, 2);
}

TEST_F(QualityBench, TheScorerCountsSplitsPrecisionPerListAndFalseResultsByPlace)
{
    // A dome, a ridge and a trough on a flat 5 km map; every result is a
    // 100 m square but those on the noses' axes (200 m).
    PlantedMap map;
    map.grid.columns = map.grid.rows = 201;
    map.grid.dx = map.grid.dy = 25.0;
    map.grid.values.fill(0.0f, 201 * 201);
    map.planted.append({PlantedKind::Dome, 1000, 1000, 300, 20});
    for (const auto& [kind, x] :
         {std::pair{PlantedKind::AnticlinalNose, 2500.0}, {PlantedKind::SynclinalNose, 4000.0}}) {
        PlantedStructure nose{kind, x, 3000, 500, 10};
        nose.axisFromX = nose.axisToX = x;
        nose.axisFromY = 1500;
        nose.axisToY = 4500;
        map.planted.append(nose);
    }
    const auto square = [](double x, double y, double side = 100) {
        auto* p = new VqPline;
        for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}})
            p->addTailPt(x + dx * side, y + dy * side, 0);
        return p;
    };
    VqMicroStructure results;
    results.closedPositiveList.addPline(square(950, 950));         // holds the dome's crest
    results.closedPositiveList.addPline(square(4880, 500));        // at the edge
    results.closedNegativeList.addPline(square(1200, 2200));       // 850 m off the dome's bump: beside it
    results.closedNegativeList.addPline(square(1000, 4000));       // far from everything
    results.openPositiveList.addPline(square(2400, 2900, 200));    // on the ridge's axis
    results.openPositiveList.addPline(square(2400, 3300, 200));    // on it again: the ridge is split
    results.openPositiveList.addPline(square(1500, 1000));         // 200 m off the dome's bump
    results.openPositiveList.addPline(square(1000, 3500));         // far from everything
    results.openPositiveList.addPline(square(0, 4000));            // at the edge
    results.openPositiveList.addPline(square(0, 900));             // at the edge, 700 m off the dome's bump
    results.openNegativeList.addPline(square(3900, 3000, 200));    // on the trough's axis, once
    results.openNegativeList.addPline(square(2400, 3700, 200));    // on the ridge, of the other class

    const Tally t = scoreRun(map, results);
    // Two noses found, one of them twice: a split rate of 1 / 2.
    EXPECT_EQ(t.noses().planted, 2);
    EXPECT_EQ(t.noses().found, 2);
    EXPECT_EQ(t.noses().split, 1);
    EXPECT_EQ(t.kinds[int(PlantedKind::AnticlinalNose)].split, 1);
    EXPECT_EQ(t.kinds[int(PlantedKind::SynclinalNose)].split, 0);

    // Precision per list: each list claims the kinds of its class, and its
    // results are true where they match one.
    const struct { PlantedKind kind; int results, matched; } claims[] = {
        {PlantedKind::Dome, 2, 1},           {PlantedKind::HighInBasin, 2, 1}, {PlantedKind::Basin, 2, 0},
        {PlantedKind::SagOnDome, 2, 0},      {PlantedKind::FaultHigh, 0, 0},   {PlantedKind::FaultLow, 0, 0},
        {PlantedKind::AnticlinalNose, 6, 2}, {PlantedKind::SynclinalNose, 2, 1},
    };
    for (const auto& c : claims) {
        const ListTally& l = t.lists[claimingList(c.kind)];
        EXPECT_EQ(l.results, c.results) << kindName(c.kind);
        EXPECT_EQ(l.matched, c.matched) << kindName(c.kind);
    }
    EXPECT_EQ(t.closed().results, 4);
    EXPECT_EQ(t.open().matched, 3);

    // The false results, each under the first place that holds: the open
    // low on the ridge lies on a planted structure, the outline at the edge
    // beside the dome counts at the edge, the rest where they were put.
    const struct { const char* what; const FalseTally& tally; int onStructure, atEdgeOrFault, beside, elsewhere; }
        places[] = {{"closures", t.falseClosures, 0, 1, 1, 1}, {"noses", t.falseNoses, 1, 2, 1, 1}};
    for (const auto& p : places) {
        EXPECT_EQ(p.tally.onStructure, p.onStructure) << p.what;
        EXPECT_EQ(p.tally.atEdgeOrFault, p.atEdgeOrFault) << p.what;
        EXPECT_EQ(p.tally.besideClosure, p.beside) << p.what;
        EXPECT_EQ(p.tally.elsewhere, p.elsewhere) << p.what;
    }
    EXPECT_EQ(t.falseNoses.total() + t.open().matched, t.open().results);

    // Summed over maps, the counts add up.
    Tally twice = t;
    twice += t;
    EXPECT_EQ(twice.noses().split, 2);
    EXPECT_EQ(twice.lists[claimingList(PlantedKind::AnticlinalNose)].results, 12);
    EXPECT_EQ(twice.falseNoses.besideClosure, 2);
}

TEST_F(QualityBench, EverythingOffGivesTheAnalysersOwnResultsToTheBit)
{
    const SampleMap sample = makeSampleMap();
    const PlantedMap nested = smallMap(MapTheme::Closures);
    const struct { const SurfaceGrid& grid; const VqPlineList& faults; double interval; } maps[] = {
        {sample.grid, sample.faults, sample.contourInterval}, {nested.grid, nested.faults, nested.contourInterval}};
    for (const auto& m : maps) {
        VqMicroStructure plain, options;
        analyse(plain, m.grid, m.faults, m.interval, nullptr);
        const VqRunOptions off;
        analyse(options, m.grid, m.faults, m.interval, &off);
        expectSameBits(plain, options);
        EXPECT_GT(plain.closedPositiveList.getCount() + plain.openNegativeList.getCount(), 0);
    }
}

TEST_F(QualityBench, RefinementsKeepNestedClosuresAndDropShoulders)
{
    const PlantedMap map = smallMap(MapTheme::Closures);
    VqMicroStructure plain, refined;
    analysePlainAndRefined(map, plain, refined);

    const Tally before = scoreRun(map, plain), after = scoreRun(map, refined);
    for (PlantedKind k : {PlantedKind::SagOnDome, PlantedKind::HighInBasin})
        EXPECT_EQ(before.kinds[int(k)].found, 0) << kindName(k);
    EXPECT_GT(after.kinds[int(PlantedKind::SagOnDome)].found + after.kinds[int(PlantedKind::HighInBasin)].found, 0);
    for (PlantedKind k : {PlantedKind::Dome, PlantedKind::Basin})
        EXPECT_EQ(after.kinds[int(k)].found, before.kinds[int(k)].found) << kindName(k);
    EXPECT_GT(before.outlines.oppositeBeside, 0);
    EXPECT_LT(after.outlines.oppositeBeside, before.outlines.oppositeBeside);
}

TEST_F(QualityBench, JoinedNosesStayOnTheirRidges)
{
    // A 3 x 3 nose map where a nose's joined bends, weighed hull by hull,
    // crept sideways onto the bends of a neighbouring ridge and left a
    // second outline of the nose behind: the refinements lose no nose the
    // plain run finds, and split none of those they find.
    const PlantedMap map = smallMap(MapTheme::Noses, 0.0, 2, 3);
    VqMicroStructure plain, refined;
    analysePlainAndRefined(map, plain, refined);
    const Tally before = scoreRun(map, plain), after = scoreRun(map, refined);
    for (PlantedKind k : {PlantedKind::AnticlinalNose, PlantedKind::SynclinalNose}) {
        EXPECT_GT(after.kinds[int(k)].found, 0) << kindName(k);
        EXPECT_GE(after.kinds[int(k)].found, before.kinds[int(k)].found) << kindName(k);
        EXPECT_EQ(after.kinds[int(k)].split, 0) << kindName(k);
    }
}

TEST_F(QualityBench, RefinementsCloseTheHighsAndLowsAgainstFaults)
{
    // Seeds whose highs and lows against the faults the analyser's own stages
    // miss in part: contours that stop short of a straight fault.
    for (const std::uint32_t seed : {2u, 3u}) {
        const PlantedMap map = smallMap(MapTheme::Faults, 0.0, seed);
        VqMicroStructure plain, refined;
        analysePlainAndRefined(map, plain, refined);

        const Tally before = scoreRun(map, plain), after = scoreRun(map, refined);
        const auto found = [](const Tally& t) {
            return t.kinds[int(PlantedKind::FaultHigh)].found + t.kinds[int(PlantedKind::FaultLow)].found;
        };
        const int planted = after.kinds[int(PlantedKind::FaultHigh)].planted + after.kinds[int(PlantedKind::FaultLow)].planted;
        EXPECT_LT(found(before), planted) << "seed " << seed;
        EXPECT_EQ(found(after), planted) << "seed " << seed;
        EXPECT_EQ(after.fault().matched, after.fault().results) << "seed " << seed;
        EXPECT_GT(before.outlines.oppositeBeside, 0) << "seed " << seed;
        EXPECT_EQ(after.outlines.oppositeBeside, 0) << "seed " << seed;
    }
}

TEST_F(QualityBench, RoundedNosesBesideAShoulderBendAreFound)
{
    // A 3 x 3 nose map with a rounded trough the first search misses, whose
    // coarse outline a bend on a neighbouring shoulder reaches into: the
    // refinements find every trough planted.
    const PlantedMap map = smallMap(MapTheme::Noses, 0.0, 7, 3);
    VqMicroStructure plain, refined;
    analysePlainAndRefined(map, plain, refined);
    const KindTally before = scoreRun(map, plain).kinds[int(PlantedKind::SynclinalNose)];
    const KindTally after = scoreRun(map, refined).kinds[int(PlantedKind::SynclinalNose)];
    EXPECT_LT(before.found, before.planted);
    EXPECT_EQ(after.found, after.planted);
    EXPECT_EQ(after.split, 0);
}

TEST_F(QualityBench, ItsRunsAreTheToolsDefaultAndPlainRuns)
{
#ifndef VQMICRO_PATH
    GTEST_SKIP() << "built without the vqmicro tool";
#else
    // A fault map and a nose map, noisy, written as `--write` writes them and
    // analysed by vqmicro with its defaults and with --plain: the six lists
    // the bench scores are the tool's, byte for byte.
    const struct { MapTheme theme; double noise; std::uint32_t seed; } maps[] = {
        {MapTheme::Faults, 1.5, 3}, {MapTheme::Noses, 3.0, 2}};
    const auto readAll = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    };
    for (const auto& m : maps) {
        const PlantedMap map = smallMap(m.theme, m.noise, m.seed);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(writePlantedMap(map, dir.path()));
        for (const bool plain : {false, true}) {
            const QString out = dir.filePath(plain ? QStringLiteral("plain") : QStringLiteral("default"));
            QStringList arguments = {QStringLiteral("run"), QStringLiteral("--grid"), dir.filePath("surface.zgk"),
                                     QStringLiteral("--interval"), QStringLiteral("5"), QStringLiteral("--out"), out,
                                     QStringLiteral("--no-picture"), QStringLiteral("--quiet")};
            if (map.faults.getCount() > 0)
                arguments << QStringLiteral("--faults") << dir.filePath("faults.txt");
            if (plain)
                arguments << QStringLiteral("--plain");
            QProcess tool;
            tool.start(QStringLiteral(VQMICRO_PATH), arguments);
            ASSERT_TRUE(tool.waitForFinished(240000));
            ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

            VqMicroStructure analyser;
            runAsTheTool(analyser, map, plantedContours(map), plain ? MapRefinements() : MapRefinements::all());
            int results = 0;
            for (const VqResultList& list : vqResultLists) {
                const QString bench = dir.filePath(QStringLiteral("bench.txt"));
                ASSERT_TRUE((analyser.*list.list).writePline(bench));
                EXPECT_EQ(readAll(bench), readAll(out + QLatin1Char('/') + QLatin1String(list.name) + ".txt"))
                    << themeName(m.theme) << (plain ? " --plain, " : " default, ") << list.name;
                results += (analyser.*list.list).getCount();
            }
            EXPECT_GT(results, 0) << themeName(m.theme);
        }
    }
#endif
}
