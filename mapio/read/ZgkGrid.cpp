/*
 * Reads a binary grid, a tagged header followed by 8-byte node values, into a SurfaceGrid of
 * floats, and tests whether a file has that form. Both entry points set the stream's byte order
 * before the header is read and hold the node counts against the file size; the reader throws
 * InputError on a mismatch, the test returns false.
 */
#include "mapio/read/ZgkGrid.h"

#include "mapio/InputError.h"
#include "mapio/grid/ZgkLayout.h"
#include "mapio/read/GridReader.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct ZgkHeader
{
    qint32 columns = 0;
    qint32 rows = 0;
    double xMin = 0, yMin = 0, dx = 0, dy = 0, zMin = 0, zMax = 0;
};

bool readZgkHeader(QDataStream& in, ZgkHeader& h)
{
    // The tag bytes before each field are read only to step over them; their content is not
    // compared with anything.
    char tag[6];
    in.readRawData(tag, 3);
    in >> h.columns;
    in.readRawData(tag, 3);
    in >> h.rows;
    double* fields[] = {&h.xMin, &h.yMin, &h.dx, &h.dy, &h.zMin, &h.zMax};
    for (double* f : fields) {
        in.readRawData(tag, 6);
        in >> *f;
    }
    in.readRawData(tag, 1);
    return in.status() == QDataStream::Ok;
}

// The node count a Zgk file of this size holds; -1 when the values do not
// fill it exactly.
qint64 zgkNodesHeld(qint64 fileSize)
{
    // With 96 bytes after the header the file holds 12 nodes, enough for 4 x 3; with 100 bytes the
    // remainder of 4 gives -1.
    const qint64 bytes = fileSize - zgkHeaderSize;
    return bytes >= 0 && bytes % 8 == 0 ? bytes / 8 : -1;
}

} // namespace

SurfaceGrid readZgk(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw InputError(QStringLiteral("%1: cannot read the grid file: %2").arg(path, file.errorString()));
    QDataStream in(&file);
    littleEndian(in);
    ZgkHeader h;
    if (file.size() < zgkHeaderSize || !readZgkHeader(in, h))
        throw InputError(QStringLiteral("%1: too short for a Zgk grid header (%2 bytes)").arg(path).arg(file.size()));
    // Widened to 64 bits before multiplying, as the product of two 32-bit counts can overflow.
    // Negative counts become 0 here and skip the size check, leaving them to makeSurfaceGrid.
    const qint64 nodes = qint64(std::max(h.columns, 0)) * std::max(h.rows, 0);
    if (h.columns >= 0 && h.rows >= 0 && zgkNodesHeld(file.size()) != nodes)
        throw InputError(QStringLiteral("%1: not a complete Zgk grid: %2 x %3 nodes need %4 bytes, the file has %5")
                             .arg(path).arg(h.columns).arg(h.rows)
                             .arg(QString::number(zgkHeaderSize + 8.0 * nodes, 'g', 15)).arg(file.size()));
    SurfaceGrid grid = makeSurfaceGrid(h.columns, h.rows, h.xMin, h.yMin, h.dx, h.dy,
                                       path + QStringLiteral(": Zgk grid"), h.columns * qint64(h.rows));
    // The values, little-endian doubles, a block of them at a time.
    constexpr qint64 kBlock = 1 << 16;
    // One buffer serves all rounds: 100000 nodes take a round of 65536 and one of 34464.
    std::vector<char> block(std::size_t(kBlock) * sizeof(double));
    float* value = grid.values.data();
    for (qint64 done = 0; done < nodes;) {
        const int count = int(std::min(kBlock, nodes - done));
        if (in.readRawData(block.data(), count * int(sizeof(double))) != count * int(sizeof(double)))
            throw InputError(QStringLiteral("%1: cannot read the grid values").arg(path));
        for (int k = 0; k < count; ++k) {
            const quint64 bits = qFromLittleEndian<quint64>(block.data() + k * sizeof(double));
            double d;
            // Copying the bits gives the double on hosts of either byte order. The blank test then
            // sees the value as stored, before narrowing to float can round it.
            std::memcpy(&d, &bits, sizeof d);
            *value++ = SurfaceGrid::isBlank(d) ? SurfaceGrid::blankValue : float(d);
        }
        done += count;
    }
    return grid;
}

bool looksLikeZgk(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < zgkHeaderSize)
        return false;
    QDataStream in(&file);
    littleEndian(in);
    ZgkHeader h;
    // Counts of zero or less have to go before the comparison below: -1 x 1 would equal the -1
    // that zgkNodesHeld returns for a size that does not fit.
    if (!readZgkHeader(in, h) || h.columns <= 0 || h.rows <= 0)
        return false;
    return zgkNodesHeld(file.size()) == qint64(h.columns) * h.rows;
}
