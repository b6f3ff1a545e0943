#include "analysis/openStructures.h"

#include "analysis/VqMicroStructure.h"
#include "analysis/openContourWorker.h"
#include "analysis/openOutlines.h"
#include "analysis/runProgress.h"
#include "analysis/threadHandOff.h"
#include "polyline/VqPlineList.h"

#include <geos_c.h>

#include <QFuture>
#include <QList>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <memory>

namespace {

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

} // namespace

QVector<QwtDotsCommand> openContourCommands(VqMicroStructure& analyser, int threadCount)
{
    const int tasks = std::max(threadCount, 1);
    const int n = analyser.contourList.getCount();
    const int per = n / tasks;
    QVector<QwtDotsCommand> commands;
    commands.reserve(tasks);
    for (int i = 0; i < tasks; ++i) {
        QwtDotsCommand command;
        command.contourList = &analyser.contourList;
        command.startIndex = i * per;
        command.endIndex = i == tasks - 1 ? n - 1 : command.startIndex + per - 1;
        command.offsetDistance = analyser.offsetDistance;
        command.offsetTolerance = analyser.offsetTolerance;
        command.contourCloseDistance = analyser.contourCloseDistance;
        command.bendAngle = analyser.bendAngle;
        command.ellipseSize = analyser.ellipseSize;
        command.spareFlag = analyser.spareFlag;
        commands.append(command);
    }
    return commands;
}

void runOpenContourTasks(const QVector<QwtDotsCommand>& commands,
                         VqPlineList* (*task)(QwtDotsCommand), VqPlineList& collected,
                         RunProgress* progress)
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
                           RunProgress* progress)
{
    const QVector<QwtDotsCommand> commands = openContourCommands(analyser, threadCount);
    initGEOS(nullptr, nullptr);
    runOpenContourTasks(commands, searchOpenContours, collected, progress);
}

void searchOpenStructures(VqMicroStructure& analyser, bool gridHasValues, RunProgress& progress)
{
    VqPlineList collected;
    collectOpenStructures(analyser, QThread::idealThreadCount(), collected, &progress);
    if (progress.cancelled())
        return;
    if (gridHasValues && analyser.grid)
        outlineOpenStructures(collected, *analyser.grid, analyser.smoothOutlines,
                              analyser.bufferDistance, analyser.overlapRatio,
                              analyser.openPositiveList, analyser.openNegativeList);
}
