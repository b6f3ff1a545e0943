/*
 * Turns a manifest into batch jobs, all of them or none: the first bad row ends the reading with
 * an InputError. CSV and JSON are first brought to the same form, rows of column and text pairs,
 * so that one routine turns either into arguments and a hash. The names accepted so far are handed
 * on from row to row, which is how a repeated name is found. Input files are hashed while the jobs
 * are built, so reading a manifest also reads the content of the maps it names.
 */
#include "batch/Manifest.h"

#include "CommandLine.h"
#include "batch/JobHash.h"

#include "mapio/GdalSupport.h"
#include "mapio/InputError.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <iterator>

namespace {

// Columns whose value is a file: it is resolved against the manifest's folder and enters the hash
// by content instead of by text.
const char* const pathColumns[] = {"grid", "contours", "faults"};

// A manifest row: its cells by column, in the manifest's column order.
struct ManifestRow
{
    // For CSV the text line the record starts on; for JSON the job's position counted from 1.
    // checkName prints it as the line in both cases.
    int line = 0;
    QVector<QPair<QString, QString>> cells;
};

// RFC 4180 records: quoted cells may hold commas, quotes ("") and line
// breaks; unquoted cells are trimmed. Blank lines and lines starting with #
// are skipped. Each record keeps the line it starts on, for the messages:
// OGR's CSV driver numbers its features by record instead, takes a comment
// line for the header, and lets a row of too few or too many cells pass.
QVector<QPair<int, QStringList>> csvRecords(const QString& text)
{
    QVector<QPair<int, QStringList>> records;
    QStringList cells;
    QString cell;
    // wasQuoted outlives the closing quote until the cell ends, so that blanks inside quotes
    // survive. anything tells a line with some content from an empty one.
    bool quoted = false, wasQuoted = false, anything = false;
    int line = 1, recordLine = 1;
    auto endCell = [&] {
        cells << (wasQuoted ? cell : cell.trimmed());
        cell.clear();
        wasQuoted = false;
    };
    auto endRecord = [&] {
        endCell();
        // An empty line still yields one empty cell, as does a line of blanks after trimming;
        // neither is a record. A line holding just a comma has two cells and is kept.
        if (anything && !(cells.size() == 1 && cells[0].isEmpty()) && !cells[0].startsWith(QLatin1Char('#')))
            records.append({recordLine, cells});
        cells.clear();
        anything = false;
        recordLine = line;
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote stands for one and the second is stepped over: "a""b" in quotes
            // reads as a"b. This test has to come before the one for a closing quote.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                cell += text[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else {
                if (c == QLatin1Char('\n'))
                    ++line;
                cell += c;
            }
            continue;
        }
        // A quote opens a quoted cell only where nothing but blanks came before it; further in, as
        // in 5"x, it is an ordinary character.
        if (c == QLatin1Char('"') && cell.trimmed().isEmpty()) {
            quoted = wasQuoted = anything = true;
            cell.clear();
        } else if (c == QLatin1Char(',')) {
            endCell();
            anything = true;
        } else if (c == QLatin1Char('\n')) {
            // Counted before endRecord, which takes this number as the start of the next record.
            ++line;
            endRecord();
        } else if (c != QLatin1Char('\r')) {
            cell += c;
            anything = true;
        }
    }
    // The last line may lack a line break. After a final line break this adds nothing, since
    // anything is false again.
    endRecord();
    return records;
}

QVector<ManifestRow> csvRows(const QString& path, const QString& text)
{
    const auto records = csvRecords(text);
    if (records.isEmpty())
        throw InputError(QStringLiteral("%1: the manifest is empty").arg(path));
    const QStringList header = records[0].second;
    QVector<ManifestRow> rows;
    for (int r = 1; r < records.size(); ++r) {
        const auto& [line, cells] = records[r];
        // Cells are matched to columns by index below, so both counts must agree: under the header
        // name,grid,interval a row a,b.tif is refused with 2 cells against 3.
        if (cells.size() != header.size())
            throw InputError(QStringLiteral("%1: line %2 has %3 cells, the header %4")
                                 .arg(path).arg(line).arg(cells.size()).arg(header.size()));
        ManifestRow row{line, {}};
        for (int c = 0; c < cells.size(); ++c)
            row.cells.append({header[c].trimmed(), cells[c]});
        rows.append(row);
    }
    return rows;
}

QVector<ManifestRow> jsonRows(const QString& path, const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw InputError(QStringLiteral("%1: not JSON: %2 at offset %3").arg(path, error.errorString()).arg(error.offset));
    // A "jobs" value that is no list gives an empty array here; like an empty list, it is refused
    // later by readManifest as holding no job.
    const QJsonArray jobs = document.isArray() ? document.array() : document.object().value(QStringLiteral("jobs")).toArray();
    if (jobs.isEmpty() && !(document.isArray() || document.object().contains(QStringLiteral("jobs"))))
        throw InputError(QStringLiteral("%1: a JSON manifest is a list of jobs, or an object with one").arg(path));
    QVector<ManifestRow> rows;
    for (int i = 0; i < jobs.size(); ++i) {
        if (!jobs[i].isObject())
            throw InputError(QStringLiteral("%1: job %2 is not an object").arg(path).arg(i + 1));
        const QJsonObject job = jobs[i].toObject();
        ManifestRow row{i + 1, {}};
        // QJsonObject iterates by sorted key, not in the order of the file. The hash does not
        // depend on it, as jobHash takes options in any order.
        for (auto it = job.begin(); it != job.end(); ++it) {
            // Numbers become text with 17 significant digits, enough to give back the same double:
            // 5 stays 5, but 0.1 becomes 0.10000000000000001. A null leaves the text empty, which
            // jobOf treats as an option not given.
            const QJsonValue v = it.value();
            QString text;
            if (v.isString())
                text = v.toString();
            else if (v.isBool())
                text = QLatin1String(v.toBool() ? "true" : "false");
            else if (v.isDouble())
                text = QString::number(v.toDouble(), 'g', 17);
            else if (!v.isNull())
                throw InputError(QStringLiteral("%1: job %2, %3: not a text, number or true/false")
                                     .arg(path).arg(i + 1).arg(it.key()));
            row.cells.append({it.key(), text});
        }
        rows.append(row);
    }
    return rows;
}

// A job's name is its folder: one plain path component.
void checkName(const QString& path, const ManifestRow& row, const QString& name, const QSet<QString>& seen)
{
    QString problem;
    if (name.isEmpty())
        problem = QStringLiteral("the job has no name");
    else if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.startsWith(QLatin1Char('.')))
        problem = QStringLiteral("the name \"%1\" is not a plain folder name (no slash, not starting with a dot)").arg(name);
    else if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        problem = QStringLiteral("the name \"%1\" holds a control character").arg(name);
    else if (name == QLatin1String("structures.gpkg") || name == QLatin1String("batch.csv"))
        problem = QStringLiteral("the name \"%1\" is one of the batch's own results").arg(name);
    else if (seen.contains(name))
        problem = QStringLiteral("the name \"%1\" is given twice").arg(name);
    if (!problem.isEmpty())
        throw InputError(QStringLiteral("%1: line %2: %3").arg(path).arg(row.line).arg(problem));
}

BatchJob jobOf(const QString& path, const ManifestRow& row, const QSet<QString>& seen)
{
    const QDir base = QFileInfo(path).absoluteDir();
    BatchJob job;
    QByteArrayList hashed; // one line per option, inputs by their content
    for (const auto& [column, value] : row.cells) {
        // The name goes into neither the arguments nor the hashed lines, so renaming a job leaves
        // its hash as it was.
        if (column == QLatin1String("name")) {
            job.name = value;
            continue;
        }
        // The batch writes each job's folder itself: a job's own --out or
        // --overwrite would take that from it.
        if (!isRunOption(column) || column == QLatin1String("out") || column == QLatin1String("overwrite"))
            throw InputError(QStringLiteral("%1: unknown column \"%2\" (the columns are name and the options of "
                                            "vqmicro run without the dashes, but out and overwrite)").arg(path, column));
        // An empty cell leaves the option out of both arguments and hash, the same as having no
        // such column. The column itself has been checked by then, so an unknown one is refused
        // even when empty.
        if (value.isEmpty())
            continue;
        const bool isPath = std::any_of(std::begin(pathColumns), std::end(pathColumns),
                                        [&](const char* c) { return column == QLatin1String(c); });
        // A path of GDAL's virtual file systems is taken as given (cleaning
        // would spoil a URL's "//").
        const QString text = isPath && !isVirtualPath(value) ? QDir::cleanPath(base.absoluteFilePath(value)) : value;
        job.arguments << QStringLiteral("--%1=%2").arg(column, text);
        hashed << (QStringLiteral("--%1=").arg(column)).toUtf8()
                      + (isPath ? QByteArray("sha256:") + inputHash(text) : text.toUtf8());
    }
    // Checked after the loop because the name may stand in any column; a JSON job without one
    // arrives here with an empty name.
    checkName(path, row, job.name, seen);
    job.hash = jobHash(hashed);
    return job;
}

} // namespace

QVector<BatchJob> readManifest(const QString& path)
{
    checkReadable(path, "manifest");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw InputError(QStringLiteral("%1: cannot read the manifest file: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    const bool json = QFileInfo(path).suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) == 0;
    // Spreadsheets write UTF-8 CSV with a byte-order mark.
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QVector<ManifestRow> rows = json ? jsonRows(path, bytes) : csvRows(path, text);
    // Every CSV row has the header's columns, so the first row speaks for all. JSON jobs may each
    // have different keys.
    if (!json && !rows.isEmpty()) {
        const auto& columns = rows[0].cells;
        for (const char* needed : {"name", "grid"})
            if (std::none_of(columns.begin(), columns.end(), [&](const auto& c) { return c.first == QLatin1String(needed); }))
                throw InputError(QStringLiteral("%1: no column %2").arg(path, needed));
    }
    QVector<BatchJob> jobs;
    QSet<QString> names;
    for (const ManifestRow& row : rows) {
        jobs.append(jobOf(path, row, names));
        // Added only after jobOf has checked the row, or each name would clash with itself.
        names.insert(jobs.last().name);
    }
    if (jobs.isEmpty())
        throw InputError(QStringLiteral("%1: the manifest holds no job").arg(path));
    return jobs;
}
