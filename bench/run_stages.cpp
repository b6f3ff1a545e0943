// Times each stage of run() on a map at several thread counts and checks
// that every count gives the same six lists.
//
//   run_stages DIR [--plain] [--tsv] [THREADS...]
//
// DIR holds surface.zgk, contours.txt and faults.txt, as `vqmicro sample`
// writes them; THREADS defaults to 1 and every core. The run has every
// refinement on, as the tool runs it, unless --plain. A stage's time runs from
// its first progress report to the next stage's; each refinement's time is
// taken out of the stage it runs in and shown on a row of its own (indented),
// the stages it reports (the rounded noses' search and outlines) on rows
// under it. After the run, "plunge of" times the closure neighbours'
// question the tool asks of every nose (the plunge_of of its measures), one
// nose after another as the tool asks it. --tsv prints the table as
// tab-separated rows (stage, threads, ms) and the six lists' checksum, for
// bench/map_bench.py to set beside another build's.

#include "analysis/VqClosureNeighbours.h"
#include "analysis/VqMicroStructure.h"
#include "analysis/VqRunOptions.h"
#include "analysis/refinements/refinements.h"
#include "polyline/VqPlineList.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Timing
{
    std::vector<std::string> rows; // in the order they first ran
    std::map<std::string, double> ms;
    double total = 0;
};

VqPlineList VqMicroStructure::*const outputLists[] = {
    &VqMicroStructure::closedPositiveList, &VqMicroStructure::closedNegativeList,
    &VqMicroStructure::faultPositiveList,  &VqMicroStructure::faultNegativeList,
    &VqMicroStructure::openPositiveList,   &VqMicroStructure::openNegativeList,
};

// The six lists as bytes: names and every node's x and y.
QByteArray resultsOf(const VqMicroStructure& analyser)
{
    QByteArray bytes;
    for (auto list : outputLists) {
        for (const VqPline* p : (analyser.*list).plines) {
            bytes.append(p->getName()).append('\n');
            for (int i = 0; i < p->getCount(); ++i) {
                const double xy[2] = {p->getAtPt(i).x, p->getAtPt(i).y};
                bytes.append(reinterpret_cast<const char*>(xy), sizeof xy);
            }
        }
        bytes.append("--\n");
    }
    return bytes;
}

// The time line of one run as consecutive segments, each booked to a row:
// the stage reporting, or the refinement running inside it.
class Clock
{
public:
    explicit Clock(Timing& t) : m_t(t) { m_clock.start(); }

    double now() const { return m_clock.nsecsElapsed() / 1e6; }

    // The segment from the last switch to now goes to the row then current.
    void switchTo(const std::string& row)
    {
        const double t = now();
        if (!m_row.empty())
            m_t.ms[m_row] += t - m_since;
        if (!m_t.ms.count(row)) {
            m_t.rows.push_back(row);
            m_t.ms[row] = 0;
        }
        m_row = row;
        m_since = t;
    }
    const std::string& row() const { return m_row; }

private:
    Timing& m_t;
    QElapsedTimer m_clock;
    std::string m_row;
    double m_since = 0;
};

Timing timeRun(const QString& dir, int threads, bool plain, const VqPlineList& contours, const VqPlineList& faults,
               QByteArray& results)
{
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    VqMicroStructure analyser;
    analyser.setContourList(contours);
    analyser.setFaultList(faults);
    if (!analyser.readZgkBinary(QString(dir + "/surface.zgk").toLocal8Bit().constData())) {
        std::fprintf(stderr, "run_stages: cannot read %s/surface.zgk\n", qPrintable(dir));
        std::exit(1);
    }

    Timing t;
    Clock clock(t);
    std::string stage;     // the stage reporting
    std::string resumeRow; // the row a refinement interrupted
    VqRunOptions options;
    if (!plain)
        options.refinements = VqRefinements::all();
    // A stage that reports inside a refinement (the rounded noses' search
    // and outlines) is a row under it.
    bool inRefinement = false;
    options.progress = [&](const char* name, int, int) {
        if (stage != name) {
            stage = name;
            clock.switchTo(inRefinement ? "    " + stage : stage);
        }
        return true;
    };
    const vq::detail::RefinementClock refinementClock = [&](const char* refinement, bool ended) {
        inRefinement = !ended;
        if (!ended) {
            resumeRow = clock.row();
            clock.switchTo(std::string("  ") + refinement);
        } else {
            clock.switchTo(resumeRow);
            stage = resumeRow;
        }
    };
    vq::detail::setRefinementClock(&refinementClock);
    clock.switchTo("set-up");
    analyser.run(options);
    vq::detail::setRefinementClock(nullptr);
    t.total = clock.now();

    // The tool names the closure each nose plunges from, nose by nose; the
    // names join the lists compared.
    QByteArray plunges;
    if (options.refinements.dropClosureShoulders) {
        clock.switchTo("plunge of");
        const VqClosureNeighbours closures(analyser);
        for (const VqPlineList* list : {&analyser.openPositiveList, &analyser.openNegativeList})
            for (const VqPline* p : list->plines) {
                const VqPline* c = closures.plungedClosure(*p, list == &analyser.openPositiveList,
                                                           options.refinements.shoulderDistance);
                plunges.append(c ? c->getName() : "-").append('\n');
            }
    }
    clock.switchTo("end");
    t.ms.erase("end");
    t.rows.pop_back();
    results = resultsOf(analyser) + plunges;
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString dir;
    bool plain = false, tsv = false;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--plain") == 0)
            plain = true;
        else if (std::strcmp(argv[i], "--tsv") == 0)
            tsv = true;
        else if (dir.isEmpty())
            dir = QString::fromLocal8Bit(argv[i]);
        else
            counts.push_back(std::max(1, std::atoi(argv[i])));
    }
    if (dir.isEmpty()) {
        std::fprintf(stderr, "usage: run_stages DIR [--plain] [--tsv] [THREADS...]\n");
        return 2;
    }
    if (counts.empty())
        counts = {1, QThread::idealThreadCount()};

    VqPlineList contours, faults;
    if (!contours.readPline(dir + "/contours.txt") || !faults.readPline(dir + "/faults.txt")) {
        std::fprintf(stderr, "run_stages: cannot read the lines in %s\n", qPrintable(dir));
        return 1;
    }

    std::vector<Timing> timings;
    QByteArray first;
    bool same = true;
    for (int threads : counts) {
        QByteArray results;
        timings.push_back(timeRun(dir, threads, plain, contours, faults, results));
        if (first.isEmpty())
            first = results;
        same = same && results == first;
    }

    const auto value = [](const Timing& t, const std::string& row) { return t.ms.count(row) ? t.ms.at(row) : 0.0; };
    if (tsv) {
        for (std::size_t k = 0; k < counts.size(); ++k) {
            for (const std::string& row : timings.front().rows)
                std::printf("%s\t%d\t%.3f\n", row.c_str(), counts[k], value(timings[k], row));
            std::printf("run() in all\t%d\t%.3f\n", counts[k], timings[k].total);
        }
        std::printf("lists\t%s\t%s\n", QCryptographicHash::hash(first, QCryptographicHash::Sha256).toHex().constData(),
                    same ? "same" : "DIFFERENT");
        return same ? 0 : 1;
    }

    std::printf("run() on %s: %d contours, %d faults, %s\n\n", qPrintable(dir), contours.getCount(),
                faults.getCount(), plain ? "no refinement" : "every refinement");
    std::printf("%-26s", "stage [ms]");
    for (int threads : counts)
        std::printf(" %9d thr", threads);
    std::printf("   speedup\n");
    auto row = [&](const std::string& name, auto of) {
        std::printf("%-26s", name.c_str());
        for (const Timing& t : timings)
            std::printf(" %13.1f", of(t));
        std::printf(" %8.2fx\n", of(timings.front()) / std::max(of(timings.back()), 1e-9));
    };
    for (const std::string& stage : timings.front().rows)
        if (stage != "plunge of")
            row(stage, [&](const Timing& t) { return value(t, stage); });
    row("run() in all", [](const Timing& t) { return t.total; });
    if (timings.front().ms.count("plunge of"))
        row("plunge of", [&](const Timing& t) { return value(t, "plunge of"); });
    std::printf("\nsix lists at every thread count: %s\n", same ? "the same" : "DIFFERENT");
    return same ? 0 : 1;
}
