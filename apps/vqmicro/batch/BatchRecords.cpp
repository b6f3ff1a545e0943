/*
 * Turns the outcomes of batch jobs into JSON, reads such records back and writes them as a CSV
 * table. recordJson and readRecords use the same five keys and the same status words, so a record
 * survives the round trip. writeBatchCsv adds what a record does not hold: for a job that did not
 * fail it opens the job's summary.csv and counts the rows of each result list. The list columns
 * follow the order of resultLists, in the header and in the counts alike.
 */
#include "batch/BatchRecords.h"

#include "mapio/InputError.h"
#include "mapio/measure/ResultList.h"
#include "mapio/write/SummaryCsv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTextStream>

#include <numeric>

namespace {

// Structures per result list, from the job's summary.csv.
QVector<int> structureCounts(const QString& folder)
{
    // One counter per entry of resultLists, in its order. A summary.csv that cannot be opened
    // gives six zeros, not an error.
    QVector<int> counts(6, 0);
    QFile file(QDir(folder).filePath(QStringLiteral("summary.csv")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return counts;
    // Skips the header row; in the rows after it, the text before the first comma names the list.
    file.readLine();
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        const QByteArray list = line.left(line.indexOf(','));
        for (int i = 0; i < 6; ++i)
            if (list == resultLists[i].name())
                ++counts[i];
    }
    return counts;
}

} // namespace

const char* statusText(JobRecord::Status status)
{
    switch (status) {
    case JobRecord::Done:
        return "done";
    case JobRecord::Unchanged:
        return "unchanged";
    case JobRecord::Failed:
        // Failed leaves the switch for the return below, which also keeps a return for a value
        // outside the enum.
        break;
    }
    return "failed";
}

QJsonObject recordJson(const JobRecord& r)
{
    return {{QStringLiteral("name"), r.name},
            {QStringLiteral("status"), QLatin1String(statusText(r.status))},
            {QStringLiteral("exit_code"), r.exitCode},
            {QStringLiteral("seconds"), r.seconds},
            {QStringLiteral("error"), r.error}};
}

QVector<JobRecord> readRecords(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw InputError(QStringLiteral("option --collect: %1: %2").arg(path, file.errorString()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw InputError(QStringLiteral("option --collect: %1: not a JSON list of job records").arg(path));
    QVector<JobRecord> records;
    // An entry that is not an object reads as an empty one, giving a failed record without a name.
    for (const QJsonValue& v : document.array()) {
        const QJsonObject o = v.toObject();
        JobRecord r;
        r.name = o.value(QStringLiteral("name")).toString();
        const QString status = o.value(QStringLiteral("status")).toString();
        // An unknown or missing status counts as failed, so it is never taken for a finished job.
        r.status = status == QLatin1String("done")        ? JobRecord::Done
                   : status == QLatin1String("unchanged") ? JobRecord::Unchanged
                                                          : JobRecord::Failed;
        // A missing exit code becomes -1, the value a record has when no exit code was obtained.
        r.exitCode = o.value(QStringLiteral("exit_code")).toInt(-1);
        r.seconds = o.value(QStringLiteral("seconds")).toDouble();
        r.error = o.value(QStringLiteral("error")).toString();
        records.append(r);
    }
    return records;
}

void writeBatchCsv(const QString& path, const QVector<JobRecord>& records, const QString& out)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, file.errorString()));
    QTextStream csv(&file);
    csv << "name,status,structures";
    for (const ResultList& list : resultLists)
        csv << ',' << list.name();
    csv << ",seconds,exit_code,error\n";
    for (const JobRecord& r : records) {
        csv << csvCell(r.name) << ',' << statusText(r.status) << ',';
        // Six commas leave the total and the six list columns empty; the comma before the seconds
        // closes the last of them.
        if (r.status == JobRecord::Failed) {
            csv << ",,,,,,";
        } else {
            const QVector<int> counts = structureCounts(QDir(out).filePath(r.name));
            csv << std::accumulate(counts.begin(), counts.end(), 0);
            for (int n : counts)
                csv << ',' << n;
        }
        // An unchanged job gets no seconds, and a negative exit code stays blank: a job done in
        // 3.5 s with exit code 0 ends in "3.50,0," and its error cell.
        csv << ',' << (r.status == JobRecord::Unchanged ? QString() : QString::number(r.seconds, 'f', 2)) << ','
            << (r.exitCode < 0 ? QString() : QString::number(r.exitCode)) << ',' << csvCell(r.error) << '\n';
    }
    // The stream's buffer goes to the file and the file's to the system while an error can still
    // be thrown; left to the destructors, a full disk would go unreported.
    csv.flush();
    if (csv.status() != QTextStream::Ok || !file.flush())
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, file.errorString()));
}
