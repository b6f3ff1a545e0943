#include "kernel/BoxIndex.h"

#include "kernel/lineTests.h"
#include "geometry/planar.h"
#include "polyline/VqPlineList.h"

#include <algorithm>

namespace vq::detail {

namespace {

// The box on the integer coordinates boxesOverlap compares. The envelope
// orders each pair, so a box whose truncated edges are crossed still meets
// every box boxesOverlap says it overlaps: the tree's answer is a superset,
// and boxesOverlap has the last word.
geos::geom::Envelope envelopeOf(const VqRect& r)
{
    return geos::geom::Envelope(truncateToInt32(r.xMin), truncateToInt32(r.xMax), truncateToInt32(r.yMin),
                                truncateToInt32(r.yMax));
}

} // namespace

void boxesOf(const VqPlineList& lines, QVector<VqRect>& boxes, QVector<bool>& present)
{
    const int n = lines.getCount();
    boxes.resize(n);
    present.resize(n);
    for (int i = 0; i < n; ++i) {
        VqPline* line = lines.getPline(i);
        present[i] = line != nullptr;
        if (line)
            boxes[i] = line->calculateBox();
    }
}

BoxIndex::BoxIndex(const QVector<VqRect>& boxes, const QVector<bool>& present) : m_boxes(boxes)
{
    for (int i = 0; i < boxes.size(); ++i)
        if (present[i])
            m_tree.insert(envelopeOf(boxes[i]), i);
    m_tree.build();
}

void BoxIndex::overlapping(const VqRect& box, QVector<int>& positions) const
{
    positions.clear();
    m_tree.query(envelopeOf(box), [&](int i) {
        if (boxesOverlap(box, m_boxes[i]))
            positions.append(i);
    });
    std::sort(positions.begin(), positions.end());
}

} // namespace vq::detail
