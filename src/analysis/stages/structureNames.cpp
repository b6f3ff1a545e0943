#include "analysis/stages/structureNames.h"

#include "kernel/geosSetup.h"
#include "parallel/threadHandOff.h"
#include "parallel/threadPool.h"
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

using namespace vq::detail;
using vq::handOff;
using vq::takeOver;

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

// What naming needs of one structure; `kept` false when a filter drops it,
// `dropped` the filter that did.
struct Measures
{
    enum Drop { WithoutArea, OutsideRelief, TooElongated };
    bool kept = false;
    Drop dropped = WithoutArea;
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
    m.dropped = Measures::OutsideRelief;
    if (m.relief < f.minRelief || m.relief > f.maxRelief)
        return m;
    m.dropped = Measures::TooElongated;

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

} // namespace

// The structures taken out of the lists, their measures and the state the
// measuring tasks share. Each task takes the next structure not yet taken
// until none is left, so that the tasks stay busy however unequal the
// structures (one may take a thousand times as long as another); each has a
// geometry factory of its own (GEOS factories count their geometries
// without a lock). After a failure, structures at later positions are
// skipped, and of the failures the one at the lowest position is rethrown:
// the one a measurement in list order would have met first.
struct StructureNaming::Batch
{
    Batch(const QVector<NamingList>& l, const VqGrid& g, const Filters& f) : lists(l), grid(g), filters(f) {}

    // Measures structures until none is left; after each, `progress` (when
    // given) hears the count measured so far and may stop the batch.
    // Hand-offs: the caller fills the batch before the tasks start (token:
    // the batch); each measuring thread hands its measures back when it runs
    // out of structures (token: the measures), taken over after the wait.
    void measureRest(const std::function<bool(int, int)>* progress)
    {
        takeOver(this);
        const geos::geom::GeometryFactory& factory = vq::detail::outlineFactory();
        const int n = structures.getCount();
        for (int i; (i = next.fetch_add(1)) < n;) {
            if (i > firstFailed.load() || cancelled.load())
                continue;
            try {
                measures[i] = measure(*structures.getPline(i), grid, factory, filters);
            } catch (...) {
                errors[i] = std::current_exception();
                int f = firstFailed.load();
                while (i < f && !firstFailed.compare_exchange_weak(f, i)) {
                }
            }
            const int done = measured.fetch_add(1) + 1;
            if (progress && *progress)
                report(*progress, done);
        }
        handOff(&measures);
    }

    static void measureRestOnPool(Batch* batch) { batch->measureRest(nullptr); }

    // On the caller's thread only.
    void report(const std::function<bool(int, int)>& progress, int done)
    {
        reported = done;
        if (!progress(done, structures.getCount()))
            cancelled.store(true);
    }

    // A task the pool has not started yet is run here, on the caller's
    // thread, so a caller that is itself one of the pool's threads cannot
    // wait for a pool that is full.
    void waitForTasks()
    {
        for (QFuture<void>& task : tasks)
            task.waitForFinished();
        tasks.clear();
        takeOver(&measures);
    }

    const QVector<NamingList> lists;
    const VqGrid& grid;
    const Filters filters;
    VqPlineList structures; // every list's structures, each list's from its offset on
    QVector<int> offsets;
    QVector<Measures> measures;
    QVector<std::exception_ptr> errors;
    std::atomic<int> next{0}, measured{0}, firstFailed{INT_MAX};
    std::atomic<bool> cancelled{false};
    QList<QFuture<void>> tasks;
    int reported = 0; // the count last reported to the caller's progress
};

StructureNaming::StructureNaming(const QVector<NamingList>& lists, const VqGrid& grid, double maxElongation,
                                 double minRelief, double maxRelief)
    : m_batch(new Batch(lists, grid, {maxElongation, minRelief, maxRelief}))
{
    Batch& b = *m_batch;
    for (const NamingList& named : lists) {
        b.offsets.append(b.structures.getCount());
        for (VqPline* p : qAsConst(named.list->plines)) {
            if (!p)
                continue;
            VqPline* s = p->clone();
            s->calculateLength();
            b.structures.addPline(s);
        }
        named.list->clearPline();
    }
    const int n = b.structures.getCount();
    b.offsets.append(n);
    b.measures.resize(n);
    b.errors.resize(n);
    // As many tasks as the pool has threads, the caller's thread in
    // finish() being the last of them.
    handOff(&b);
    for (int t = 1; t < std::min(poolThreadCount(), n); ++t)
        b.tasks.append(QtConcurrent::run(QThreadPool::globalInstance(), &Batch::measureRestOnPool, &b));
}

StructureNaming::~StructureNaming()
{
    m_batch->cancelled.store(true);
    m_batch->waitForTasks();
}

int StructureNaming::count() const
{
    return m_batch->structures.getCount();
}

NamingDrops StructureNaming::dropped() const
{
    return m_dropped;
}

bool StructureNaming::finish(const std::function<bool(int, int)>& progress)
{
    Batch& b = *m_batch;
    // Only the host's progress callback can throw here; the pool's tasks
    // still read the batch, so they finish first.
    std::exception_ptr callbackError;
    try {
        b.measureRest(&progress);
    } catch (...) {
        b.cancelled.store(true);
        callbackError = std::current_exception();
    }
    b.waitForTasks();
    if (callbackError)
        std::rethrow_exception(callbackError);
    if (b.firstFailed.load() < count())
        std::rethrow_exception(b.errors[b.firstFailed.load()]);
    // The pool's tasks may have measured the last structures, or all of them.
    if (progress && !b.cancelled.load() && b.reported < count())
        b.report(progress, count());
    if (b.cancelled.load())
        return false;

    // Names in list order, each with the position its structure held.
    for (int k = 0; k < b.lists.size(); ++k) {
        for (int j = b.offsets[k]; j < b.offsets[k + 1]; ++j) {
            const Measures& m = b.measures[j];
            if (!m.kept) {
                ++(m.dropped == Measures::WithoutArea     ? m_dropped.withoutArea
                   : m.dropped == Measures::OutsideRelief ? m_dropped.outsideRelief
                                                          : m_dropped.tooElongated);
                continue;
            }
            VqPline& s = *b.structures.getPline(j);
            const QString text = QString("%1=%2,%3,%4,%5,%6")
                                     .arg(b.lists[k].prefix)
                                     .arg(j - b.offsets[k])
                                     .arg(m.area / 1000, 0, 'f', 6)
                                     .arg(m.relief, 0, 'f', 2)
                                     .arg(m.bounding, 0, 'f', 2)
                                     .arg(m.inscribed, 0, 'f', 2);
            // The attribute text is the whole name: no tail of the contour's name may remain.
            std::memset(s.name, 0, sizeof s.name);
            s.setName(text.toLocal8Bit().constData());
            b.lists[k].list->addPline(s.clone());
        }
    }
    return true;
}

void nameStructures(VqPlineList& list, const VqGrid& grid, const QString& prefix,
                    double maxElongation, double minRelief, double maxRelief)
{
    StructureNaming({{&list, prefix}}, grid, maxElongation, minRelief, maxRelief).finish();
}
