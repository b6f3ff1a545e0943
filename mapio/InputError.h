#pragma once

#include <QString>

#include <stdexcept>

// A bad input: a file that cannot be read or understood, an unknown option, a
// parameter out of range. The message names the file or option and the
// problem; the tool prints it, writes nothing and exits with status 2.
class InputError : public std::runtime_error
{
public:
    explicit InputError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// A failure while producing results (a file that cannot be written). The
// earlier results stay as they were; the tool exits with status 1.
class OutputError : public std::runtime_error
{
public:
    explicit OutputError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Throws InputError unless `path` names a file that can be read or, with
// `directoryAllowed`, a directory; `what` names the input ("grid"). A path
// of GDAL's virtual file systems (isVirtualPath) is looked up through GDAL.
void checkReadable(const QString& path, const char* what, bool directoryAllowed = false);
