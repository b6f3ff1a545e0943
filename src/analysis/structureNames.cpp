#include "analysis/structureNames.h"

#include "analysis/threadPool.h"
#include "grid/VqGrid.h"
#include "grid/gridStatistics.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include <geos/algorithm/MinimumBoundingCircle.h>
#include <geos/algorithm/construct/MaximumInscribedCircle.h>
#include <geos/geom/CoordinateArraySequence.h>
#include <geos/geom/GeometryFactory.h>
#include <geos/geom/LineString.h>
#include <geos/geom/LinearRing.h>
#include <geos/geom/Polygon.h>
#include <geos/geom/PrecisionModel.h>

#include <QFuture>
#include <QList>
#include <QString>
#include <QThreadPool>
#include <QVector>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

namespace {

using geos::algorithm::construct::MaximumInscribedCircle;

// Tolerance of the inscribed-circle search, in map units.
constexpr double kInscribedTolerance = 0.01;
// A coarse inscribed circle is tried first only when its tolerance is at
// least this many times the exact one: below, it would cost about as much.
constexpr double kCoarseGain = 10.0;
// Relative margin that keeps a coarse decision clear of rounding.
constexpr double kMargin = 1e-9;

struct Filters
{
    double maxElongation, minRelief, maxRelief;
};

// What naming needs of one structure; `kept` false when a filter drops it.
struct Measures
{
    bool kept = false;
    double area = 0, relief = 0, bounding = 0, inscribed = 0;
};

double inscribedDiameter(const geos::geom::Polygon& polygon, double tolerance)
{
    return 2 * MaximumInscribedCircle(&polygon, tolerance).getRadiusLine()->getLength();
}

// What an inscribed circle found to a coarse `tolerance` says of the
// elongation test of a structure of bounding diameter D. The search's radius
// r lies within the tolerance below the true radius R, and the exact
// search's radius within kInscribedTolerance below R, so the exact diameter
// lies in [2 (r - kInscribedTolerance), 2 (r + tolerance)]: when the test
// gives the same answer at both ends, that is its answer.
enum class Elongation { TooLong, Within, Undecided };

Elongation coarseElongation(double D, double coarseDiameter, double tolerance, double maxElongation)
{
    const double lowest = coarseDiameter - 2 * kInscribedTolerance;
    const double highest = coarseDiameter + 2 * tolerance;
    if (lowest > 1e-6 * (1 + kMargin) && D / highest > maxElongation * (1 + kMargin))
        return Elongation::TooLong;
    if (lowest > 1e-6 * (1 + kMargin) && D / lowest < maxElongation * (1 - kMargin))
        return Elongation::Within;
    return Elongation::Undecided;
}

// The measures of one structure, its cheap tests first. Touches only `s`
// (its caches) and objects of its own, so structures measure in parallel.
Measures measure(VqPline& s, const VqGrid& grid, const geos::geom::GeometryFactory& factory, const Filters& f)
{
    using namespace geos::geom;
    Measures m;
    if (s.getCount() < 3)
        return m;
    s.calculateArea();
    m.area = s.getArea();
    if (m.area <= 1)
        return m;

    double lowest = 0, highest = 0;
    gridMeanInside(s, grid, &lowest, &highest);
    m.relief = highest - lowest;
    if (m.relief < f.minRelief || m.relief > f.maxRelief)
        return m;

    // The ring is closed on the head unless the outline already ends there.
    const int n = s.getCount();
    const VqPlNode* nodes = s.getData();
    CoordinateArraySequence coordinates;
    for (int k = 0; k < n; ++k)
        coordinates.add(Coordinate(nodes[k].x, nodes[k].y));
    if (nodes[0] != nodes[n - 1])
        coordinates.add(Coordinate(nodes[0].x, nodes[0].y));
    std::unique_ptr<LinearRing> ring(factory.createLinearRing(coordinates));

    m.bounding = 2 * geos::algorithm::MinimumBoundingCircle(ring.get()).getRadius();
    const std::unique_ptr<Polygon> polygon = factory.createPolygon(std::move(ring));

    // Most structures the elongation test drops are long and thin, where the
    // exact search is slowest; a coarse one, or a ten times finer one after
    // it, often settles the test already. Only a dropped structure skips the
    // exact search: a kept one is named with the exact diameter.
    if (f.maxElongation > 0 && std::isfinite(f.maxElongation)) {
        for (double coarse = m.bounding / (4 * f.maxElongation); coarse >= kCoarseGain * kInscribedTolerance;
             coarse /= 10) {
            const Elongation e =
                coarseElongation(m.bounding, inscribedDiameter(*polygon, coarse), coarse, f.maxElongation);
            if (e == Elongation::TooLong)
                return m;
            if (e == Elongation::Within)
                break;
        }
    }
    m.inscribed = inscribedDiameter(*polygon, kInscribedTolerance);
    // Elongation counts only where an inscribed circle exists.
    m.kept = !(m.inscribed > 1e-6 && m.bounding / m.inscribed > f.maxElongation);
    return m;
}

// Measures structures[i] into measures[i] for every i, in as many tasks as
// Qt's global pool has threads: the caller's thread is one of them, the
// others run on the pool. Each task takes the next structure not yet taken
// until none is left, so that the tasks stay busy however unequal the
// structures (one may take a thousand times as long as another); each has a
// geometry factory of its own (GEOS factories count their geometries without
// a lock). After each structure it measures, the caller's thread reports the
// count measured so far to `progress`; when that returns false, no structure
// is started any more and false is returned. After a failure, structures at
// later positions are skipped, and of the failures the one at the lowest
// position is rethrown: the one a measurement in list order would have met
// first.
bool measureAll(const QList<VqPline*>& structures, const VqGrid& grid, const Filters& filters,
                const std::function<bool(int, int)>& progress, QVector<Measures>& measures)
{
    const int n = structures.size();
    measures.resize(n);
    std::atomic<int> next{0}, measured{0};
    std::atomic<int> firstFailed{INT_MAX};
    std::atomic<bool> cancelled{false};
    QVector<std::exception_ptr> errors(n);
    auto task = [&](bool reporting) {
        const geos::geom::PrecisionModel precision(1e10);
        const geos::geom::GeometryFactory::Ptr factory = geos::geom::GeometryFactory::create(&precision);
        for (int i; (i = next.fetch_add(1)) < n;) {
            if (i > firstFailed.load() || cancelled.load())
                continue;
            try {
                measures[i] = measure(*structures[i], grid, *factory, filters);
            } catch (...) {
                errors[i] = std::current_exception();
                int f = firstFailed.load();
                while (i < f && !firstFailed.compare_exchange_weak(f, i)) {
                }
            }
            const int done = measured.fetch_add(1) + 1;
            if (reporting && progress && !progress(done, n))
                cancelled.store(true);
        }
    };

    // A task the pool has not started yet when the caller is done is run by
    // waitForFinished on the caller's thread, so a caller that is itself one
    // of the pool's threads cannot wait for a pool that is full.
    QList<QFuture<void>> futures;
    for (int t = 1; t < std::min(poolThreadCount(), n); ++t)
        futures.append(QtConcurrent::run(QThreadPool::globalInstance(), task, false));
    // Only the host's progress callback can throw here; the pool's tasks
    // still read this frame, so they finish first.
    std::exception_ptr callbackError;
    try {
        task(true);
    } catch (...) {
        cancelled.store(true);
        callbackError = std::current_exception();
    }
    for (QFuture<void>& future : futures)
        future.waitForFinished();
    if (callbackError)
        std::rethrow_exception(callbackError);
    if (firstFailed.load() < n)
        std::rethrow_exception(errors[firstFailed.load()]);
    return !cancelled.load();
}

} // namespace

bool nameStructures(const QVector<NamingList>& lists, const VqGrid& grid, double maxElongation,
                    double minRelief, double maxRelief, const std::function<bool(int, int)>& progress)
{
    // The structures of every list in one working list, each list's from its
    // offset on, so that one parallel batch measures them all.
    VqPlineList structures;
    QVector<int> offsets;
    for (const NamingList& named : lists) {
        offsets.append(structures.getCount());
        for (VqPline* p : qAsConst(named.list->plines)) {
            if (!p)
                continue;
            VqPline* s = p->clone();
            s->calculateLength();
            structures.addPline(s);
        }
        named.list->clearPline();
    }
    offsets.append(structures.getCount());

    QVector<Measures> measures;
    if (!measureAll(structures.plines, grid, {maxElongation, minRelief, maxRelief}, progress, measures))
        return false;

    // Names in list order, each with the position its structure held.
    for (int k = 0; k < lists.size(); ++k) {
        for (int j = offsets[k]; j < offsets[k + 1]; ++j) {
            const Measures& m = measures[j];
            if (!m.kept)
                continue;
            VqPline& s = *structures.getPline(j);
            const QString text = QString("%1=%2,%3,%4,%5,%6")
                                     .arg(lists[k].prefix)
                                     .arg(j - offsets[k])
                                     .arg(m.area / 1000, 0, 'f', 6)
                                     .arg(m.relief, 0, 'f', 2)
                                     .arg(m.bounding, 0, 'f', 2)
                                     .arg(m.inscribed, 0, 'f', 2);
            // The attribute text is the whole name: no tail of the contour's name may remain.
            std::memset(s.name, 0, sizeof s.name);
            s.setName(text.toLocal8Bit().constData());
            lists[k].list->addPline(s.clone());
        }
    }
    return true;
}

void nameStructures(VqPlineList& list, const VqGrid& grid, const QString& prefix,
                    double maxElongation, double minRelief, double maxRelief)
{
    nameStructures({{&list, prefix}}, grid, maxElongation, minRelief, maxRelief);
}
