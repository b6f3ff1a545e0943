/*
 * Builds the fault barriers, then the depression tree over them, once in the constructor; each
 * query only forwards to that tree.
 */
#include "grid/VqTraps.h"

#include "grid/traps/depressionTree.h"
#include "grid/traps/faultBarriers.h"
#include "grid/traps/trapSurface.h"

struct VqTrapTree::Tree
{
    // The tree's surface keeps a pointer to this member, so it must stay at this address and
    // outlive the tree.
    vq::detail::FaultBarriers barriers;
    vq::detail::DepressionTree tree;
};

VqTrapTree::VqTrapTree(const VqSurfaceView& surface, const VqPlineList& faults,
                       const VqTrapOptions& options)
    : m_tree(new Tree)
{
    using namespace vq::detail;
    if (options.faultsSeal && TrapSurface::usableView(surface))
        m_tree->barriers = FaultBarriers(surface, faults, options.faultSearchDistance);
    // Filling toward smaller values turns the surface over: a stored 2500 is swept as f = -2500.
    m_tree->tree = DepressionTree(
        TrapSurface(surface, !options.fillsTowardLargerValues, &m_tree->barriers));
}

// Defaulted here because unique_ptr needs the complete Tree to delete it.
VqTrapTree::~VqTrapTree() = default;

VqSpill VqTrapTree::spillOf(int crestNode, double closingLevel) const
{
    return m_tree->tree.spillOf(crestNode, closingLevel);
}

std::vector<int> VqTrapTree::trapNodes(int crestNode, const VqSpill& spill) const
{
    return m_tree->tree.trapNodes(crestNode, spill);
}

std::vector<int> VqTrapTree::pathToCrest(int node) const
{
    return m_tree->tree.pathToCrest(node);
}
