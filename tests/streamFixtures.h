#pragma once

// Binary stream records as bytes, shared by the record layout tests.

#include <QByteArray>
#include <QDataStream>

#include <cstring>

// The bytes `record` writes on a stream set to `order`.
template <class Record>
QByteArray recordOf(Record& record, QDataStream::ByteOrder order = QDataStream::BigEndian)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(order);
    record.write(out);
    return bytes;
}

// The double stored in native byte order at `offset`.
inline double doubleAt(const QByteArray& bytes, int offset)
{
    double v;
    std::memcpy(&v, bytes.constData() + offset, sizeof v);
    return v;
}
