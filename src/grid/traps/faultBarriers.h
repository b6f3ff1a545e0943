#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class VqPlineList;
struct VqSurfaceView;

namespace vq::detail {

// The sign of the turn a -> b -> c: +1 left, -1 right, 0 on one line. Exact
// for the given doubles (barring overflow).
int orientation(double ax, double ay, double bx, double by, double cx, double cy);

// Whether the closed segments a0-a1 and b0-b1 share a point (they cross, one
// ends on the other, or they overlap on one line). Exact; a segment may be a
// single point.
bool segmentsTouch(double a0x, double a0y, double a1x, double a1y, double b0x, double b0y,
                   double b1x, double b1y);

// Distance from p to the closed segment a-b (a point when a == b).
double pointSegmentDistance(double px, double py, double ax, double ay, double bx, double by);

// The steps a node owns: each join between neighbours is kept once, by the
// node it leaves toward larger columns or rows.
enum StepBit : uint8_t {
    StepEast = 1,       // (c, r) - (c + 1, r)
    StepNorth = 2,      // (c, r) - (c, r + 1)
    StepNorthEast = 4,  // (c, r) - (c + 1, r + 1)
    StepNorthWest = 8   // (c, r) - (c - 1, r + 1)
};

// The 8 neighbour directions in the order the trap code walks them:
// E, NE, N, NW, W, SW, S, SE.
constexpr int kNeighbourColumn[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kNeighbourRow[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// The fault lines as barriers on one grid: the steps between neighbours that
// cross or touch a fault segment (found over the cells each segment passes
// through), and the blank nodes within the search distance of a segment (the
// fault's trace, found in the band around each segment). Sparse: a bit per
// node for each, and the blocked steps of the few nodes that own one.
class FaultBarriers
{
public:
    // No faults: nothing blocked, nothing seals.
    FaultBarriers() = default;
    FaultBarriers(const VqSurfaceView& view, const VqPlineList& faults, double searchDistance);

    bool empty() const { return m_blocked.empty() && !m_anySealing; }

    // The StepBit steps node (c, r) owns that a fault blocks.
    uint8_t ownedBlocked(int node) const;

    // Bit k set: the step from node (c, r) to its neighbour in direction k
    // (kNeighbourColumn/Row) is blocked.
    uint8_t blockedDirections(int c, int r) const
    {
        const size_t n = size_t(c) + size_t(r) * size_t(m_columns);
        if (m_blocked.empty() || !(m_near[n >> 6] >> (n & 63) & 1))
            return 0;
        return blockedAround(c, r);
    }

    // Whether the blank node lies on a fault's trace.
    bool seals(int node) const
    {
        return m_anySealing && (m_sealing[size_t(node) >> 6] >> (node & 63) & 1);
    }

    size_t memoryBytes() const;

private:
    bool mayOwn(int node) const { return m_owners[size_t(node) >> 6] >> (node & 63) & 1; }
    uint8_t blockedAround(int c, int r) const;

    int m_columns = 0;
    int m_rows = 0;
    std::vector<uint64_t> m_owners;                // nodes that own a blocked step
    std::vector<uint64_t> m_near;                  // nodes with a blocked step, owned or not
    std::vector<std::pair<int, uint8_t>> m_blocked; // (node, StepBit mask), by node
    std::vector<uint64_t> m_sealing;               // blank nodes on a fault's trace
    bool m_anySealing = false;
};

} // namespace vq::detail
