/*
 * Checks an input path up front and turns each failure into an InputError naming the path and the
 * kind of input. Virtual paths go through GDAL's VSI calls, others through Qt's file classes. Both
 * branches test in the same order: existence, directory, then a trial open.
 */
#include "mapio/InputError.h"

#include "mapio/GdalSupport.h"

#include <QFile>
#include <QFileInfo>

#include <cpl_vsi.h>

namespace {

// The checks of checkReadable on a file of GDAL's virtual file systems,
// through GDAL's own calls (a file inside a zip, behind a URL).
void checkVirtualReadable(const QString& path, const char* what, bool directoryAllowed)
{
    const QByteArray name = QFile::encodeName(path);
    VSIStatBufL stat;
    // Asks only for existence and file type, which can spare GDAL from finding out a remote file's
    // size.
    if (VSIStatExL(name.constData(), &stat, VSI_STAT_EXISTS_FLAG | VSI_STAT_NATURE_FLAG) != 0)
        throw InputError(QStringLiteral("%1: no such %2 file (GDAL finds nothing at this virtual path)").arg(path, what));
    if (VSI_ISDIR(stat.st_mode)) {
        if (directoryAllowed)
            return;
        throw InputError(QStringLiteral("%1: is a directory, not a %2 file").arg(path, what));
    }
    // Existence does not prove read access, so the file is opened once and closed unread.
    VSILFILE* file = VSIFOpenL(name.constData(), "rb");
    if (!file)
        throw InputError(QStringLiteral("%1: cannot read the %2 file: %3").arg(path, what, gdalMessage()));
    VSIFCloseL(file);
}

} // namespace

void checkReadable(const QString& path, const char* what, bool directoryAllowed)
{
    if (isVirtualPath(path)) {
        checkVirtualReadable(path, what, directoryAllowed);
        return;
    }
    const QFileInfo info(path);
    if (!info.exists())
        throw InputError(QStringLiteral("%1: no such %2 file").arg(path, what));
    if (info.isDir()) {
        if (directoryAllowed)
            return;
        throw InputError(QStringLiteral("%1: is a directory, not a %2 file").arg(path, what));
    }
    // QFile's destructor closes the trial open.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw InputError(QStringLiteral("%1: cannot read the %2 file: %3").arg(path, what, file.errorString()));
}
