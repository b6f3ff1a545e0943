/*
 * Splits an in-memory text into words, numbers and line rests, moving one read position forward
 * and counting line breaks as skipSpace passes them.
 */
#include "GridText.h"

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
    const QByteArray w = word();
    if (w.isEmpty())
        return false;
    bool ok = false;
    value = w.toDouble(&ok);
    return ok;
}

// Stops before the line break instead of consuming it, so that the next skipSpace counts it.
QByteArray GridText::restOfLine()
{
    while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t'))
        ++m_pos;
    const int start = m_pos;
    while (m_pos < m_text.size() && m_text[m_pos] != '\n')
        ++m_pos;
    return m_text.mid(start, m_pos - start).trimmed();
}

// Puts the line count back with the position: word may cross line breaks, which would otherwise be
// counted twice.
QByteArray GridText::peekWord()
{
    const int pos = m_pos, line = m_line;
    const QByteArray w = word();
    m_pos = pos;
    m_line = line;
    return w;
}
