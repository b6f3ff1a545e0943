// Point-array stream records on any bytes, one after another. A record read
// must be written as a record that reads back to the same bytes.

#include "geometry/VqPointAry.h"

#include <QByteArray>
#include <QDataStream>

#include <cstdint>
#include <cstdlib>

namespace {
QByteArray recordOf(VqPointAry& a, QDataStream::ByteOrder order)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(order);
    a.write(out);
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

    VqPointAry a;
    while (!in.atEnd() && in.status() == QDataStream::Ok) {
        a.read(in);
        volatile bool valid = false;
        for (int i = 0; i < a.count(); ++i)
            valid = valid || a.at(i).isValid();
        volatile double length = a.getDistance();
        (void)length;

        const QByteArray record = recordOf(a, order);
        VqPointAry back;
        QDataStream again(record);
        again.setByteOrder(order);
        back.read(again);
        if (again.status() != QDataStream::Ok || recordOf(back, order) != record)
            std::abort();
    }
    return 0;
}
