#include "batch/ChildRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>

namespace {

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

} // namespace

void runChild(const BatchJob& job, int threads, const QString& folder, const QElapsedTimer& started, JobRecord& record)
{
    RunProcess run;
    QStringList arguments = QStringList{QStringLiteral("run")} + job.arguments;
    // The job's share of the machine, unless its row sets its own.
    const bool ownThreads = std::any_of(job.arguments.begin(), job.arguments.end(),
                                        [](const QString& a) { return a.startsWith(QLatin1String("--threads=")); });
    if (!ownThreads)
        arguments << QStringLiteral("--threads=%1").arg(threads);
    arguments << QStringLiteral("--out=%1").arg(folder);
    run.setStandardOutputFile(QProcess::nullDevice());
    run.start(QCoreApplication::applicationFilePath(), arguments);
    run.waitForFinished(-1);
    record.seconds = started.elapsed() / 1000.0;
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
}
