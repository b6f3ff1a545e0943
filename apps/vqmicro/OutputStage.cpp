/*
 * Checks or makes an output directory, then puts a set of files into it through a staging folder
 * created inside it. The constructor makes that folder and fills the file-level variables before
 * it installs the signal handler; commit() renames the staged files over the results, and both it
 * and the destructor end in removeStaged(). The handler gets no object to work on, so the
 * variables repeat what it needs, and they can describe only one live OutputStage at a time.
 */
#include "OutputStage.h"

#include "mapio/InputError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What the signal handler removes: every file that may appear in the staging
// directory (GeoPackages leave journal files while open), then the directory.
// Built before the handler is installed; the handler only reads it.
// The output directory too when the run made it (rmdir leaves it when it
// holds anything else).
std::vector<std::string> stagedFiles;
std::string stagingDirectory;
std::string createdDirectory;

// The files go first because rmdir succeeds only on an empty directory. Unlinking a listed file
// that was never made fails and is ignored.
extern "C" void removeStagedOnSignal(int sig)
{
    for (const std::string& f : stagedFiles)
        ::unlink(f.c_str());
    ::rmdir(stagingDirectory.c_str());
    if (!createdDirectory.empty())
        ::rmdir(createdDirectory.c_str());
    // With the default action restored, raising the signal again ends the process by it, so the
    // parent sees a run stopped by that signal and not an ordinary exit.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

bool makeOutputDirectory(const QString& directory)
{
    const QFileInfo info(directory);
    if (info.exists() && !info.isDir())
        throw InputError(QStringLiteral("--out %1: exists and is not a directory").arg(directory));
    // false becomes m_created in the constructor, so that cleanup leaves a directory that was
    // there before the run, even an empty one.
    if (info.exists())
        return false;
    if (!QDir().mkpath(directory))
        throw InputError(QStringLiteral("--out %1: cannot create the directory").arg(directory));
    return true;
}

void checkOutputDirectory(const QString& directory, bool overwrite)
{
    if (overwrite || !QFileInfo(directory).isDir())
        return;
    QStringList held;
    // Hidden and system entries count as well, so a folder that only looks empty is still refused.
    for (const QString& entry :
         QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        if (!entry.startsWith(QLatin1String(".vqmicro-")))
            held << entry;
    if (held.isEmpty())
        return;
    // Names at most three entries: a, b, c, d and e are shown as "a, b, c and 2 more".
    const QString shown = held.size() <= 3 ? held.join(QStringLiteral(", "))
                                           : QStringLiteral("%1 and %2 more")
                                                 .arg(held.mid(0, 3).join(QStringLiteral(", "))).arg(held.size() - 3);
    throw InputError(QStringLiteral("--out %1: the folder exists and is not empty (%2); --overwrite replaces the "
                                    "results in it, or give a new folder").arg(directory, shown));
}

OutputStage::OutputStage(const QString& directory, const QStringList& names, const QStringList& superseded)
    : m_directory(directory), m_names(names), m_superseded(superseded), m_created(makeOutputDirectory(directory))
{
    // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name afterwards.
    QByteArray pattern = QFile::encodeName(QDir(directory).filePath(QStringLiteral(".vqmicro-XXXXXX")));
    if (!::mkdtemp(pattern.data()))
        throw InputError(QStringLiteral("--out %1: cannot write into the directory: %2")
                             .arg(directory, QString::fromLocal8Bit(std::strerror(errno))));
    m_staging = QFile::decodeName(pattern);

    stagingDirectory = pattern.toStdString();
    createdDirectory = m_created ? QFile::encodeName(directory).toStdString() : std::string();
    stagedFiles.clear();
    // Four paths per result: map.svg also lists map.svg-journal, map.svg-wal and map.svg-shm,
    // whether or not they ever appear.
    for (const QString& name : names)
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            stagedFiles.push_back(QFile::encodeName(stagedPath(name)).toStdString() + suffix);
    std::signal(SIGINT, removeStagedOnSignal);
    std::signal(SIGTERM, removeStagedOnSignal);
    std::signal(SIGHUP, removeStagedOnSignal);
}

OutputStage::~OutputStage()
{
    removeStaged();
}

QString OutputStage::stagedPath(const QString& name) const
{
    return m_staging + QLatin1Char('/') + name;
}

QString OutputStage::finalPath(const QString& name) const
{
    return QDir(m_directory).filePath(name);
}

void OutputStage::commit()
{
    // Every file is checked before the first rename, so one missing file leaves all earlier
    // results untouched.
    for (const QString& name : m_names)
        if (!QFileInfo::exists(stagedPath(name)))
            throw OutputError(QStringLiteral("%1: was not written").arg(finalPath(name)));
    // rename() replaces each result in one step; readers see the old file or
    // the new one, never a part.
    m_created = false; // the directory now holds the results
    for (const QString& name : m_names) {
        const QByteArray from = QFile::encodeName(stagedPath(name));
        const QByteArray to = QFile::encodeName(finalPath(name));
        if (std::rename(from.constData(), to.constData()) != 0)
            throw OutputError(QStringLiteral("%1: cannot replace: %2")
                                  .arg(finalPath(name), QString::fromLocal8Bit(std::strerror(errno))));
    }
    for (const QString& name : m_superseded) {
        const QByteArray stale = QFile::encodeName(finalPath(name));
        // ENOENT means there was no earlier result of that name, which is no failure.
        if (::unlink(stale.constData()) != 0 && errno != ENOENT)
            throw OutputError(QStringLiteral("%1: cannot remove the earlier result: %2")
                                  .arg(finalPath(name), QString::fromLocal8Bit(std::strerror(errno))));
    }
    removeStaged();
}

void OutputStage::removeStaged()
{
    // An empty m_staging marks the cleanup as done; the destructor gets here a second time after a
    // successful commit().
    if (m_staging.isEmpty())
        return;
    // The handler has to be off before the strings it reads are cleared below.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    QDir(m_staging).removeRecursively();
    if (m_created)
        QDir().rmdir(m_directory); // only when nothing else is in it
    m_staging.clear();
    stagedFiles.clear();
    stagingDirectory.clear();
    createdDirectory.clear();
}
