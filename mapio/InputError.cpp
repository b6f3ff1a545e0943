#include "mapio/InputError.h"

#include <QFile>
#include <QFileInfo>

void checkReadable(const QString& path, const char* what, bool directoryAllowed)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw InputError(QStringLiteral("%1: no such %2 file").arg(path, what));
    if (info.isDir()) {
        if (directoryAllowed)
            return;
        throw InputError(QStringLiteral("%1: is a directory, not a %2 file").arg(path, what));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw InputError(QStringLiteral("%1: cannot read the %2 file: %3").arg(path, what, file.errorString()));
}
