#pragma once

// Shared by the fuzz targets: a reader that decodes a map from the fuzzer's
// bytes, and a scratch file for the readers that take a path.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Takes numbers from the front of the input; once it is used up every number
// reads as 0, so any prefix of an input is an input.
class FuzzBytes
{
public:
    FuzzBytes(const uint8_t* data, size_t size) : at(data), left(size) {}

    uint8_t byte()
    {
        if (left == 0)
            return 0;
        --left;
        return *at++;
    }
    uint16_t word()
    {
        const uint16_t low = byte();
        return uint16_t(low | byte() << 8);
    }
    bool flag() { return byte() & 1; }
    // A whole number in [lo, hi].
    int inRange(int lo, int hi) { return lo + int(word() % unsigned(hi - lo + 1)); }
    // A fraction in [0, 1].
    double unit() { return word() / 65535.0; }
    double real()
    {
        double v = 0.0;
        uint8_t raw[sizeof v];
        for (uint8_t& b : raw)
            b = byte();
        std::memcpy(&v, raw, sizeof v);
        return v;
    }
    bool empty() const { return left == 0; }

private:
    const uint8_t* at;
    size_t left;
};

// Scratch files of this process (k = 0, 1, 2), rewritten for every input and
// removed at exit.
class ScratchFiles
{
public:
    static constexpr int kCount = 3;
    ScratchFiles()
    {
        const QString shm = QStringLiteral("/dev/shm");
        const QString dir = QDir(shm).exists() ? shm : QDir::tempPath();
        stem = QStringLiteral("%1/vq-fuzz-%2-").arg(dir).arg(getpid());
    }
    ~ScratchFiles()
    {
        for (int k = 0; k < kCount; ++k)
            QFile::remove(path(k));
    }
    QString path(int k) const { return stem + QString::number(k); }

private:
    QString stem;
};

inline QString scratchPath(int k)
{
    static const ScratchFiles files;
    return files.path(k);
}

inline QString writeScratch(const uint8_t* data, size_t size)
{
    const QString path = scratchPath(0);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort();
    return path;
}

inline QByteArray scratchBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll();
}
