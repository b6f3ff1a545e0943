#pragma once

#include "geometry/vqexport.h"

#include <cstdint>
#include <memory>
#include <vector>

class VqPlineList;

// Traps on a gridded surface: where a closure would spill, at what level,
// and how much it holds. Grid only: a host with a grid and fault lines uses
// it on its own; run() never calls it.
//
// The surface. The grid's nodes, each joined to its 8 neighbours. A trap
// fills from its crest in one direction of the values (VqTrapOptions):
// f = value for traps that fill toward larger values, f = -value otherwise
// (the surface turned over). Everything below is said in f: a trap fills
// from its crest, its least f, upward.
//
// Nodes and joins. A node is blank when its value is NaN or beyond
// +-99999999, valid otherwise. Two valid nodes that are neighbours are
// joined, unless faults seal and the straight segment between them crosses
// or touches a segment of a fault line (the polylines of `faults`, segments
// between consecutive nodes, x and y only). Node (c, r) lies at
// (xMin + c * dx, yMin + r * dy) as computed in doubles; the crossing test is
// exact for those coordinates.
//
// What drains and what seals. A valid node drains when it lies on the
// grid's outermost rows or columns, or when one of its 8 neighbours is a
// blank node that drains. While faults seal, a blank node whose distance to
// a fault segment is at most faultSearchDistance seals (it is the fault's
// trace); every other blank node drains. Without faultsSeal, fault traces
// drain too and steps cross faults.
//
// Order and ties. Nodes are ordered by (f, index): lower f first, and among
// equal f the lower node index c + r * columns first. Every "least",
// "lowest" and "first" below follows this order. Levels are the grid's
// stored float values (no interpolation), compared exactly; -0 equals 0.
//
// The flood from a crest node s with closing level L (in f: closingLevel,
// or -closingLevel when turned over). The flood F starts empty and rises
// level by level: its next level λ is the least f among the valid nodes
// joined to F (at first, f(s)). A flat is a set of nodes of equal f joined
// through nodes of that f; the flood takes in a level at once:
//
//  - Below the closing level (double(λ) < L, strictly: a node exactly at the
//    closing level lies on the closing contour, not inside it), the flood
//    takes in every node at or below λ joined to F (or s) through nodes at
//    or below λ: the flats at λ and every lower basin they reach (the crests
//    of closures nested in this one). If any node taken in drains, the trap
//    drains inside its closure: OffMap at λ, the spill point being the least
//    draining node taken in, drainsInsideClosure set, and the trap is F
//    after taking in.
//  - At or above the closing level (double(λ) >= L), the flood takes in the
//    flats at λ joined to F (or the flat of s, when the closing level lies
//    at or below f(s)): X. Then, in index order over X, the first node that
//    drains, or that is joined to a node below λ outside F, decides: one that
//    drains spills the trap off the map there (OffMap; a node that does both
//    drains); otherwise the trap spills into another basin there (IntoTrap):
//    the flood steps down into the least of that node's joined neighbours
//    below λ outside F, and receivingCrest is the least node of that
//    neighbour's basin (the nodes below λ joined to it through nodes below
//    λ), the crest on the other side of the saddle. The trap is F and X.
//  - When no valid node is joined to F, the trap never spills: Sealed, its
//    level the highest f it floods, and the trap is F (all joined to s).
//
// The level is thus always the level at which the spill point was reached
// (the spill point itself lies at it, except when a closure drains inside
// through a lower basin it took in). A trap at a level λ holds its nodes;
// nodeCount counts them, area = nodeCount * dx * dy, and volume =
// (Σ (λ - f)) * dx * dy over them, the sum exact before it is rounded once
// (nodes at the level add nothing).

// A grid's values as the trap analysis reads them, not copied: node (c, r) at
// (xMin + c * dx, yMin + r * dy), value values[c + r * columns]; NaN and
// values beyond +-99999999 are blank. The values must outlive the VqTrapTree
// made from them and stay unchanged. A view without values, with no columns
// or rows, more than 2^31 - 1 nodes, or a spacing that is not finite and
// positive, holds no node: every crest on it is invalid.
struct VqSurfaceView
{
    const float* values = nullptr;
    int columns = 0;
    int rows = 0;
    double xMin = 0.0;
    double yMin = 0.0;
    double dx = 1.0;
    double dy = 1.0;
};

struct VqTrapOptions
{
    // True: traps fill from their crest toward larger values (highs on a
    // depth map, lows on an elevation map); false: toward smaller values.
    bool fillsTowardLargerValues = true;
    // True: fault lines are barriers and their traces seal; false: faults
    // take no part.
    bool faultsSeal = true;
    // A blank node at most this far from a fault segment is the fault's trace
    // (map units). Negative or NaN: no blank node seals.
    double faultSearchDistance = 200.0;
};

// Where one closure's trap spills.
struct VqSpill
{
    enum Kind {
        IntoTrap, // steps down into another basin at the spill point
        OffMap,   // reaches a node on the grid's border or beside a draining blank node
        Sealed    // never spills
    };
    Kind kind = Sealed;
    // The spill level as a stored grid value (not f); Sealed: the last level
    // the flood reaches (its highest f), as a stored value.
    float level = 0.0f;
    int node = -1;           // the spill point, node c + r * columns; -1 when Sealed
    int receivingCrest = -1; // IntoTrap: the crest node of the basin the spill steps into; else -1
    // OffMap only: the flood drained below the closing level, so the closure
    // itself is not sealed; its trap then holds every node at or below the
    // level joined to the crest through such nodes.
    bool drainsInsideClosure = false;
    int64_t nodeCount = 0;   // nodes of the trap at the spill level (all it floods when Sealed)
    double area = 0.0;       // nodeCount * dx * dy, map units²
    double volume = 0.0;     // between the spill level and the surface over the trap, map units² × z units
};

// The depression tree of the whole surface, built once in one pass over the
// grid (every basin, the level and node where it spills or merges, and the
// basin it merges into), then asked per closure. The answers are those of
// the flood above, exactly. A crest that is not a valid node of the grid
// answers Sealed with node -1 and nodeCount 0. On a grid of one row or one
// column every node drains, so every trap spills off the map at its crest.
// The const members may be called from several threads at once.
class VQ_EXPORT VqTrapTree
{
public:
    VqTrapTree(const VqSurfaceView& surface, const VqPlineList& faults, const VqTrapOptions& options);
    ~VqTrapTree();
    VqTrapTree(const VqTrapTree&) = delete;
    VqTrapTree& operator=(const VqTrapTree&) = delete;

    // The smallest trap that holds a closure whose crest is `crestNode` and
    // whose closing contour lies at `closingLevel` (a stored grid value): the
    // flood from the crest, lowest first, stays inside the closure below the
    // closing level (taking in the crests of closures nested in it); at or
    // above it, the spill level is the level at which the flood would step
    // down into another basin, or reaches a node on the border or beside a
    // draining blank node. The rule in full is written above.
    VqSpill spillOf(int crestNode, double closingLevel) const;

    // The nodes of that trap at its spill level, ascending: nodeCount of them
    // for the spill spillOf gave for this crest.
    std::vector<int> trapNodes(int crestNode, const VqSpill& spill) const;

    // The steepest way down from `node` toward the crest of the basin it lies
    // in: `node` first, then each step to the joined neighbour that lies
    // below the current node in (f, index) order with the greatest drop in f
    // per map-unit distance (ties: the lower index), ending at a node with no
    // joined neighbour below it: a crest, or on a flat, a node of the flat.
    // Empty for a node that is not valid.
    std::vector<int> pathToCrest(int node) const;

private:
    struct Tree;
    std::unique_ptr<Tree> m_tree;
};
