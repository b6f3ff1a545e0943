/*
 * Decides by SHA-256 whether a job's folder already holds the results of the same job. jobHash
 * condenses the options into one hash, writeHashFile stores it with a hash for each result file,
 * and isComplete later compares both with what is on disk. fileHash does the reading for results
 * and inputs alike.
 */
#include "batch/JobHash.h"

#include "mapio/GdalSupport.h"
#include "mapio/InputError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>

#include <cpl_vsi.h>

namespace {

// job.sha256: "job HASH", then "SHA256  FILE" for every result file.
const QString hashFile = QStringLiteral("job.sha256");

} // namespace

QByteArray fileHash(const QString& path)
{
    if (isVirtualPath(path)) {
        // A file in a zip or behind a URL, read as GDAL reads it.
        VSILFILE* file = VSIFOpenL(QFile::encodeName(path).constData(), "rb");
        // The word stands in place of a hash and can never equal one, which is 64 hex digits.
        if (!file)
            return QByteArrayLiteral("unreadable");
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray block(1 << 16, Qt::Uninitialized);
        // Reads 64 KiB at a time and hashes only the n bytes read, since the last block is usually
        // shorter.
        for (size_t n; (n = VSIFReadL(block.data(), 1, size_t(block.size()), file)) > 0;)
            hash.addData(block.constData(), int(n));
        VSIFCloseL(file);
        return hash.result().toHex();
    }
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArrayLiteral("unreadable");
    return hash.result().toHex();
}

QByteArray inputHash(const QString& path)
{
    QByteArray text = fileHash(path);
    const QFileInfo info(path);
    // A raster's side file may give its spatial reference or its nodata.
    if (QFileInfo::exists(path + QStringLiteral(".aux.xml")))
        text += QByteArray(" aux.xml:") + fileHash(path + QStringLiteral(".aux.xml"));
    if (info.suffix().compare(QLatin1String("shp"), Qt::CaseInsensitive) == 0)
        for (const char* side : {"shx", "dbf", "prj", "cpg"}) {
            // completeBaseName drops only the last suffix: wells.2020.shp looks for
            // wells.2020.dbf. A side file that appears or vanishes changes the text too.
            const QString sidePath = info.dir().filePath(info.completeBaseName() + QLatin1Char('.') + QLatin1String(side));
            if (QFileInfo::exists(sidePath))
                text += QByteArray(" ") + side + ':' + fileHash(sidePath);
        }
    return text;
}

QString jobHash(QByteArrayList options)
{
    // The same options in any column order are the same job, wherever its
    // inputs lie.
    std::sort(options.begin(), options.end());
    // The version goes in after the sort, so it stays first and another version gives another
    // hash.
    options.prepend("vqmicro " VQMICRO_VERSION);
    return QString::fromLatin1(QCryptographicHash::hash(options.join('\n'), QCryptographicHash::Sha256).toHex());
}

bool isComplete(const QString& folder, const QString& hash)
{
    QFile file(QDir(folder).filePath(hashFile));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || lines[0] != "job " + hash.toLatin1())
        return false;
    int files = 0;
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        // A hash holds no spaces, so the first double space ends it, even when the file name
        // contains one.
        const int gap = lines[i].indexOf("  ");
        if (gap < 0 || fileHash(QDir(folder).filePath(QString::fromUtf8(lines[i].mid(gap + 2)))) != lines[i].left(gap))
            return false;
        ++files;
    }
    // A job line without any result file does not count as complete.
    return files > 0;
}

void writeHashFile(const QString& folder, const QString& hash)
{
    // Call it once all results are written: a file changed afterwards no longer matches, and
    // isComplete then returns false.
    QByteArray text = "job " + hash.toLatin1() + '\n';
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
        text += fileHash(QDir(folder).filePath(name)) + "  " + name.toUtf8() + '\n';
    QFile file(QDir(folder).filePath(hashFile));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush())
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(file.fileName(), file.errorString()));
}
