#pragma once

#include "CommandLine.h"
#include "batch/BatchRecords.h"
#include "batch/Manifest.h"

#include <QString>

// Runs one job: skipped when its folder holds complete results of the same
// hash (unless `force`), otherwise `vqmicro run` as a child process into a
// staging folder that replaces DIR/<name>/ in one rename when the run
// succeeded. `threads` is the share of the machine's threads it may use.
JobRecord runJob(const BatchJob& job, const QString& out, bool force, int threads);

// The batch command: every form of vqmicro batch. Returns the exit status.
int batchCommand(const BatchOptions& options);
