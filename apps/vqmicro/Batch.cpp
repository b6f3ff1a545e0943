#include "Batch.h"

#include "Console.h"
#include "OutputStage.h"

#include "mapio/InputError.h"
#include "mapio/measure/ResultList.h"
#include "mapio/write/MergedStructures.h"
#include "mapio/write/SummaryCsv.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <numeric>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString hashFile = QStringLiteral("job.sha256");
const char* const pathColumns[] = {"grid", "contours", "faults"};

// A manifest row: its cells by column, in the manifest's column order.
struct ManifestRow
{
    int line = 0;
    QVector<QPair<QString, QString>> cells;
};

// RFC 4180 records: quoted cells may hold commas, quotes ("") and line
// breaks; unquoted cells are trimmed. Blank lines and lines starting with #
// are skipped.
QVector<QPair<int, QStringList>> csvRecords(const QString& text)
{
    QVector<QPair<int, QStringList>> records;
    QStringList cells;
    QString cell;
    bool quoted = false, wasQuoted = false, anything = false;
    int line = 1, recordLine = 1;
    auto endCell = [&] {
        cells << (wasQuoted ? cell : cell.trimmed());
        cell.clear();
        wasQuoted = false;
    };
    auto endRecord = [&] {
        endCell();
        if (anything && !(cells.size() == 1 && cells[0].isEmpty()) && !cells[0].startsWith(QLatin1Char('#')))
            records.append({recordLine, cells});
        cells.clear();
        anything = false;
        recordLine = line;
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                cell += text[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else {
                if (c == QLatin1Char('\n'))
                    ++line;
                cell += c;
            }
            continue;
        }
        if (c == QLatin1Char('"') && cell.trimmed().isEmpty()) {
            quoted = wasQuoted = anything = true;
            cell.clear();
        } else if (c == QLatin1Char(',')) {
            endCell();
            anything = true;
        } else if (c == QLatin1Char('\n')) {
            ++line;
            endRecord();
        } else if (c != QLatin1Char('\r')) {
            cell += c;
            anything = true;
        }
    }
    endRecord();
    return records;
}

QVector<ManifestRow> csvRows(const QString& path, const QString& text)
{
    const auto records = csvRecords(text);
    if (records.isEmpty())
        throw InputError(QStringLiteral("%1: the manifest is empty").arg(path));
    const QStringList header = records[0].second;
    QVector<ManifestRow> rows;
    for (int r = 1; r < records.size(); ++r) {
        const auto& [line, cells] = records[r];
        if (cells.size() != header.size())
            throw InputError(QStringLiteral("%1: line %2 has %3 cells, the header %4")
                                 .arg(path).arg(line).arg(cells.size()).arg(header.size()));
        ManifestRow row{line, {}};
        for (int c = 0; c < cells.size(); ++c)
            row.cells.append({header[c].trimmed(), cells[c]});
        rows.append(row);
    }
    return rows;
}

QVector<ManifestRow> jsonRows(const QString& path, const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw InputError(QStringLiteral("%1: not JSON: %2 at offset %3").arg(path, error.errorString()).arg(error.offset));
    const QJsonArray jobs = document.isArray() ? document.array() : document.object().value(QStringLiteral("jobs")).toArray();
    if (jobs.isEmpty() && !(document.isArray() || document.object().contains(QStringLiteral("jobs"))))
        throw InputError(QStringLiteral("%1: a JSON manifest is a list of jobs, or an object with one").arg(path));
    QVector<ManifestRow> rows;
    for (int i = 0; i < jobs.size(); ++i) {
        if (!jobs[i].isObject())
            throw InputError(QStringLiteral("%1: job %2 is not an object").arg(path).arg(i + 1));
        const QJsonObject job = jobs[i].toObject();
        ManifestRow row{i + 1, {}};
        for (auto it = job.begin(); it != job.end(); ++it) {
            const QJsonValue v = it.value();
            QString text;
            if (v.isString())
                text = v.toString();
            else if (v.isBool())
                text = QLatin1String(v.toBool() ? "true" : "false");
            else if (v.isDouble())
                text = QString::number(v.toDouble(), 'g', 17);
            else if (!v.isNull())
                throw InputError(QStringLiteral("%1: job %2, %3: not a text, number or true/false")
                                     .arg(path).arg(i + 1).arg(it.key()));
            row.cells.append({it.key(), text});
        }
        rows.append(row);
    }
    return rows;
}

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArrayLiteral("unreadable");
    return hash.result().toHex();
}

// An input's content: the file itself, and for a shapefile the side files
// that hold its fields and spatial reference.
QByteArray inputHash(const QString& path)
{
    QByteArray text = fileHash(path);
    const QFileInfo info(path);
    if (info.suffix().compare(QLatin1String("shp"), Qt::CaseInsensitive) == 0)
        for (const char* side : {"shx", "dbf", "prj", "cpg"}) {
            const QString sidePath = info.dir().filePath(info.completeBaseName() + QLatin1Char('.') + QLatin1String(side));
            if (QFileInfo::exists(sidePath))
                text += QByteArray(" ") + side + ':' + fileHash(sidePath);
        }
    return text;
}

// A job's name is its folder: one plain path component.
void checkName(const QString& path, const ManifestRow& row, const QString& name, const QSet<QString>& seen)
{
    QString problem;
    if (name.isEmpty())
        problem = QStringLiteral("the job has no name");
    else if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.startsWith(QLatin1Char('.')))
        problem = QStringLiteral("the name \"%1\" is not a plain folder name (no slash, not starting with a dot)").arg(name);
    else if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        problem = QStringLiteral("the name \"%1\" holds a control character").arg(name);
    else if (name == QLatin1String("structures.gpkg") || name == QLatin1String("batch.csv"))
        problem = QStringLiteral("the name \"%1\" is one of the batch's own results").arg(name);
    else if (seen.contains(name))
        problem = QStringLiteral("the name \"%1\" is given twice").arg(name);
    if (!problem.isEmpty())
        throw InputError(QStringLiteral("%1: line %2: %3").arg(path).arg(row.line).arg(problem));
}

BatchJob jobOf(const QString& path, const ManifestRow& row, const QSet<QString>& seen)
{
    const QDir base = QFileInfo(path).absoluteDir();
    BatchJob job;
    QByteArrayList hashed; // one line per option, inputs by their content
    for (const auto& [column, value] : row.cells) {
        if (column == QLatin1String("name")) {
            job.name = value;
            continue;
        }
        if (!isRunOption(column) || column == QLatin1String("out"))
            throw InputError(QStringLiteral("%1: unknown column \"%2\" (the columns are name and the options of "
                                            "vqmicro run without the dashes, but out)").arg(path, column));
        if (value.isEmpty())
            continue;
        const bool isPath = std::any_of(std::begin(pathColumns), std::end(pathColumns),
                                        [&](const char* c) { return column == QLatin1String(c); });
        const QString text = isPath ? QDir::cleanPath(base.absoluteFilePath(value)) : value;
        job.arguments << QStringLiteral("--%1=%2").arg(column, text);
        hashed << (QStringLiteral("--%1=").arg(column)).toUtf8()
                      + (isPath ? QByteArray("sha256:") + inputHash(text) : text.toUtf8());
    }
    checkName(path, row, job.name, seen);
    // The same options in any column order are the same job, wherever its
    // inputs lie.
    std::sort(hashed.begin(), hashed.end());
    hashed.prepend("vqmicro " VQMICRO_VERSION);
    job.hash = QString::fromLatin1(QCryptographicHash::hash(hashed.join('\n'), QCryptographicHash::Sha256).toHex());
    return job;
}

// job.sha256: "job HASH", then "SHA256  FILE" for every result file.
bool isComplete(const QString& folder, const QString& hash)
{
    QFile file(QDir(folder).filePath(hashFile));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || lines[0] != "job " + hash.toLatin1())
        return false;
    int files = 0;
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const int gap = lines[i].indexOf("  ");
        if (gap < 0 || fileHash(QDir(folder).filePath(QString::fromUtf8(lines[i].mid(gap + 2)))) != lines[i].left(gap))
            return false;
        ++files;
    }
    return files > 0;
}

void writeHashFile(const QString& folder, const QString& hash)
{
    QByteArray text = "job " + hash.toLatin1() + '\n';
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
        text += fileHash(QDir(folder).filePath(name)) + "  " + name.toUtf8() + '\n';
    QFile file(QDir(folder).filePath(hashFile));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush())
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(file.fileName(), file.errorString()));
}

void removeEntry(const QString& path)
{
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Puts the complete folder `staged` at `folder` in one step: a rename when
// there is none yet, else an exchange of the two, which leaves the earlier
// results at `staged`. Readers see the old folder or the new one, whole.
void replaceFolder(const QString& staged, const QString& folder)
{
    const QByteArray from = QFile::encodeName(staged), to = QFile::encodeName(folder);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EEXIST
        || ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0)
        throw OutputError(QStringLiteral("%1: cannot replace: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
}

// The folder a job runs into, hidden in the batch's directory, with a lock
// file beside it that the job holds while it runs: a folder whose lock is
// free was left by a job that was killed. The lock is taken before the
// folder exists, so no sweep ever sees a live folder unlocked.
struct StagingFolder
{
    StagingFolder(const QString& out, const QString& name)
    {
        QByteArray pattern = QFile::encodeName(QDir(out).filePath(QStringLiteral(".batch-%1-XXXXXX.lock").arg(name)));
        lock = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
        if (lock < 0)
            return;
        lockPath = pattern;
        ::flock(lock, LOCK_EX);
        if (::mkdir(pattern.chopped(5).constData(), 0777) == 0)
            path = QFile::decodeName(pattern.chopped(5));
    }
    ~StagingFolder()
    {
        if (!path.isEmpty())
            removeEntry(path);
        if (lock >= 0) {
            ::unlink(lockPath.constData());
            ::close(lock);
        }
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    QString path; // empty when it could not be made
    QByteArray lockPath;
    int lock = -1;
};

// Removes the staging folders of jobs that were killed.
void removeAbandonedStaging(const QString& out)
{
    for (const QString& name : QDir(out).entryList({QStringLiteral(".batch-*.lock")}, QDir::Files | QDir::Hidden)) {
        const QByteArray lockPath = QFile::encodeName(QDir(out).filePath(name));
        const int lock = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC);
        if (lock < 0)
            continue;
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            removeEntry(QFile::decodeName(lockPath.chopped(5)));
            ::unlink(lockPath.constData());
        }
        ::close(lock);
    }
}

// A child run ends with the process that started it, so that a batch that
// is stopped, or a scheduler's worker that is lost, leaves no run behind.
class RunProcess : public QProcess
{
protected:
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }
};

// The child's own message: its last "vqmicro: ..." line, else its last line.
QString childMessage(const QByteArray& stderrBytes)
{
    const QStringList lines = QString::fromLocal8Bit(stderrBytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = lines.size() - 1; i >= 0; --i)
        if (lines[i].startsWith(QLatin1String("vqmicro: ")))
            return lines[i].mid(9).trimmed();
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

const char* statusText(JobRecord::Status status)
{
    switch (status) {
    case JobRecord::Done:
        return "done";
    case JobRecord::Unchanged:
        return "unchanged";
    case JobRecord::Failed:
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
    for (const QJsonValue& v : document.array()) {
        const QJsonObject o = v.toObject();
        JobRecord r;
        r.name = o.value(QStringLiteral("name")).toString();
        const QString status = o.value(QStringLiteral("status")).toString();
        r.status = status == QLatin1String("done")        ? JobRecord::Done
                   : status == QLatin1String("unchanged") ? JobRecord::Unchanged
                                                          : JobRecord::Failed;
        r.exitCode = o.value(QStringLiteral("exit_code")).toInt(-1);
        r.seconds = o.value(QStringLiteral("seconds")).toDouble();
        r.error = o.value(QStringLiteral("error")).toString();
        records.append(r);
    }
    return records;
}

// Structures per result list, from the job's summary.csv.
QVector<int> structureCounts(const QString& folder)
{
    QVector<int> counts(6, 0);
    QFile file(QDir(folder).filePath(QStringLiteral("summary.csv")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return counts;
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
        if (r.status == JobRecord::Failed) {
            csv << ",,,,,,";
        } else {
            const QVector<int> counts = structureCounts(QDir(out).filePath(r.name));
            csv << std::accumulate(counts.begin(), counts.end(), 0);
            for (int n : counts)
                csv << ',' << n;
        }
        csv << ',' << (r.status == JobRecord::Unchanged ? QString() : QString::number(r.seconds, 'f', 2)) << ','
            << (r.exitCode < 0 ? QString() : QString::number(r.exitCode)) << ',' << csvCell(r.error) << '\n';
    }
    csv.flush();
    if (csv.status() != QTextStream::Ok || !file.flush())
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, file.errorString()));
}

// structures.gpkg and batch.csv of the batch, from the jobs' folders, staged
// and renamed into place like a run's results. Returns the exit status.
int collect(const QVector<BatchJob>& jobs, QVector<JobRecord> records, const QString& out)
{
    QHash<QString, JobRecord> byName;
    for (const JobRecord& r : records)
        byName.insert(r.name, r);
    records.clear();
    QVector<JobStructures> structures;
    int failed = 0, done = 0;
    for (const BatchJob& job : jobs) {
        JobRecord r = byName.value(job.name);
        if (r.name.isEmpty()) {
            r.name = job.name;
            r.error = QStringLiteral("no record of the job");
        }
        if (r.status == JobRecord::Failed)
            ++failed;
        else {
            done += r.status == JobRecord::Done;
            structures.append({job.name, QDir(out).filePath(job.name + QStringLiteral("/structures.gpkg"))});
        }
        records.append(r);
    }
    removeAbandonedStaging(out);
    const QStringList files = {QStringLiteral("structures.gpkg"), QStringLiteral("batch.csv")};
    OutputStage stage(out, files);
    writeMergedStructures(stage.stagedPath(files[0]), structures);
    writeBatchCsv(stage.stagedPath(files[1]), records, out);
    stage.commit();
    console() << jobs.size() << " jobs: " << done << " done, " << (jobs.size() - done - failed) << " unchanged, "
              << failed << " failed; " << QDir::cleanPath(stage.finalPath(files[0])) << " and "
              << QDir::cleanPath(stage.finalPath(files[1])) << Qt::endl;
    return failed == 0 ? 0 : 1;
}

int threadCount()
{
    return std::max(1, QThread::idealThreadCount());
}

} // namespace

QVector<BatchJob> readManifest(const QString& path)
{
    checkReadable(path, "manifest");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw InputError(QStringLiteral("%1: cannot read the manifest file: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    const bool json = QFileInfo(path).suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) == 0;
    // Spreadsheets write UTF-8 CSV with a byte-order mark.
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QVector<ManifestRow> rows = json ? jsonRows(path, bytes) : csvRows(path, text);
    if (!json && !rows.isEmpty()) {
        const auto& columns = rows[0].cells;
        for (const char* needed : {"name", "grid"})
            if (std::none_of(columns.begin(), columns.end(), [&](const auto& c) { return c.first == QLatin1String(needed); }))
                throw InputError(QStringLiteral("%1: no column %2").arg(path, needed));
    }
    QVector<BatchJob> jobs;
    QSet<QString> names;
    for (const ManifestRow& row : rows) {
        jobs.append(jobOf(path, row, names));
        names.insert(jobs.last().name);
    }
    if (jobs.isEmpty())
        throw InputError(QStringLiteral("%1: the manifest holds no job").arg(path));
    return jobs;
}

JobRecord runJob(const BatchJob& job, const QString& out, bool force, int threads)
{
    JobRecord record;
    record.name = job.name;
    const QString folder = QDir(out).filePath(job.name);
    if (!force && isComplete(folder, job.hash)) {
        record.status = JobRecord::Unchanged;
        return record;
    }
    QElapsedTimer timer;
    timer.start();
    StagingFolder staging(out, job.name);
    if (staging.path.isEmpty()) {
        record.error = QStringLiteral("%1: cannot make a staging folder: %2").arg(out, QString::fromLocal8Bit(std::strerror(errno)));
        return record;
    }
    const QString& staged = staging.path;

    RunProcess run;
    QStringList arguments = QStringList{QStringLiteral("run")} + job.arguments;
    // The job's share of the machine, unless its row sets its own.
    const bool ownThreads = std::any_of(job.arguments.begin(), job.arguments.end(),
                                        [](const QString& a) { return a.startsWith(QLatin1String("--threads=")); });
    if (!ownThreads)
        arguments << QStringLiteral("--threads=%1").arg(threads);
    arguments << QStringLiteral("--out=%1").arg(staged);
    run.setStandardOutputFile(QProcess::nullDevice());
    run.start(QCoreApplication::applicationFilePath(), arguments);
    run.waitForFinished(-1);
    record.seconds = timer.elapsed() / 1000.0;
    const QString message = childMessage(run.readAllStandardError());
    if (run.error() == QProcess::FailedToStart) {
        record.error = QStringLiteral("cannot start vqmicro run: %1").arg(run.errorString());
    } else if (run.exitStatus() == QProcess::CrashExit) {
        record.error = QStringLiteral("the run crashed") + (message.isEmpty() ? QString() : QStringLiteral(": ") + message);
    } else {
        record.exitCode = run.exitCode();
        if (record.exitCode != 0)
            record.error = message.isEmpty() ? QStringLiteral("the run failed") : message;
    }
    try {
        if (record.error.isEmpty()) {
            writeHashFile(staged, job.hash);
            replaceFolder(staged, folder);
            record.status = JobRecord::Done;
        }
    } catch (const OutputError& e) {
        record.error = e.message();
    }
    return record;
}

int batchCommand(const BatchOptions& options)
{
    const QVector<BatchJob> jobs = readManifest(options.manifest);
    if (options.plan) {
        QJsonArray list;
        for (const BatchJob& job : jobs)
            list.append(QJsonObject{{QStringLiteral("name"), job.name},
                                    {QStringLiteral("arguments"), QJsonArray::fromStringList(job.arguments)},
                                    {QStringLiteral("hash"), job.hash},
                                    {QStringLiteral("complete"), isComplete(QDir(options.out).filePath(job.name), job.hash)}});
        const QJsonObject plan{{QStringLiteral("tool"), QStringLiteral("vqmicro " VQMICRO_VERSION)},
                               {QStringLiteral("manifest"), QFileInfo(options.manifest).absoluteFilePath()},
                               {QStringLiteral("jobs"), list}};
        console() << QJsonDocument(plan).toJson(QJsonDocument::Indented) << Qt::flush;
        return 0;
    }
    if (!options.collect.isEmpty())
        return collect(jobs, readRecords(options.collect), options.out);

    if (!options.job.isEmpty()) {
        // Run for a scheduler: ends with the worker that started it.
        const pid_t parent = ::getppid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            return 1;
        const auto job = std::find_if(jobs.begin(), jobs.end(), [&](const BatchJob& j) { return j.name == options.job; });
        if (job == jobs.end())
            throw InputError(QStringLiteral("option --job: no job \"%1\" in %2").arg(options.job, options.manifest));
        makeOutputDirectory(options.out);
        const JobRecord record = runJob(*job, options.out, options.force, threadCount());
        console() << QJsonDocument(recordJson(record)).toJson(QJsonDocument::Compact) << Qt::endl;
        return record.status == JobRecord::Failed ? 1 : 0;
    }

    makeOutputDirectory(options.out);

    // N jobs at once, each with its share of the machine's threads.
    const int parallel = options.jobs > 0 ? options.jobs : std::min(threadCount(), int(jobs.size()));
    const int threads = std::max(1, threadCount() / parallel);
    QVector<JobRecord> records(jobs.size());
    std::atomic<int> next{0};
    int finished = 0;
    std::mutex printing;
    auto work = [&] {
        for (int i = next++; i < jobs.size(); i = next++) {
            records[i] = runJob(jobs[i], options.out, options.force, threads);
            const JobRecord& r = records[i];
            const std::lock_guard<std::mutex> lock(printing);
            console() << '[' << ++finished << '/' << jobs.size() << "] " << r.name << ": " << statusText(r.status);
            if (r.status == JobRecord::Failed)
                console() << ": " << r.error;
            if (r.status != JobRecord::Unchanged)
                console() << " (" << QString::number(r.seconds, 'f', 1) << " s)";
            console() << Qt::endl;
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < parallel; ++i)
        workers.emplace_back(work);
    for (std::thread& t : workers)
        t.join();
    return collect(jobs, records, options.out);
}
