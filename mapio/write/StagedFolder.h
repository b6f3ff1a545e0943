#pragma once

#include "mapio/InputError.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

// A folder written in full beside the folder it is to replace, then put in
// its place in one step: readers see the earlier folder or the new one,
// whole, never a part.
//
// The staging folder is DIRECTORY/.batch-NAME-XXXXXX, hidden in the
// directory of the folder it replaces, with a lock file
// DIRECTORY/.batch-NAME-XXXXXX.lock beside it, held while the staging folder
// lives: a staging folder whose lock is free was left by a process that was
// killed, and removeAbandonedStaging removes it. The lock is taken before
// the folder exists, so no sweep ever sees a live folder unlocked.

// A file system call that failed: its errno and the path it was given
// (empty when the call took no path, as a write does).
class FolderError : public OutputError
{
public:
    FolderError(int code, const QString& path, const QString& message)
        : OutputError(message), m_code(code), m_path(path) {}
    int code() const { return m_code; }
    QString path() const { return m_path; }

private:
    int m_code;
    QString m_path;
};

class StagedFolder
{
public:
    // Makes the lock file and the staging folder for DIRECTORY/NAME. Throws
    // FolderError "DIRECTORY: cannot make a staging folder: REASON" when
    // either cannot be made, with the path of the one that could not.
    StagedFolder(const QString& directory, const QString& name);
    // Removes the staging folder, and what it holds (after replace(), the
    // earlier folder), then its lock file.
    ~StagedFolder();
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    QString path() const { return m_path; }
    // Puts the staging folder at `folder` (see replaceFolder).
    void replace(const QString& folder) const;

private:
    QString m_path;
    QByteArray m_lockPath;
    int m_lock = -1;
};

// Puts the complete folder `staged` at `folder` in one step: a rename when
// there is none yet, else an exchange of the two, which leaves the earlier
// folder at `staged`. Throws FolderError "FOLDER: cannot replace: REASON".
void replaceFolder(const QString& staged, const QString& folder);

// Removes the staging folders in `directory` whose lock is not held, with
// their lock files.
void removeAbandonedStaging(const QString& directory);

// Writes DIRECTORY/NAME as a folder of exactly `files` (names and contents,
// written in that order) through a StagedFolder, in place of the earlier one
// if any. Throws FolderError with the errno and path of the call that
// failed (no path for a failed write); the earlier folder then stays.
void writeStagedFolder(const QString& directory, const QString& name, const QVector<QPair<QString, QByteArray>>& files);
