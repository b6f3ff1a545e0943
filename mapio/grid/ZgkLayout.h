#pragma once

#include <QDataStream>

// Zgk header: eight numbers, each behind a fixed-length tag, and one closing
// byte; the node values follow as doubles. The reader skips the tags; these
// are the ones this tool writes.
constexpr int zgkHeaderSize = 99;
const char* const zgkTags[] = {"NC=", "NR=", "XMIN= ", "YMIN= ", "XINC= ", "YINC= ", "ZMIN= ", "ZMAX= "};

// Zgk numbers are little-endian doubles (the counts 32-bit integers).
inline QDataStream& littleEndian(QDataStream& s)
{
    s.setByteOrder(QDataStream::LittleEndian);
    s.setFloatingPointPrecision(QDataStream::DoublePrecision);
    return s;
}
