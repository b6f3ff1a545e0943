// The open-structure stage: merging and overlap removal on polygon sets of
// 1k to 100k bend pieces (the time per polygon should stay flat), and the
// whole stage on a contoured fractal surface beside the offset-curve search
// that feeds it.
#include "analysis/VqMicroStructure.h"
#include "analysis/stages/openOutlines.h"
#include "analysis/stages/openStructures.h"
#include "analysis/stages/polygonMerging.h"
#include "grid/VqGrid.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include "noseSweep.h"

#include <benchmark/benchmark.h>

#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QPolygonF>
#include <QThread>

#include <cmath>
#include <random>
#include <vector>

namespace {

const double kPi = std::acos(-1.0);

// Noses as the worker cuts them: at each site, four stretches of one bent
// contour, cut by neighbouring bend circles, so that they share nodes and
// end on each other's edges. Sites are spread evenly over a map that grows
// with the set, a few of them close enough to chain.
QList<QPolygonF*> bendPieces(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int sites = count / 4;
    const double side = std::sqrt(double(sites)) * 400.0;
    QList<QPolygonF*> set;
    for (int s = 0; s < sites; ++s) {
        const double cx = 500000 + side * unit(random), cy = 6500000 + side * unit(random);
        const double turn = 2 * kPi * unit(random), opening = 0.3 + 1.2 * unit(random);
        const double c = std::cos(turn), sn = std::sin(turn), slope = 1 / std::tan(opening / 2);
        for (int k = 0; k < 4; ++k) {
            const double from = -120 + 15 * k + 7 * unit(random), to = 120 - 10 * k - 7 * unit(random);
            auto* piece = new QPolygonF;
            for (double u = from; u <= to; u += 12.5) {
                const double v = std::fabs(u) * slope;
                *piece << QPointF(cx + c * u - sn * v, cy + sn * u + c * v);
            }
            set << piece;
        }
    }
    return set;
}

// Outline-like convex polygons of both classes, evenly spread.
void outlines(int count, unsigned seed, QList<QPolygonF*>& positive, QList<QPolygonF*>& negative)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double side = std::sqrt(double(count)) * 150.0;
    for (int i = 0; i < count; ++i) {
        const double cx = side * unit(random), cy = side * unit(random), r = 40 + 60 * unit(random);
        auto* p = new QPolygonF;
        for (int k = 0; k < 12; ++k)
            *p << QPointF(cx + r * std::cos(k * kPi / 6), cy + r * std::sin(k * kPi / 6));
        (i % 2 ? negative : positive) << p;
    }
}

void BM_MergeOverlapping(benchmark::State& state)
{
    const QList<QPolygonF*> pieces = bendPieces(int(state.range(0)), 7);
    for (auto _ : state) {
        state.PauseTiming();
        QList<QPolygonF*> set;
        for (const QPolygonF* p : pieces)
            set << new QPolygonF(*p);
        state.ResumeTiming();
        mergeOverlapping(set);
        benchmark::DoNotOptimize(set.size());
        state.PauseTiming();
        state.counters["merged"] = set.size();
        qDeleteAll(set);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * pieces.size());
    qDeleteAll(pieces);
}
BENCHMARK(BM_MergeOverlapping)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RemoveMinorOverlaps(benchmark::State& state)
{
    QList<QPolygonF*> positive, negative;
    outlines(int(state.range(0)), 3, positive, negative);
    for (auto _ : state) {
        state.PauseTiming();
        QList<QPolygonF*> p, n;
        for (const QPolygonF* q : positive)
            p << new QPolygonF(*q);
        for (const QPolygonF* q : negative)
            n << new QPolygonF(*q);
        state.ResumeTiming();
        removeMinorOverlaps(p, n, 0.7);
        state.PauseTiming();
        state.counters["kept"] = p.size() + n.size();
        qDeleteAll(p);
        qDeleteAll(n);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (positive.size() + negative.size()));
    qDeleteAll(positive);
    qDeleteAll(negative);
}
BENCHMARK(BM_RemoveMinorOverlaps)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A fractal surface of 600 x 850 nodes at 100 m: value noise summed over
// octaves (each half the wavelength and 0.55 times the amplitude of the one
// before), some 400 m of relief, as Float32.
constexpr int kColumns = 600, kRows = 850;
constexpr double kSpacing = 100, kX0 = 280000, kY0 = 5500000;

std::vector<float> fractalSurface(unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<double> z(std::size_t(kColumns) * kRows, 0.0);
    double amplitude = 250;
    for (int cells = 4; cells <= 512; cells *= 2, amplitude *= 0.55) {
        const int n = cells + 2;
        std::vector<double> lattice(std::size_t(n) * n);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        for (double& v : lattice)
            v = value(random);
        const double scale = double(cells) / std::max(kColumns, kRows);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                const double u = c * scale, v = r * scale;
                const int i = int(u), j = int(v);
                const double fu = u - i, fv = v - j;
                const double su = fu * fu * (3 - 2 * fu), sv = fv * fv * (3 - 2 * fv);
                const auto at = [&](int a, int b) { return lattice[std::size_t(a) + std::size_t(b) * n]; };
                const double low = at(i, j) + su * (at(i + 1, j) - at(i, j));
                const double high = at(i, j + 1) + su * (at(i + 1, j + 1) - at(i, j + 1));
                z[std::size_t(c) + std::size_t(r) * kColumns] += amplitude * (low + sv * (high - low));
            }
    }
    std::vector<float> values(z.size());
    for (std::size_t k = 0; k < z.size(); ++k)
        values[k] = float(300 + z[k]);
    return values;
}

// GDAL's contours of the surface every 10 m, the open ones only (the closed
// ones leave the stage before the open search in a run).
void openContours(const std::vector<float>& values, VqPlineList& out)
{
    GDALAllRegister();
    GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDataset* raster = memory->Create("", kColumns, kRows, 1, GDT_Float32, nullptr);
    // North-up raster: row 0 is the highest y.
    double transform[6] = {kX0 - kSpacing / 2, kSpacing, 0, kY0 + (kRows - 0.5) * kSpacing, 0, -kSpacing};
    raster->SetGeoTransform(transform);
    std::vector<float> flipped(values.size());
    for (int r = 0; r < kRows; ++r)
        std::copy_n(values.begin() + long(r) * kColumns, kColumns, flipped.begin() + long(kRows - 1 - r) * kColumns);
    if (raster->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, kColumns, kRows, flipped.data(), kColumns, kRows,
                                           GDT_Float32, 0, 0, nullptr) != CE_None)
        std::abort();
    GDALDataset* vectors = GetGDALDriverManager()->GetDriverByName("Memory")->Create("", 0, 0, 0, GDT_Unknown, nullptr);
    OGRLayer* layer = vectors->CreateLayer("contours", nullptr, wkbLineString, nullptr);
    OGRFieldDefn field("value", OFTReal);
    layer->CreateField(&field);
    char** options = CSLSetNameValue(nullptr, "LEVEL_INTERVAL", "10");
    options = CSLSetNameValue(options, "ELEV_FIELD", "0");
    if (GDALContourGenerateEx(raster->GetRasterBand(1), OGRLayer::ToHandle(layer), options, nullptr, nullptr) != CE_None)
        std::abort();
    CSLDestroy(options);
    for (auto& feature : *layer) {
        const auto* line = dynamic_cast<const OGRLineString*>(feature->GetGeometryRef());
        if (!line || line->getNumPoints() < 4 || line->get_IsClosed())
            continue;
        auto* contour = new VqPline;
        contour->setName(QByteArray::number(feature->GetFieldAsDouble(0)).constData());
        for (int k = 0; k < line->getNumPoints(); ++k)
            contour->addTailPt(line->getX(k), line->getY(k), 0.0);
        out.addPline(contour);
    }
    GDALClose(vectors);
    GDALClose(raster);
}

struct FractalMap
{
    VqMicroStructure analyser;
    VqPlineList contours;
    VqGrid grid;

    FractalMap()
    {
        std::vector<float> values = fractalSurface(2026);
        openContours(values, contours);
        double range[4] = {kX0, kX0 + (kColumns - 1) * kSpacing, kY0, kY0 + (kRows - 1) * kSpacing};
        int size[2] = {kColumns, kRows};
        double step[2] = {kSpacing, kSpacing};
        double zRange[2] = {0, 0};
        grid.setInfo(range, size, step, zRange);
        grid.setValues(long(values.size()), values.data());
    }
    static FractalMap& get()
    {
        static FractalMap map;
        return map;
    }
    // The bend pieces of the open-contour search, on fresh copies of the
    // contours, in `threads` tasks (all the machine's by default).
    void search(VqPlineList& pieces, int threads = QThread::idealThreadCount())
    {
        analyser.setContourList(contours);
        collectOpenStructures(analyser, threads, pieces);
    }
};

// Arg: the number of search tasks; 0 for one per core, as run() does.
void BM_FractalOffsetCurves(benchmark::State& state)
{
    FractalMap& map = FractalMap::get();
    const int threads = state.range(0) > 0 ? int(state.range(0)) : QThread::idealThreadCount();
    int pieces = 0;
    for (auto _ : state) {
        VqPlineList collected;
        map.search(collected, threads);
        pieces = collected.getCount();
    }
    state.counters["contours"] = map.contours.getCount();
    state.counters["pieces"] = pieces;
}
BENCHMARK(BM_FractalOffsetCurves)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FractalOpenOutlines(benchmark::State& state)
{
    FractalMap& map = FractalMap::get();
    VqPlineList collected;
    map.search(collected);
    const VqMicroStructure& a = map.analyser;
    int positive = 0, negative = 0;
    for (auto _ : state) {
        state.PauseTiming();
        VqPlineList pieces(collected);
        state.ResumeTiming();
        VqPlineList p, n;
        outlineOpenStructures(pieces, map.grid, a.smoothOutlines, a.bufferDistance, a.overlapRatio, p, n);
        positive = p.getCount();
        negative = n.getCount();
    }
    state.counters["pieces"] = collected.getCount();
    state.counters["positive"] = positive;
    state.counters["negative"] = negative;
}
BENCHMARK(BM_FractalOpenOutlines)->Unit(benchmark::kMillisecond)->UseRealTime();

// The clean-nose sweep of the open-run suite: what the merging gets wrong
// against the exact union of the same pieces, summed over the sweep.
void BM_NoseSweep(benchmark::State& state)
{
    MergeFaults sum;
    int cases = 0, faulty = 0;
    for (auto _ : state) {
        sum = MergeFaults();
        cases = faulty = 0;
        for (const NoseCase& c : noseSweep()) {
            const MergeFaults f = weighNose(c);
            sum.shapes += f.shapes;
            sum.empty += f.empty;
            sum.unmerged += f.unmerged;
            sum.shrunk += f.shrunk;
            ++cases;
            faulty += f.total() > 0;
        }
    }
    state.counters["cases"] = cases;
    state.counters["faulty"] = faulty;
    state.counters["shapes"] = sum.shapes;
    state.counters["empty"] = sum.empty;
    state.counters["unmerged"] = sum.unmerged;
    state.counters["shrunk"] = sum.shrunk;
}
BENCHMARK(BM_NoseSweep)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
