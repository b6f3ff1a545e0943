#include "analysis/stages/openStructures.h"

#include "analysis/VqMicroStructure.h"
#include "analysis/stages/openContourWorker.h"
#include "analysis/stages/openOutlines.h"
#include "analysis/runProgress.h"
#include "parallel/threadHandOff.h"
#include "kernel/geosSetup.h"
#include "parallel/threadPool.h"
#include "polyline/VqPlineList.h"

#include <QFuture>
#include <QList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>

namespace {

using namespace vq::detail;
using vq::handOff;
using vq::takeOver;

// Ranges per pool thread: enough that the pool evens out ranges whose
// search takes longer than their node count says.
constexpr int kRangesPerThread = 4;

// What one task hands back: its bend pieces, or the exception that stopped
// it. The task writes it into the caller's slot rather than through its
// future: Qt's futures carry only QException subclasses faithfully, so the
// task catches everything itself and the caller rethrows it unchanged.
struct TaskOutcome
{
    VqPlineList* pieces = nullptr;
    std::exception_ptr error;
};

// The task takes the contours over from the caller (token: the commands)
// and hands its outcome and the contours it changed back (token: its slot).
void runTask(VqPlineList* (*task)(QwtDotsCommand), QwtDotsCommand command,
             const QwtDotsCommand* commands, TaskOutcome* outcome)
{
    takeOver(commands);
    try {
        outcome->pieces = task(command);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    handOff(outcome);
}

// The search of contours first … last with the bend search's parameters.
QwtDotsCommand commandFor(VqPlineList& contours, const OpenSearch& search, int first, int last)
{
    QwtDotsCommand command;
    command.contourList = &contours;
    command.startIndex = first;
    command.endIndex = last;
    command.offsetDistance = search.offsetDistance;
    command.offsetTolerance = search.offsetTolerance;
    command.contourCloseDistance = search.contourCloseDistance;
    command.bendAngle = search.bendAngle;
    command.ellipseSize = search.ellipseSize;
    command.spareFlag = search.spareFlag;
    return command;
}

} // namespace

namespace vq::detail {

OpenSearch OpenSearch::of(const VqMicroStructure& analyser)
{
    return {analyser.offsetDistance, analyser.offsetTolerance, analyser.contourCloseDistance,
            analyser.bendAngle,      analyser.ellipseSize,     analyser.spareFlag};
}

OutlineRule OutlineRule::of(const VqMicroStructure& analyser)
{
    return {analyser.smoothOutlines, analyser.bufferDistance, analyser.overlapRatio};
}

QVector<QwtDotsCommand> balancedOpenContourCommands(VqPlineList& contourList, const OpenSearch& search,
                                                    int threadCount)
{
    const QList<VqPline*>& contours = contourList.plines;
    const int n = contours.size();
    const int64_t ranges = std::min<int64_t>(int64_t(kRangesPerThread) * std::max(threadCount, 1), std::max(n, 1));
    // A contour's search costs about as much as its nodes; an empty slot counts one.
    auto weight = [](const VqPline* c) { return int64_t(c ? std::max(c->getCount(), 1) : 1); };
    int64_t total = 0;
    for (const VqPline* c : contours)
        total += weight(c);

    // Range k ends at the first contour whose running weight reaches
    // (k + 1) / ranges of the total, so that a heavy contour closes its
    // range early and the ranges after it catch up.
    QVector<QwtDotsCommand> commands;
    int64_t running = 0;
    for (int i = 0, first = 0; i < n; ++i) {
        running += weight(contours.at(i));
        if (running * ranges >= total * (commands.size() + 1) || i == n - 1) {
            commands.append(commandFor(contourList, search, first, i));
            first = i + 1;
        }
    }
    return commands;
}

void collectOpenStructures(VqPlineList& contours, const OpenSearch& search, int threadCount,
                           VqPlineList& collected, RunProgress* progress)
{
    const QVector<QwtDotsCommand> commands = balancedOpenContourCommands(contours, search, threadCount);
    prepareGeos();
    runOpenContourTasks(commands, searchOpenContours, collected, progress);
}

void searchOpenStructures(VqPlineList& contours, const OpenSearch& search, const OutlineRule& rule,
                          const VqGrid* grid, RunProgress& progress, VqPlineList& positive, VqPlineList& negative)
{
    VqPlineList collected;
    collectOpenStructures(contours, search, poolThreadCount(), collected, &progress);
    if (progress.cancelled())
        return;
    if (grid)
        outlineOpenStructures(collected, *grid, rule.smoothOutlines, rule.bufferDistance, rule.overlapRatio,
                              positive, negative);
}

} // namespace vq::detail

QVector<QwtDotsCommand> openContourCommands(VqMicroStructure& analyser, int threadCount)
{
    const vq::detail::OpenSearch search = vq::detail::OpenSearch::of(analyser);
    const int tasks = std::max(threadCount, 1);
    const int n = analyser.contourList.getCount();
    const int per = n / tasks;
    QVector<QwtDotsCommand> commands;
    commands.reserve(tasks);
    for (int i = 0; i < tasks; ++i) {
        const int first = i * per;
        commands.append(commandFor(analyser.contourList, search, first, i == tasks - 1 ? n - 1 : first + per - 1));
    }
    return commands;
}

QVector<QwtDotsCommand> balancedOpenContourCommands(VqMicroStructure& analyser, int threadCount)
{
    return vq::detail::balancedOpenContourCommands(analyser.contourList, vq::detail::OpenSearch::of(analyser),
                                                   threadCount);
}

void runOpenContourTasks(const QVector<QwtDotsCommand>& commands,
                         VqPlineList* (*task)(QwtDotsCommand), VqPlineList& collected,
                         vq::detail::RunProgress* progress)
{
    QVector<TaskOutcome> outcomes(commands.size());
    QList<QFuture<void>> futures;
    handOff(commands.constData());
    for (int i = 0; i < commands.size(); ++i)
        futures.append(QtConcurrent::run(QThreadPool::globalInstance(), runTask, task, commands[i],
                                         commands.constData(), &outcomes[i]));
    const int total = futures.count();
    if (progress)
        progress->report("open contours", 0, total);
    for (int i = 0; i < total; ++i) {
        futures[i].waitForFinished();
        if (progress)
            progress->report("open contours", i + 1, total);
    }

    // Task order decides the order of the collected structures. Pieces of the
    // tasks after a failed one are dropped with it.
    std::exception_ptr error;
    for (const TaskOutcome& outcome : qAsConst(outcomes)) {
        takeOver(&outcome);
        const std::unique_ptr<VqPlineList> pieces(outcome.pieces);
        if (!error)
            error = outcome.error;
        if (error || !pieces)
            continue;
        for (VqPline* p : qAsConst(pieces->plines))
            collected.addPline(p);
        pieces->plines.clear();
    }
    if (error)
        std::rethrow_exception(error);
}

void collectOpenStructures(VqMicroStructure& analyser, int threadCount, VqPlineList& collected,
                           vq::detail::RunProgress* progress)
{
    vq::detail::collectOpenStructures(analyser.contourList, vq::detail::OpenSearch::of(analyser), threadCount,
                                      collected, progress);
}
