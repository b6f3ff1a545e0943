/*
 * Builds a folder under a hidden temporary name and swaps it into place with a single rename,
 * using Linux system calls directly so that their errno reaches the caller. A StagedFolder holds a
 * locked file beside its folder for as long as it lives, and its destructor clears away whatever
 * then lies under the staging name. The sweep for leftovers works from those lock files, so they
 * are removed after their folders.
 */
#include "mapio/write/StagedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Handles plain files too, because an exchange can leave one under the staging name if that is
// what stood at the target.
void removeEntry(const QString& path)
{
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Writes `data` as the new file `path`. Throws FolderError.
void writeFile(const QString& path, const QByteArray& data)
{
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0) {
        const int code = errno;
        throw FolderError(code, path, QStringLiteral("%1: cannot write: %2").arg(path, reason(code)));
    }
    // write() may take only part of the data, so the loop continues from what was done; an
    // interrupted call is repeated.
    for (qint64 done = 0; done < data.size();) {
        const ssize_t n = ::write(file, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because close() may overwrite errno.
            const int code = errno;
            ::close(file);
            throw FolderError(code, QString(), QStringLiteral("%1: cannot write: %2").arg(path, reason(code)));
        }
        done += n;
    }
    // Some file systems report a failed write only on closing.
    if (::close(file) != 0) {
        const int code = errno;
        throw FolderError(code, QString(), QStringLiteral("%1: cannot write: %2").arg(path, reason(code)));
    }
}

} // namespace

StagedFolder::StagedFolder(const QString& directory, const QString& name)
{
    QByteArray pattern = QFile::encodeName(QDir(directory).filePath(QStringLiteral(".batch-%1-XXXXXX.lock").arg(name)));
    // The 5 is the length of ".lock". The X's are replaced in place, so `pattern` then holds the
    // real name, and chopping 5 characters off gives the folder's.
    m_lock = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (m_lock < 0) {
        const int code = errno;
        throw FolderError(code, QFile::decodeName(pattern),
                          QStringLiteral("%1: cannot make a staging folder: %2").arg(directory, reason(code)));
    }
    m_lockPath = pattern;
    ::flock(m_lock, LOCK_EX);
    if (::mkdir(pattern.chopped(5).constData(), 0777) != 0) {
        // The destructor does not run when a constructor throws, so the lock file is removed and
        // closed here.
        const int code = errno;
        ::unlink(m_lockPath.constData());
        ::close(m_lock);
        throw FolderError(code, QFile::decodeName(pattern.chopped(5)),
                          QStringLiteral("%1: cannot make a staging folder: %2").arg(directory, reason(code)));
    }
    m_path = QFile::decodeName(pattern.chopped(5));
}

StagedFolder::~StagedFolder()
{
    // The folder goes first: if the process dies in between, the lock file remains for the sweep
    // to find.
    removeEntry(m_path);
    ::unlink(m_lockPath.constData());
    ::close(m_lock);
}

void StagedFolder::replace(const QString& folder) const
{
    replaceFolder(m_path, folder);
}

void replaceFolder(const QString& staged, const QString& folder)
{
    const QByteArray from = QFile::encodeName(staged), to = QFile::encodeName(folder);
    // RENAME_NOREPLACE fails with EEXIST when something is at the target, and only then is the
    // exchange tried. Both paths must be on one file system.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EEXIST
        || ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
        const int code = errno;
        throw FolderError(code, folder, QStringLiteral("%1: cannot replace: %2").arg(folder, reason(code)));
    }
}

void removeAbandonedStaging(const QString& directory)
{
    // The names begin with a dot, so QDir lists them only with the Hidden flag.
    for (const QString& name : QDir(directory).entryList({QStringLiteral(".batch-*.lock")}, QDir::Files | QDir::Hidden)) {
        const QByteArray lockPath = QFile::encodeName(QDir(directory).filePath(name));
        const int lock = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC);
        if (lock < 0)
            continue;
        // LOCK_NB makes a held lock fail at once instead of waiting, so folders in use are passed
        // over.
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            removeEntry(QFile::decodeName(lockPath.chopped(5)));
            ::unlink(lockPath.constData());
        }
        ::close(lock);
    }
}

void writeStagedFolder(const QString& directory, const QString& name, const QVector<QPair<QString, QByteArray>>& files)
{
    // On any exit the destructor clears the staging name: the partial folder after a failure, the
    // earlier folder after the swap.
    const StagedFolder staging(directory, name);
    for (const auto& [entry, data] : files)
        writeFile(staging.path() + QLatin1Char('/') + entry, data);
    staging.replace(QDir(directory).filePath(name));
}
