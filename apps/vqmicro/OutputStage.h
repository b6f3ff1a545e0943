#pragma once

#include <QString>
#include <QStringList>

// Makes the output directory `directory` unless it exists. Returns whether
// it was made. Throws InputError when it is not a directory or cannot be made.
bool makeOutputDirectory(const QString& directory);

// Writes a set of result files without ever leaving a half-written file at a
// result's name: every file is written into a hidden staging directory inside
// the output directory and renamed into place only when all of them are
// complete. A failure, or SIGINT/SIGTERM, before that removes the staged
// files (and the output directory when it was made for this run and holds
// nothing else) and leaves the earlier results as they were.
// The directory may hold other files, so the results replace their own files
// one by one; a whole folder replaced in one step (a batch's job folder) is
// mapio/write/StagedFolder's.
class OutputStage
{
public:
    // Creates the output directory when needed and the staging directory in
    // it. Throws InputError when the directory cannot be made or written.
    OutputStage(const QString& directory, const QStringList& names);
    ~OutputStage();
    OutputStage(const OutputStage&) = delete;
    OutputStage& operator=(const OutputStage&) = delete;

    // Where to write result `name` (one of the names given).
    QString stagedPath(const QString& name) const;
    QString finalPath(const QString& name) const;
    // Renames every staged file over its result. Throws OutputError.
    void commit();

private:
    void removeStaged();

    QString m_directory;
    QString m_staging;
    QStringList m_names;
    bool m_created = false; // the directory was made for this run
};
