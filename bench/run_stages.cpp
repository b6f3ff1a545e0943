// Times each stage of run() on a map at several thread counts and checks
// that every count gives the same six lists.
//
//   run_stages DIR [THREADS...]
//
// DIR holds surface.zgk, contours.txt and faults.txt, as `vqmicro sample`
// writes them; THREADS defaults to 1 and every core. A stage's time runs from
// its first progress report to the next stage's.

#include "analysis/VqMicroStructure.h"
#include "analysis/VqRunOptions.h"
#include "polyline/VqPlineList.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct Timing
{
    std::vector<std::string> stages; // in the order they ran
    std::map<std::string, double> ms;
    std::map<std::string, double> start;
    double searchEnd = 0; // when the last open-contour search task was reported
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

Timing timeRun(const QString& dir, int threads, const VqPlineList& contours, const VqPlineList& faults,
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
    QElapsedTimer clock;
    std::string current;
    double since = 0;
    VqRunOptions options;
    options.progress = [&](const char* stage, int done, int total) {
        const double now = clock.nsecsElapsed() / 1e6;
        if (std::string(stage) == "open contours" && done == total)
            t.searchEnd = now;
        if (current != stage) {
            if (!current.empty())
                t.ms[current] += now - since;
            current = stage;
            since = now;
            if (!t.start.count(current)) {
                t.stages.push_back(current);
                t.start[current] = now;
            }
        }
        return true;
    };
    clock.start();
    analyser.run(options);
    t.total = clock.nsecsElapsed() / 1e6;
    t.ms[current] += t.total - since;
    // The open-contour stage is the parallel search, then the merging and
    // outlining of its pieces, which reports nothing: shown apart.
    if (t.ms.count("open contours")) {
        const double stageStart = t.start.at("open contours");
        const double outlines = stageStart + t.ms["open contours"] - t.searchEnd;
        t.ms["open contours"] -= outlines;
        const auto at = std::find(t.stages.begin(), t.stages.end(), "open contours");
        t.stages.insert(at + 1, "  merge, outline");
        t.ms["  merge, outline"] = outlines;
    }
    results = resultsOf(analyser);
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_stages DIR [THREADS...]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::max(1, std::atoi(argv[i])));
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
        timings.push_back(timeRun(dir, threads, contours, faults, results));
        if (first.isEmpty())
            first = results;
        same = same && results == first;
    }

    std::printf("run() on %s: %d contours, %d faults\n\n", qPrintable(dir), contours.getCount(), faults.getCount());
    std::printf("%-18s", "stage [ms]");
    for (int threads : counts)
        std::printf(" %9d thr", threads);
    std::printf("   speedup\n");
    auto row = [&](const std::string& name, auto value) {
        std::printf("%-18s", name.c_str());
        for (const Timing& t : timings)
            std::printf(" %13.1f", value(t));
        std::printf(" %8.2fx\n", value(timings.front()) / std::max(value(timings.back()), 1e-9));
    };
    for (const std::string& stage : timings.front().stages)
        row(stage, [&](const Timing& t) { return t.ms.count(stage) ? t.ms.at(stage) : 0.0; });
    row("run() in all", [](const Timing& t) { return t.total; });
    std::printf("\nsix lists at every thread count: %s\n", same ? "the same" : "DIFFERENT");
    return same ? 0 : 1;
}
