#pragma once

#include "analysis/QwtDotsCommand.h"

#include <QVector>

class RunProgress;
class VqMicroStructure;
class VqPlineList;

// Body of the open-contour stage of run(): searches the contours still in
// analyser.contourList for sharp bends in parallel and, when the grid holds
// values, classifies, merges and outlines the bend pieces into
// openPositiveList and openNegativeList (which the caller has cleared).
// Reports each finished search task to `progress`; after a cancel it
// outlines nothing.
void searchOpenStructures(VqMicroStructure& analyser, bool gridHasValues, RunProgress& progress);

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

// Runs `task` once per command on Qt's global thread pool, waits for all of
// them and appends the polylines each returns to `collected`, in command
// order. An exception raised in a task is rethrown here, on the caller's
// thread, as the original exception, once every task has finished. With
// `progress`, each finished task is reported as "open contours".
void runOpenContourTasks(const QVector<QwtDotsCommand>& commands,
                         VqPlineList* (*task)(QwtDotsCommand), VqPlineList& collected,
                         RunProgress* progress = nullptr);

// The open-contour search in the balanced ranges of `threadCount` threads
// (see balancedOpenContourCommands), the bend pieces collected in range
// order: the same pieces, in the same order, whatever the thread count.
void collectOpenStructures(VqMicroStructure& analyser, int threadCount, VqPlineList& collected,
                           RunProgress* progress = nullptr);
