#pragma once

#include "grid/VqTraps.h"
#include "grid/traps/trapSurface.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vq::detail {

// One basin of the depression tree: a connected piece of the surface below a
// level, from the level at which it formed (a new crest, or basins merging at
// a saddle) to the level at which it merges with another (its parent then).
// Between the two it only grows. Levels are f (TrapSurface::level).
struct TrapBasin
{
    float level = 0;      // the level at which it formed
    float top = 0;        // the highest level it took in
    int parent = -1;      // the basin it merged into; -1: it never merges
    int crest = -1;       // its least node in (f, index) order
    int root = -1;        // its union-find root while the tree is built
    int64_t count = 0;    // nodes when it merged (or, never merging, in the end)

    // Its first draining node while it lived (or from its start).
    bool drained = false;
    float drainLevel = 0;
    int outlet = -1;      // the least draining node it holds
    int64_t drainCount = 0;
    double drainVolume = 0; // Σ (drainLevel - f) over it then, exact then rounded

    // Where a flood holding it spills at its merge (basins not yet drained).
    VqSpill::Kind exitKind = VqSpill::Sealed;
    int exitNode = -1;
    int exitCrest = -1;   // IntoTrap: the crest across the saddle
    int64_t exitCount = 0;
    double exitVolume = 0; // Σ (parent's level - f) over it

    double sealedVolume = 0; // never merging: Σ (top - f) over it
};

// Figures of one build, for the benchmarks.
struct TrapTreeStats
{
    int64_t validNodes = 0;
    size_t basins = 0;
    size_t leaves = 0;
    size_t peakBytes = 0; // the build's buffers at their largest, the values not counted
    size_t heldBytes = 0; // what the finished tree keeps
    double sortSeconds = 0;  // the radix sort
    double sweepSeconds = 0; // the sweep over the sorted nodes
};

// The depression tree of a surface: the valid nodes sorted once by (f, index)
// (a radix sort on the levels' bits), swept lowest first with a union-find
// over the joins, each level's nodes taken in together so that flats are
// handled whole. It records for every basin where it first drains, where a
// flood holding it spills when it merges, and what it holds then; the
// answers per crest climb the tree from the basin of the crest.
class DepressionTree
{
public:
    DepressionTree() = default;
    explicit DepressionTree(const TrapSurface& surface);

    VqSpill spillOf(int crest, double closingLevel) const;
    std::vector<int> trapNodes(int crest, const VqSpill& spill) const;
    std::vector<int> pathToCrest(int node) const;

    const std::vector<TrapBasin>& basins() const { return m_basins; }
    // The basin that formed at the crest node `crest` (a local least node), or -1.
    int leafOfCrest(int crest) const;
    // The basin holding the valid node x just after the sweep took in f(x).
    int basinAt(int x) const;
    const TrapTreeStats& stats() const { return m_stats; }

private:
    class Builder;

    int steepestBelow(int x) const;
    int leastJoinedBelow(int x, float level) const;
    int basinBelow(int x, float level) const;
    void collectFlat(int s, std::vector<int>& flat) const;
    VqSpill answer(VqSpill::Kind kind, float level, int node, int receivingCrest, bool inside,
                   int64_t count, double volume) const;
    VqSpill spillFrom(int basin) const;

    TrapSurface m_surface;
    std::vector<TrapBasin> m_basins;
    std::vector<std::pair<int, int>> m_leaves; // (crest node, basin), by crest
    TrapTreeStats m_stats;
};

} // namespace vq::detail
