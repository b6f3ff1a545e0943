#pragma once

#include "geometry/VqRect.h"

#include <geos/index/strtree/TemplateSTRtree.h>

#include <QVector>

class VqPlineList;

namespace vq::detail {

// The boxes of a list's polylines, computed (and cached) now, and which
// slots hold a polyline: the input of a BoxIndex over the list.
void boxesOf(const VqPlineList& lines, QVector<VqRect>& boxes, QVector<bool>& present);

// A search tree over a fixed set of boxes, each known by its position in the
// set, that answers which of them overlap a box by boxesOverlap: the same
// answer as testing every box, without testing every box.
class BoxIndex
{
public:
    // `present[i]` false leaves box i out (an empty slot of a list).
    BoxIndex(const QVector<VqRect>& boxes, const QVector<bool>& present);

    // Positions, ascending, of the boxes that overlap `box` (boxesOverlap).
    // Only reads the index: safe to ask from several threads at once.
    void overlapping(const VqRect& box, QVector<int>& positions) const;

private:
    QVector<VqRect> m_boxes;
    // Built in the constructor, after which a query only reads it.
    mutable geos::index::strtree::TemplateSTRtree<int> m_tree;
};

} // namespace vq::detail
