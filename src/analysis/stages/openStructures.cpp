#include "analysis/stages/openStructures.h"

#include "analysis/VqMicroStructure.h"
#include "analysis/stages/openContourWorker.h"
#include "analysis/stages/openOutlines.h"
#include "analysis/runProgress.h"
#include "kernel/geosSetup.h"
#include "parallel/threadPool.h"
#include "polyline/VqPlineList.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>

namespace {

using namespace vq::detail;

// Ranges per pool thread: enough that the pool evens out ranges whose
// search takes longer than their node count says.
constexpr int kRangesPerThread = 4;

// What one task hands back: its bend pieces, or the exception that stopped
// it, kept in the task's slot so that the pieces of the tasks before a
// failed one are collected and the others deleted.
struct TaskOutcome
{
    VqPlineList* pieces = nullptr;
    std::exception_ptr error;
};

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
                           VqPlineList& collected, RunProgress* progress, const char* stage)
{
    const QVector<QwtDotsCommand> commands = balancedOpenContourCommands(contours, search, threadCount);
    prepareGeos();
    runOpenContourTasks(commands, searchOpenContours, collected, progress, stage);
}

void searchOpenStructures(VqPlineList& contours, const OpenSearch& search, const OutlineRule& rule,
                          const VqGrid* grid, RunProgress& progress, VqPlineList& positive, VqPlineList& negative,
                          const OpenStages& stages)
{
    VqPlineList collected;
    collectOpenStructures(contours, search, poolThreadCount(), collected, &progress, stages.search);
    if (!grid || progress.cancelled())
        return;
    if (progress.report(stages.outlines, 0, collected.getCount())
        && outlineOpenStructures(collected, *grid, rule.smoothOutlines, rule.bufferDistance, rule.overlapRatio,
                                 positive, negative, &progress))
        progress.report(stages.outlines, collected.getCount(), collected.getCount());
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
                         vq::detail::RunProgress* progress, const char* stage)
{
    QVector<TaskOutcome> outcomes(commands.size());
    const int total = commands.size();
    const auto search = [&](int i) {
        TaskOutcome& outcome = outcomes[i];
        QwtDotsCommand command = commands[i];
        if (progress)
            command.goOn = &progress->poolWatch();
        try {
            outcome.pieces = task(command);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        if (progress)
            progress->goOn(1);
    };
    if (!progress) {
        forEachOnPool(total, search);
    } else if (progress->report(stage, 0, total)) {
        forEachOnPool(total, search, progress->poolWatch());
        progress->report(stage, total, total);
    }

    // Task order decides the order of the collected structures. Pieces of the
    // tasks after a failed one are dropped with it.
    std::exception_ptr error;
    for (const TaskOutcome& outcome : qAsConst(outcomes)) {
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
                                      collected, progress, vq::detail::OpenStages().search);
}
