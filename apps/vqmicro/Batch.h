#pragma once

#include "CommandLine.h"

#include <QString>
#include <QStringList>
#include <QVector>

// One row of a batch manifest: a run of vqmicro on one map.
struct BatchJob
{
    QString name;          // the folder of its results in the batch's directory
    QStringList arguments; // vqmicro run's arguments but --out, paths absolute
    QString hash;          // SHA-256 of the tool version, the parameters and the inputs' contents
};

// The jobs of a manifest in its order. A CSV manifest has a header row of
// column names; a JSON manifest is a list of objects (or {"jobs": [...]}).
// Throws InputError naming the manifest, the row and the problem.
QVector<BatchJob> readManifest(const QString& path);

// What became of one job.
struct JobRecord
{
    enum Status { Done, Unchanged, Failed };
    QString name;
    Status status = Failed;
    int exitCode = -1;
    double seconds = 0.0;
    QString error;
};

// Runs one job: skipped when its folder holds complete results of the same
// hash (unless `force`), otherwise `vqmicro run` as a child process into a
// staging folder that replaces DIR/<name>/ in one rename when the run
// succeeded. `threads` is the share of the machine's threads it may use.
JobRecord runJob(const BatchJob& job, const QString& out, bool force, int threads);

// The batch command: every form of vqmicro batch. Returns the exit status.
int batchCommand(const BatchOptions& options);
