/*
 * Builds a surface grid from CPS-3 text in two stages over one GridText: header lines are consumed
 * until a word parses as a number, then the node values are read from that same position. The
 * header must be complete first, because its counts, origin and spacing size the grid before a
 * value can be stored. The file runs down columns from the north while the grid is stored along
 * rows from the south, so each value's place is computed from its running number.
 */
#include "mapio/read/Cps3Grid.h"

#include "mapio/InputError.h"
#include "mapio/read/GridText.h"

#include <QList>

bool looksLikeCps3(const QByteArray& head)
{
    return GridText::firstWord(head) == "FSASCI";
}

SurfaceGrid readCps3(const QByteArray& bytes, const QString& source)
{
    GridText text(bytes);
    double blank = SurfaceGrid::blankValue;
    double limits[4] = {0, 0, 0, 0}, counts[2] = {-1, -1}, spacing[2] = {0, 0};
    bool hasLimits = false, hasCounts = false, hasSpacing = false;
    const QString what = source + QStringLiteral(": CPS-3 grid");
    // Header lines up to the first number.
    for (;;) {
        if (text.atEnd())
            throw InputError(QStringLiteral("%1 holds no values").arg(what));
        // Peeking leaves the first value unread, so the value loop below still finds it.
        bool isNumber = false;
        text.peekWord().toDouble(&isNumber);
        if (isNumber)
            break;
        const int line = text.line();
        const QByteArray key = text.word();
        // Splitting an empty rest still gives one empty word, so last() below holds for a bare
        // FSASCI line, and the default blank value stays.
        const QList<QByteArray> words = text.restOfLine().simplified().split(' ');
        auto numbers = [&](double* into, int n) {
            if (words.size() < n)
                throw InputError(QStringLiteral("%1: %2 line %3 needs %4 numbers").arg(what, key).arg(line).arg(n));
            for (int i = 0; i < n; ++i) {
                bool ok = false;
                into[i] = words[i].toDouble(&ok);
                if (!ok)
                    throw InputError(QStringLiteral("%1: %2 line %3: \"%4\" is not a number")
                                         .arg(what, key).arg(line).arg(QString::fromLatin1(words[i])));
            }
        };
        if (key == "FSASCI") {
            bool ok = false;
            const double b = words.last().toDouble(&ok);
            if (ok)
                blank = b;
        } else if (key == "FSLIMI") {
            numbers(limits, 4);
            hasLimits = true;
        } else if (key == "FSNROW") {
            numbers(counts, 2);
            hasCounts = true;
        } else if (key == "FSXINC") {
            numbers(spacing, 2);
            hasSpacing = true;
        } else if (!key.startsWith("FS") && !key.startsWith("->")) {
            throw InputError(QStringLiteral("%1: line %2 begins with \"%3\", neither a header keyword nor a value")
                                 .arg(what).arg(line).arg(QString::fromLatin1(key.left(40))));
        }
    }
    if (!hasLimits || !hasCounts || !hasSpacing)
        throw InputError(QStringLiteral("%1: header lacks %2").arg(what,
                         !hasLimits ? QStringLiteral("FSLIMI") : !hasCounts ? QStringLiteral("FSNROW") : QStringLiteral("FSXINC")));
    // FSNROW gives the rows first, while makeTextGrid takes the columns first. Entries 0 and 2 of
    // the limits are xMin and yMin.
    const double rows = counts[0], columns = counts[1];
    SurfaceGrid grid = makeTextGrid(columns, rows, limits[0], limits[2], spacing[0], spacing[1], what, text);
    // Column by column from the west, each from the north down.
    const qint64 n = qint64(grid.columns) * grid.rows;
    for (qint64 k = 0; k < n; ++k) {
        double d = 0.0;
        if (!text.number(d))
            throw InputError(text.atEnd() ? QStringLiteral("%1 holds %2 of its %3 values").arg(what).arg(k).arg(n)
                                          : QStringLiteral("%1: value %2 (line %3) is not a number")
                                                .arg(what).arg(k + 1).arg(text.line()));
        // With 3 rows and 2 columns, value k = 4 is the second of the second column: c = 1, r = 3
        // - 1 - 1 = 1, stored at 1 + 1 * 2 = 3.
        const int c = int(k / grid.rows);
        const int r = grid.rows - 1 - int(k % grid.rows);
        // The blank mark is compared as a double, before the value is narrowed to float.
        grid.values[c + qint64(r) * grid.columns] = d == blank || SurfaceGrid::isBlank(d) ? SurfaceGrid::blankValue : float(d);
    }
    if (!text.atEnd())
        throw InputError(QStringLiteral("%1 holds more than its %2 x %3 values (line %4)")
                             .arg(what).arg(grid.rows).arg(grid.columns).arg(text.line()));
    return grid;
}
