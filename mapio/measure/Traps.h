#pragma once

#include "mapio/measure/Structures.h"

#include <QPointF>
#include <QPolygonF>
#include <QVector>

#include <future>
#include <memory>

struct SurfaceGrid;
class VqPlineList;
class VqTrapTree;

// Whether a run on a map measures the closures' traps, and how faults take
// part. Off unless a host asks (the tool, the Python package and the QGIS
// plugin do by default).
struct TrapOptions
{
    bool on = false;
    // Fault lines are barriers and the missing data along them seals (within
    // the analyser's faultSearchDistance); false: faults let the trap spill.
    bool faultsSeal = true;
};

// Where one closure's trap lies and where it spills, as the map layers show
// it: the trap's outline at its spill level and the spill path.
struct TrapShape
{
    int structure = -1; // index into the run's structures
    // The trap's nodes as the cells around them (one grid spacing square,
    // centred on each node), merged: polygons, each its outer ring first,
    // then its holes; rings closed, in map coordinates.
    QVector<QVector<QPolygonF>> polygons;
    // From the spill point along the steepest way up the trap it spills
    // into, to that trap's crest; for a trap that spills off the map, a short
    // line out of the map (past its border, or into the missing data beside
    // the spill point); empty when the trap never spills.
    QVector<QPointF> spillPath;
};

// The traps of a run: measured, the structures' trap measures are set and
// the outputs carry them; the shapes of every closure that has a trap.
struct TrapResults
{
    bool measured = false;
    QVector<TrapShape> shapes;
};

// The depression trees of a surface, one per direction a trap fills in
// (toward larger values, toward smaller ones), each built on a thread of its
// own from construction on, so that a run on a map builds them while the
// analysis goes on. The grid's values and the faults must stay unchanged
// until the trees are done; the destructor waits for them.
class TrapTrees
{
public:
    // Builds the tree of each direction `build` names ([0]: toward smaller
    // values, [1]: toward larger).
    TrapTrees(const SurfaceGrid& grid, const VqPlineList& faults, const TrapOptions& options,
              double faultSearchDistance, const bool build[2]);
    ~TrapTrees();
    TrapTrees(const TrapTrees&) = delete;
    TrapTrees& operator=(const TrapTrees&) = delete;

    bool has(bool fillsTowardLargerValues) const { return m_trees[fillsTowardLargerValues].valid(); }
    // The tree, once built (waits for it); has() must be true. Callable from
    // several threads at once.
    const VqTrapTree& tree(bool fillsTowardLargerValues) const;

private:
    std::shared_future<std::shared_ptr<const VqTrapTree>> m_trees[2];
};

// Measures the trap of every closed and fault structure in `structures` on
// `grid` (as the structures were measured: their crest and closing level),
// with `faults` as barriers while they seal and blank nodes within
// `faultSearchDistance` of a fault as their sealing trace. Sets each
// closure's trap measures (Structure::trap) and returns the shapes. Noses and
// closures without a crest or a closing level get no trap.
//
// A high fills toward larger values on a depth map, toward smaller ones on
// an elevation map; a low the other way. One tree per direction is built,
// only when a closure fills that way.
//
// spillsInto: where the spill path ends, up the other side of the saddle:
// at the receiving crest (the least node of the basin the flood steps down
// into), or short of it where the steepest way stops against a sealing fault
// or on a flat. Of the closures of the same relief type (high or low) whose
// outline holds that end, the smallest; "edge" when the trap spills off the
// map or into missing data, or when the way up the other side ends on the
// border or beside draining missing data (a slope rising off the map holds
// nothing); "unmapped" when no closure of that relief type holds the end (a
// trap the contours do not outline, say against a fault); empty when the
// trap never spills.
TrapResults measureTraps(QVector<Structure>& structures, const SurfaceGrid& grid, const VqPlineList& faults,
                         ZPositive zPositive, const TrapOptions& options, double faultSearchDistance);

// The same with trees already built or being built (for every direction the
// closures fill in).
TrapResults measureTraps(QVector<Structure>& structures, const SurfaceGrid& grid, ZPositive zPositive,
                         const TrapTrees& trees);
