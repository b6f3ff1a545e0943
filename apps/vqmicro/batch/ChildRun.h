#pragma once

// One `vqmicro run` child process of a batch.

#include "batch/BatchRecords.h"
#include "batch/Manifest.h"

#include <QElapsedTimer>
#include <QString>

// Runs `job` as a `vqmicro run` child process into `folder` and waits for
// it: with `threads` threads unless the job's row sets its own, its output
// dropped and its error output read for the reason of a failure. The child
// ends with the process that started it. Sets the record's seconds (since
// `started`, when the child ended), its exit code (left at -1 when the run
// did not start or crashed) and, when the run failed, its error.
void runChild(const BatchJob& job, int threads, const QString& folder, const QElapsedTimer& started, JobRecord& record);
