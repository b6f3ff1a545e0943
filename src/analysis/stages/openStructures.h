#pragma once

#include "analysis/QwtDotsCommand.h"

#include <QVector>

class VqGrid;
class VqMicroStructure;
class VqPlineList;

namespace vq::detail {

class RunProgress;

// The bend search's parameters, the analyser's members of the same names.
struct OpenSearch
{
    double offsetDistance = 0;
    double offsetTolerance = 0;
    double contourCloseDistance = 0;
    double bendAngle = 0;
    double ellipseSize = 0;
    bool spareFlag = false;

    static OpenSearch of(const VqMicroStructure& analyser);
};

// How the bend pieces become outlines, the analyser's members of the same names.
struct OutlineRule
{
    bool smoothOutlines = false;
    double bufferDistance = 0;
    double overlapRatio = 0;

    static OutlineRule of(const VqMicroStructure& analyser);
};

// The stage names a bend search reports under: its search tasks, then the
// merging and outlining of its bend pieces (done counting the merges).
struct OpenStages
{
    const char* search = "open contours";
    const char* outlines = "outlines";
};

// The search tasks of `contours` (balancedOpenContourCommands below).
QVector<QwtDotsCommand> balancedOpenContourCommands(VqPlineList& contours, const OpenSearch& search,
                                                    int threadCount);

// The open-contour search in balanced ranges of `threadCount` threads, the
// bend pieces collected in range order: the same pieces, in the same order,
// whatever the thread count. Reports the search tasks to `progress` as
// `stage` (see runOpenContourTasks).
void collectOpenStructures(VqPlineList& contours, const OpenSearch& search, int threadCount,
                           VqPlineList& collected, RunProgress* progress = nullptr,
                           const char* stage = OpenStages().search);

// The open-contour stage: searches `contours` for sharp bends on the pool
// and, with a `grid` that holds values, classifies, merges and outlines the
// bend pieces, appending the outlines to `positive` and `negative`. Reports
// the search tasks and then the outlining to `progress` under `stages`;
// after a cancel it stops within a report interval of work and appends
// nothing.
void searchOpenStructures(VqPlineList& contours, const OpenSearch& search, const OutlineRule& rule,
                          const VqGrid* grid, RunProgress& progress, VqPlineList& positive, VqPlineList& negative,
                          const OpenStages& stages = OpenStages());

} // namespace vq::detail

// The plain partition of `threadCount` threads (at least one): contiguous
// index ranges of analyser.contourList, n / threadCount contours each, the
// last task also taking the remainder; every other field from the analyser.
// The tests compare the balanced partition's results with it.
QVector<QwtDotsCommand> openContourCommands(VqMicroStructure& analyser, int threadCount);

// The search tasks the stage runs: about four contiguous index ranges per
// thread of `threadCount` (at least one range per contour at most), cut so
// that each holds about the same number of contour nodes; together they
// cover every contour once, in index order. No contour, no task.
QVector<QwtDotsCommand> balancedOpenContourCommands(VqMicroStructure& analyser, int threadCount);

// Runs `task` once per command on Qt's global thread pool (forEachOnPool),
// waits for all of them and appends the polylines each returns to
// `collected`, in command order. An exception raised in a task is rethrown
// here, on the caller's thread, as the original exception, once every task
// has finished. With `progress`, the tasks are reported as `stage`, done
// counting the finished ones, from the caller's thread at least every
// report interval; after a cancel no further task starts.
void runOpenContourTasks(const QVector<QwtDotsCommand>& commands,
                         VqPlineList* (*task)(QwtDotsCommand), VqPlineList& collected,
                         vq::detail::RunProgress* progress = nullptr,
                         const char* stage = vq::detail::OpenStages().search);

// The open-contour search in the balanced ranges of `threadCount` threads
// (see balancedOpenContourCommands), the bend pieces collected in range
// order: the same pieces, in the same order, whatever the thread count.
void collectOpenStructures(VqMicroStructure& analyser, int threadCount, VqPlineList& collected,
                           vq::detail::RunProgress* progress = nullptr);
