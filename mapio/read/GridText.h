#pragma once

#include "mapio/grid/SurfaceGrid.h"

#include <QByteArray>
#include <QString>

// Reads the white-space separated words and numbers of a text grid file held
// in memory, keeping count of the lines for the messages.
class GridText
{
public:
    explicit GridText(const QByteArray& text) : m_text(text) {}

    // The first word of a text (a file's head), for telling formats apart.
    static QByteArray firstWord(const QByteArray& text) { return GridText(text).word(); }

    // The next word, empty at the end of the text.
    QByteArray word();
    // The next word, left to be read.
    QByteArray peekWord();
    // The next word as a number; false at the end or when it is none.
    bool number(double& value);
    // The rest of the current line, from the next word on.
    QByteArray restOfLine();
    bool atEnd();
    int line() const { return m_line; }
    // An upper bound of the numbers left: each takes a digit and a separator.
    qint64 numbersLeftAtMost() const { return (m_text.size() - m_pos) / 2 + 1; }

private:
    void skipSpace();

    const QByteArray& m_text;
    int m_pos = 0;
    int m_line = 1;
};

// The empty grid a text header announces, after checking that its counts are
// whole numbers (a text header may say anything) and what makeSurfaceGrid
// checks; `what` leads the messages. Throws InputError.
SurfaceGrid makeTextGrid(double columns, double rows, double xMin, double yMin, double dx, double dy,
                         const QString& what, const GridText& values);
