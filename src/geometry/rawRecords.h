#pragma once

#include "geometry/VqVector.h"

#include <QDataStream>
#include <QVector>
#include <QtGlobal>

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

// Stream records that carry nodes or points as raw in-memory images.
//
// Reads `count` images of sizeof(T) bytes from s over `records`, as if the
// vector were resized to `count` and the bytes read into it. The images are
// gathered first, in blocks that start small and double, so a corrupt count
// costs little more memory or time than the stream delivers, and then laid
// over storage that is already sized and unshared: growing or unsharing copy-constructs the records, which would
// reset their validity flags. A stream that ends early leaves the records
// that received no bytes as the resize left them (former records, or default
// ones where the vector grew); the vector then grows no further than the
// block that came up short. The stream's status shows the short read.
//
// The images carry the validity flag as byte 24; a stream may hold any byte
// there, while a bool may hold only 0 or 1, so every flag byte received is
// made 0 or 1 (any non-zero byte is valid) before the images are laid over
// the records.
template <typename T>
void readRawRecords(QDataStream& s, int count, QVector<T>& records)
{
    static_assert(std::is_base_of<VqVector, T>::value, "images of vector records");
    static_assert(offsetof(VqVector, valid) == 24, "the validity flag is byte 24 of an image");
    constexpr qint64 kImage = qint64(sizeof(T));
    constexpr qint64 kMaxBlock = 4096 * kImage;
    if (count <= 0) {
        records.resize(0);
        return;
    }

    const qint64 total = qint64(count) * kImage;
    std::vector<char> images;
    qint64 received = 0;
    for (qint64 block = 64 * kImage; received < total; block = qMin(2 * block, kMaxBlock)) {
        const qint64 want = qMin(total - received, block);
        images.resize(size_t(received + want));
        const int got = s.readRawData(images.data() + received, int(want));
        if (got > 0)
            received += got;
        if (got < want)
            break;
    }

    for (qint64 flag = offsetof(VqVector, valid); flag < received; flag += kImage)
        images[size_t(flag)] = images[size_t(flag)] != 0;

    const qint64 asked = qint64(images.size()) / kImage;
    records.resize(int(qMin<qint64>(count, qMax<qint64>(records.size(), asked))));
    if (received > 0)
        std::memcpy(static_cast<void*>(records.data()), images.data(), size_t(received));
}

// Writes the records as one raw block.
template <typename T>
void writeRawRecords(QDataStream& s, const QVector<T>& records)
{
    if (!records.isEmpty())
        s.writeRawData(reinterpret_cast<const char*>(records.constData()),
                       int(qint64(records.size()) * qint64(sizeof(T))));
}
