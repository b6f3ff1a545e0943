#include "grid/VqGrid.h"

#include "grid/bilinear.h"
#include "grid/nearestFloat.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

using vq::nearestFloat;

namespace {

// Byte layout of the Zgk header: each number follows a tag the reader skips.
constexpr long kZgkHeaderSize = 99;
constexpr int kZgkColumnsAt = 3;
constexpr int kZgkRowsAt = 10;
constexpr int kZgkXMinAt = 20;
constexpr int kZgkYMinAt = 34;
constexpr int kZgkDxAt = 48;
constexpr int kZgkDyAt = 62;
constexpr int kZgkZMinAt = 76;
constexpr int kZgkZMaxAt = 90;

int32_t readInt32Le(const unsigned char* p)
{
    const uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16
                       | uint32_t(p[3]) << 24;
    int32_t v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

double readDoubleLe(const unsigned char* p)
{
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i)
        u = u << 8 | p[i];
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Node count of a columns x rows grid, or -1 when no grid can hold it
// (a negative count, or more nodes than a 32-bit count can number).
int64_t nodeCountOf(int32_t columns, int32_t rows)
{
    if (columns < 0 || rows < 0)
        return -1;
    const int64_t n = int64_t(columns) * rows;
    return n <= std::numeric_limits<int32_t>::max() ? n : -1;
}

// Index along an axis, fraction f of a spacing from its origin: 0 below the
// axis, `count` beyond it. NaN (no sound position) reads as 0.
int heldIndex(double f, int count)
{
    if (!(f > 0.0))
        return 0;
    if (f >= double(count))
        return count;
    return int(f);
}

} // namespace

VqGrid::VqGrid()
    : xMin(0.0), xMax(0.0), yMin(0.0), yMax(0.0), nColumns(0), nRows(0), dx(0.0), dy(0.0),
      zMin(0.0), zMax(0.0), dimensionCount(2), nNodes(0), values(nullptr), strides{1, 0}
{
}

VqGrid::~VqGrid()
{
    delete[] values;
}

void VqGrid::setInfo(const double* range, const int* size, const double* step, const double* zRange)
{
    releaseValues();
    xMin = range[0];
    xMax = range[1];
    yMin = range[2];
    yMax = range[3];
    nColumns = size[0];
    nRows = size[1];
    dx = step[0];
    dy = step[1];
    zMin = zRange[0];
    zMax = zRange[1];

    const int64_t n = nodeCountOf(nColumns, nRows);
    if (n < 0)
        throw std::bad_alloc();
    values = new float[size_t(n)];
    nNodes = int32_t(n);
    strides[0] = 1;
    strides[1] = nColumns;
}

void VqGrid::setValues(long count, const float* src)
{
    if (!values || !src || count <= 0)
        return;
    const long n = count < long(nNodes) ? count : long(nNodes);
    std::memcpy(values, src, size_t(n) * sizeof(float));
}

void VqGrid::releaseValues()
{
    delete[] values;
    values = nullptr;
    nNodes = 0;
}

int VqGrid::loadZgkBinary(const char* path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file)
        return 0;

    unsigned char header[kZgkHeaderSize];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header)
        return 0;
    const int32_t columns = readInt32Le(header + kZgkColumnsAt);
    const int32_t rows = readInt32Le(header + kZgkRowsAt);
    const int64_t n = nodeCountOf(columns, rows);
    if (n < 0)
        return 0;

    // The file must hold every value it announces before anything is allocated.
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return 0;
    const long size = std::ftell(file.get());
    if (size < 0 || (size - kZgkHeaderSize) / 8 < n)
        return 0;
    if (std::fseek(file.get(), kZgkHeaderSize, SEEK_SET) != 0)
        return 0;

    // Read into fresh storage; the grid changes only once the whole file is in.
    std::unique_ptr<float[]> loaded(new float[size_t(n)]);
    constexpr size_t chunk = 4096;
    unsigned char buffer[chunk * 8];
    for (size_t done = 0; done < size_t(n);) {
        const size_t want = size_t(n) - done < chunk ? size_t(n) - done : chunk;
        if (std::fread(buffer, 8, want, file.get()) != want)
            return 0;
        for (size_t k = 0; k < want; ++k)
            loaded[done + k] = nearestFloat(readDoubleLe(buffer + 8 * k));
        done += want;
    }

    releaseValues();
    nColumns = columns;
    nRows = rows;
    xMin = readDoubleLe(header + kZgkXMinAt);
    yMin = readDoubleLe(header + kZgkYMinAt);
    dx = readDoubleLe(header + kZgkDxAt);
    dy = readDoubleLe(header + kZgkDyAt);
    zMin = readDoubleLe(header + kZgkZMinAt);
    zMax = readDoubleLe(header + kZgkZMaxAt);
    xMax = nColumns * dx + xMin;
    yMax = nRows * dy + yMin;
    values = loaded.release();
    nNodes = int32_t(n);
    strides[0] = 1;
    strides[1] = nColumns;
    return 1;
}

int VqGrid::columnOf(double x) const
{
    if (x < xMin)
        return 0;
    if (x > xMax)
        return nColumns;
    return heldIndex((x - xMin) / dx, nColumns);
}

int VqGrid::rowOf(double y) const
{
    if (y < yMin)
        return 0;
    if (y > yMax)
        return nRows;
    return heldIndex((y - yMin) / dy, nRows);
}

float VqGrid::nodeValue(int c, int r) const
{
    if (!values || c < 0 || c >= nColumns || r < 0 || r >= nRows)
        return nullValue;
    return values[c + int64_t(r) * nColumns];
}

float VqGrid::valueAt(double x, double y) const
{
    if (!values || nColumns < 2 || nRows < 2)
        return nullValue;
    const double fx = (x - xMin) / dx;
    const double fy = (y - yMin) / dy;
    // Truncated toward zero, the cell index must lie in -1 ... count: so the
    // fraction in (-2, count + 1). Written to be false for NaN, and checked
    // before the conversion, which is undefined outside the int range.
    if (!(fx > -2.0 && fx < nColumns + 1.0 && fy > -2.0 && fy < nRows + 1.0))
        return nullValue;
    int i = int(fx);
    int j = int(fy);
    if (i < 0)
        i = 0;
    if (i > nColumns - 2)
        i = nColumns - 2;
    if (j < 0)
        j = 0;
    if (j > nRows - 2)
        j = nRows - 2;
    const double tx = fx - i;
    const double ty = fy - j;

    // Blend along the column axis in rows j and j + 1, then along the row
    // axis, rounding to float at each level. Outside the grid tx or ty leave
    // 0 ... 1 and the edge cell is extrapolated.
    const float* v = values + i * int64_t(strides[0]) + j * int64_t(strides[1]);
    const float* above = v + strides[1];
    return vq::bilinearBlend(v[0], v[1], above[0], above[1], tx, ty);
}
