#pragma once

// vqmicro batch's manifest: a CSV or JSON list of jobs, read into the runs
// they stand for.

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
