/*
 * Cuts a text grid into words with one cursor that moves forward through the text. Words, numbers
 * and the end test all skip white space through skipSpace, which alone advances the line count.
 * makeTextGrid then sizes a grid from header numbers and the amount of text still ahead of the
 * cursor.
 */
#include "mapio/read/GridText.h"

#include "mapio/InputError.h"
#include "mapio/read/GridReader.h"

#include <cmath>

namespace {

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

void GridText::skipSpace()
{
    while (m_pos < m_text.size() && isSeparator(m_text[m_pos])) {
        if (m_text[m_pos] == '\n')
            ++m_line;
        ++m_pos;
    }
}

bool GridText::atEnd()
{
    skipSpace();
    return m_pos >= m_text.size();
}

QByteArray GridText::word()
{
    skipSpace();
    const int start = m_pos;
    while (m_pos < m_text.size() && !isSeparator(m_text[m_pos]))
        ++m_pos;
    return m_text.mid(start, m_pos - start);
}

bool GridText::number(double& value)
{
    // The word is consumed even when it is no number.
    const QByteArray w = word();
    if (w.isEmpty())
        return false;
    bool ok = false;
    value = w.toDouble(&ok);
    // Some writers spell a missing value NaN.
    if (!ok && w.toLower() == "nan") {
        value = std::nan("");
        ok = true;
    }
    return ok;
}

QByteArray GridText::restOfLine()
{
    // Stops short of the newline, so a keyword without arguments yields an empty text instead of
    // the next line, and skipSpace still counts the line.
    while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t'))
        ++m_pos;
    const int start = m_pos;
    while (m_pos < m_text.size() && m_text[m_pos] != '\n')
        ++m_pos;
    return m_text.mid(start, m_pos - start).trimmed();
}

QByteArray GridText::peekWord()
{
    // The line is restored with the position, or newlines skipped here would be counted twice.
    const int pos = m_pos, line = m_line;
    const QByteArray w = word();
    m_pos = pos;
    m_line = line;
    return w;
}

SurfaceGrid makeTextGrid(double columns, double rows, double xMin, double yMin, double dx, double dy,
                         const QString& what, const GridText& values)
{
    // NaN fails the first comparison and infinity the last. This must precede the casts below,
    // which are undefined for values out of range.
    auto isCount = [](double n) { return n == std::floor(n) && n >= 0 && n <= 2147483647.0; };
    if (!isCount(columns) || !isCount(rows))
        throw InputError(QStringLiteral("%1 header with %2 columns and %3 rows; counts are whole numbers")
                             .arg(what).arg(columns).arg(rows));
    return makeSurfaceGrid(qint64(columns), qint64(rows), xMin, yMin, dx, dy, what, values.numbersLeftAtMost());
}
