#pragma once

// What became of each job: the records, as JSON for --job and --collect,
// and batch.csv.

#include <QJsonObject>
#include <QString>
#include <QVector>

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

// "done", "unchanged" or "failed".
const char* statusText(JobRecord::Status status);

// A record as JSON: name, status, exit_code, seconds, error.
QJsonObject recordJson(const JobRecord& record);

// The records of a JSON list, as --collect reads them. Throws InputError.
QVector<JobRecord> readRecords(const QString& path);

// batch.csv: one row per record, with the structures per result list from
// the job's folder DIR/<name>/summary.csv. Throws OutputError.
void writeBatchCsv(const QString& path, const QVector<JobRecord>& records, const QString& out);
