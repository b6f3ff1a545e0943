#pragma once

#include <QString>
#include <QStringList>

// Makes the output directory `directory` unless it exists. Returns whether
// it was made. Throws InputError when it is not a directory or cannot be made.
bool makeOutputDirectory(const QString& directory);

// Refuses an output directory that exists and holds anything (but the hidden
// staging folders an interrupted run leaves), unless `overwrite`: results
// are not mixed into a folder by accident, nor an earlier run's replaced
// unasked. Throws InputError naming the directory and --overwrite.
void checkOutputDirectory(const QString& directory, bool overwrite);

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
    // `superseded`: results of an earlier run this one does not write
    // (map.svg and map.png without pictures), removed when it commits, so
    // that the folder holds one run's results.
    OutputStage(const QString& directory, const QStringList& names, const QStringList& superseded = {});
    ~OutputStage();
    OutputStage(const OutputStage&) = delete;
    OutputStage& operator=(const OutputStage&) = delete;

    // Where to write result `name` (one of the names given).
    QString stagedPath(const QString& name) const;
    QString finalPath(const QString& name) const;
    // Renames every staged file over its result, then removes the
    // superseded ones. Throws OutputError.
    void commit();

private:
    void removeStaged();

    QString m_directory;
    QString m_staging;
    QStringList m_names;
    QStringList m_superseded;
    bool m_created = false; // the directory was made for this run
};
