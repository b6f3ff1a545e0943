#pragma once

// Stream records on any bytes, one after another, as a host reading a stream
// would: one record object takes every record. The first byte picks the byte
// order. `inspect` looks at each record read; every record read must write as
// a record that reads back to the same bytes.

#include <QByteArray>
#include <QDataStream>

#include <cstdint>
#include <cstdlib>

template <class Record>
QByteArray recordOf(Record& r, QDataStream::ByteOrder order)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(order);
    r.write(out);
    return bytes;
}

template <class Record, class Inspect>
int fuzzStreamRecords(const uint8_t* data, size_t size, Inspect inspect)
{
    if (size == 0)
        return 0;
    const auto order = data[0] & 1 ? QDataStream::LittleEndian : QDataStream::BigEndian;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1), int(size - 1));
    QDataStream in(bytes);
    in.setByteOrder(order);

    Record r;
    while (!in.atEnd() && in.status() == QDataStream::Ok) {
        r.read(in);
        inspect(r);

        const QByteArray record = recordOf(r, order);
        Record back;
        QDataStream again(record);
        again.setByteOrder(order);
        back.read(again);
        if (again.status() != QDataStream::Ok || recordOf(back, order) != record)
            std::abort();
    }
    return 0;
}
