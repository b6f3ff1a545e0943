#pragma once

#include "grid/VqTraps.h"
#include "grid/traps/faultBarriers.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vq::detail {

// A stored value that is a level of the surface: not NaN, within +-99999999.
inline bool validValue(float v)
{
    return std::fabs(double(v)) <= 99999999.0;
}

// An unsigned key that orders levels as floats do, -0 as 0: (f, index)
// order is key order, then index order.
inline uint32_t levelKey(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    if (bits == 0x80000000u)
        bits = 0;
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// The surface as the traps see it: f at each node (the stored value, or its
// negation when the surface is turned over), which nodes are valid, which
// neighbours are joined and which nodes drain. Reads the view's values in
// place.
class TrapSurface
{
public:
    // The view holds nodes the traps can use (VqSurfaceView says when).
    static bool usableView(const VqSurfaceView& view)
    {
        return view.values && view.columns > 0 && view.rows > 0
            && int64_t(view.columns) * view.rows <= std::numeric_limits<int>::max()
            && std::isfinite(view.dx) && view.dx > 0 && std::isfinite(view.dy) && view.dy > 0
            && std::isfinite(view.xMin) && std::isfinite(view.yMin);
    }

    TrapSurface() = default;
    TrapSurface(const VqSurfaceView& view, bool turnedOver, const FaultBarriers* barriers)
    {
        if (!usableView(view))
            return;
        m_values = view.values;
        m_columns = view.columns;
        m_rows = view.rows;
        m_nodeCount = view.columns * view.rows;
        m_dx = view.dx;
        m_dy = view.dy;
        m_turnedOver = turnedOver;
        m_barriers = barriers && !barriers->empty() ? barriers : nullptr;
        const double diagonal = std::hypot(view.dx, view.dy);
        const double lengths[8] = {view.dx, diagonal, view.dy, diagonal,
                                   view.dx, diagonal, view.dy, diagonal};
        for (int k = 0; k < 8; ++k) {
            m_stepLength[k] = lengths[k];
            m_offset[k] = kNeighbourColumn[k] + kNeighbourRow[k] * m_columns;
        }
    }

    const float* values() const { return m_values; }
    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    int nodeCount() const { return m_nodeCount; }
    double dx() const { return m_dx; }
    double dy() const { return m_dy; }
    bool turnedOver() const { return m_turnedOver; }
    const FaultBarriers* barriers() const { return m_barriers; }
    int offset(int k) const { return m_offset[k]; }
    double stepLength(int k) const { return m_stepLength[k]; }

    bool valid(int n) const { return n >= 0 && n < m_nodeCount && validValue(m_values[n]); }
    // f at a valid node.
    float level(int n) const { return m_turnedOver ? -m_values[n] : m_values[n]; }
    // f of a level as a stored value, and back.
    float storedValue(float f) const { return m_turnedOver ? -f : f; }

    // a before b in (f, index) order.
    bool before(int a, int b) const
    {
        const float fa = level(a), fb = level(b);
        return fa < fb || (fa == fb && a < b);
    }

    // Whether a blank node drains (it is not a sealing fault trace).
    bool blankDrains(int n) const { return !(m_barriers && m_barriers->seals(n)); }

    // Whether the valid node n drains: on the border, or beside a blank node
    // that drains.
    bool drains(int n) const
    {
        const int c = n % m_columns, r = n / m_columns;
        if (c == 0 || r == 0 || c == m_columns - 1 || r == m_rows - 1)
            return true;
        for (int k = 0; k < 8; ++k) {
            const int m = n + m_offset[k];
            if (!validValue(m_values[m]) && blankDrains(m))
                return true;
        }
        return false;
    }

    // fn(m, k) for each valid neighbour m joined to the valid node n, k its
    // direction.
    template <class Fn>
    void forEachJoined(int n, Fn&& fn) const
    {
        const int c = n % m_columns, r = n / m_columns;
        const uint8_t blocked = m_barriers ? m_barriers->blockedDirections(c, r) : 0;
        for (int k = 0; k < 8; ++k) {
            const int cc = c + kNeighbourColumn[k], rr = r + kNeighbourRow[k];
            if (cc < 0 || rr < 0 || cc >= m_columns || rr >= m_rows || (blocked >> k & 1))
                continue;
            const int m = n + m_offset[k];
            if (validValue(m_values[m]))
                fn(m, k);
        }
    }

private:
    const float* m_values = nullptr;
    int m_columns = 0;
    int m_rows = 0;
    int m_nodeCount = 0;
    double m_dx = 1.0;
    double m_dy = 1.0;
    bool m_turnedOver = false;
    const FaultBarriers* m_barriers = nullptr;
    int m_offset[8] = {};
    double m_stepLength[8] = {};
};

} // namespace vq::detail
