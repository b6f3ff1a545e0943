// Polyline stream records on any bytes, one after another. A record read
// must be written as a record that reads back to the same bytes.

#include "polyline/VqPline.h"

#include <QByteArray>
#include <QDataStream>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
QByteArray recordOf(const VqPline& p, QDataStream::ByteOrder order)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(order);
    p.write(out);
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto order = data[0] & 1 ? QDataStream::LittleEndian : QDataStream::BigEndian;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1), int(size - 1));
    QDataStream in(bytes);
    in.setByteOrder(order);

    // One polyline takes every record, as a host reading a stream would.
    VqPline p;
    while (!in.atEnd() && in.status() == QDataStream::Ok) {
        p.read(in);
        if (std::strlen(p.getName()) >= sizeof p.name)
            std::abort();
        volatile bool valid = false;
        for (int i = 0; i < p.getCount(); ++i)
            valid = valid || p[i].isValid();

        const QByteArray record = recordOf(p, order);
        VqPline back;
        QDataStream again(record);
        again.setByteOrder(order);
        back.read(again);
        if (again.status() != QDataStream::Ok || recordOf(back, order) != record)
            std::abort();
    }
    return 0;
}
