/*
 * Runs the jobs of a manifest, several at once, and merges what they leave behind. batchCommand
 * picks one of four forms: print the plan, merge from a file of records, run one named job, or run
 * all jobs on worker threads and then merge. A worker takes a job, runJob runs the child and fills
 * a record, and collect reads the records and job folders once the workers have been joined. A
 * failed job does not stop the others; it turns the exit status to 1 at the end.
 */
#include "Batch.h"

#include "Console.h"
#include "OutputStage.h"
#include "batch/ChildRun.h"
#include "batch/JobHash.h"

#include "mapio/InputError.h"
#include "mapio/write/MergedStructures.h"
#include "mapio/write/StagedFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// structures.gpkg and batch.csv of the batch, from the jobs' folders, staged
// and renamed into place like a run's results. Returns the exit status.
int collect(const QVector<BatchJob>& jobs, QVector<JobRecord> records, const QString& out)
{
    // Records are matched by name and come out again in the manifest's order. Of two records with
    // one name the later counts, and one that names no job of the manifest is dropped.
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
            // An unchanged job is merged as well, since its folder still holds its results; only
            // failed jobs are left out of the merged file.
            done += r.status == JobRecord::Done;
            structures.append({job.name, QDir(out).filePath(job.name + QStringLiteral("/structures.gpkg"))});
        }
        records.append(r);
    }
    removeAbandonedStaging(out);
    const QStringList files = {QStringLiteral("structures.gpkg"), QStringLiteral("batch.csv")};
    OutputStage stage(out, files);
    const QStringList layerSets = writeMergedStructures(stage.stagedPath(files[0]), structures);
    writeBatchCsv(stage.stagedPath(files[1]), records, out);
    // Comes after both writers, so that an exception from either one skips it.
    stage.commit();
    if (!layerSets.isEmpty())
        console() << "note: the jobs are in " << layerSets.size() << " spatial references; "
                  << QDir::cleanPath(stage.finalPath(files[0])) << " keeps each in its own layer set:\n  "
                  << layerSets.join(QStringLiteral("\n  ")) << Qt::endl;
    // Unchanged is what remains: 10 jobs with 6 done and 1 failed leave 3.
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
    try {
        const StagedFolder staging(out, job.name);
        runChild(job, threads, staging.path(), timer, record);
        if (record.error.isEmpty()) {
            // The hash is written after the child has succeeded and before the rename, so that the
            // folder appears under its final name with the hash already inside.
            writeHashFile(staging.path(), job.hash);
            staging.replace(folder);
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
        // The death signal covers only a parent that dies after prctl. One that died between the
        // two calls has left this process to another parent, so getppid no longer returns the
        // first id and the job ends here.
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
    // On 16 cores, 5 jobs without --jobs run together with 3 threads each; with --jobs 32 the
    // division gives 0 and is raised to 1.
    const int threads = std::max(1, threadCount() / parallel);
    // Sized up front, so that each worker assigns its own element and nothing resizes the vector
    // while threads write into it.
    QVector<JobRecord> records(jobs.size());
    std::atomic<int> next{0};
    int finished = 0;
    std::mutex printing;
    auto work = [&] {
        // The atomic counter hands out each index once. With 3 jobs and 2 workers, indices 0 to 2
        // are run, and 3 and 4 end the two loops.
        for (int i = next++; i < jobs.size(); i = next++) {
            records[i] = runJob(jobs[i], options.out, options.force, threads);
            const JobRecord& r = records[i];
            // Taken only after runJob has returned: it guards `finished` and keeps the pieces of
            // one job's line together, while the jobs themselves run side by side.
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
