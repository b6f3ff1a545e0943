/*
 * Writes the structures as comma-separated text. The header and the rows walk the same field
 * table, which keeps each value under its name.
 */
#include "mapio/write/SummaryCsv.h"

#include "mapio/InputError.h"
#include "mapio/fields/StructureFields.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

QString csvCell(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    // replace changes the string in place, hence the copy. For example, a"b,c becomes "a""b,c".
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

void writeSummaryCsv(const QString& path, const QVector<Structure>& structures, bool traps)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, file.errorString()));
    QTextStream out(&file);
    const QVector<StructureField>& fields = outputFields(traps);
    QStringList header;
    for (const StructureField& f : fields)
        header << QLatin1String(f.name);
    out << header.join(QLatin1Char(',')) << '\n';
    for (const Structure& s : structures) {
        QStringList row;
        // Names are the analyser's "xx=i,a,r,D,d": quoted, text stays one field.
        for (const StructureField& f : fields)
            row << csvCell(fieldText(f, s));
        out << row.join(QLatin1Char(',')) << '\n';
    }
    // The stream has its own buffer, so it is emptied into the file first and the file flushed
    // after it. Left to the destructors, a full disk would go unreported.
    out.flush();
    if (out.status() != QTextStream::Ok || !file.flush())
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, file.errorString()));
}
