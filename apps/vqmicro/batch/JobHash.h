#pragma once

// The hashes that tell whether a job has to run: its inputs' and options',
// and job.sha256 in its folder.

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

// SHA-256 of a file's content, in hex (a path of GDAL's virtual file systems read
// through GDAL); "unreadable" when it cannot be read.
QByteArray fileHash(const QString& path);

// An input's content: the file itself, and for a shapefile the side files
// that hold its fields and spatial reference.
QByteArray inputHash(const QString& path);

// A job's hash from one line per option (inputs by their content): the same
// options in any order are the same job, wherever its inputs lie. The tool's
// version is part of it.
QString jobHash(QByteArrayList options);

// Whether `folder` holds complete results of the job `hash`: its job.sha256
// names the hash and every result file with the file's own SHA-256.
bool isComplete(const QString& folder, const QString& hash);

// Writes `folder`'s job.sha256: "job HASH", then "SHA256  FILE" for every
// file in it. Throws OutputError.
void writeHashFile(const QString& folder, const QString& hash);
