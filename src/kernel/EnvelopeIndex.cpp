#include "kernel/EnvelopeIndex.h"

#include <geos/geom/LinearRing.h>
#include <geos/geom/Polygon.h>

#include <algorithm>
#include <cmath>

namespace vq::detail {

namespace {

bool isFinite(const geos::geom::Envelope& e)
{
    return !e.isNull() && std::isfinite(e.getMinX()) && std::isfinite(e.getMaxX()) && std::isfinite(e.getMinY())
        && std::isfinite(e.getMaxY());
}

double largestCoordinate(const geos::geom::Envelope& e)
{
    return std::max({std::abs(e.getMinX()), std::abs(e.getMaxX()), std::abs(e.getMinY()), std::abs(e.getMaxY())});
}

} // namespace

EnvelopeIndex::EnvelopeIndex(std::vector<geos::geom::Envelope> envelopes, const std::vector<bool>& present)
    : m_envelopes(std::move(envelopes)), m_tree(10, m_envelopes.size())
{
    for (std::size_t i = 0; i < m_envelopes.size(); ++i) {
        const geos::geom::Envelope& e = m_envelopes[i];
        if (!present.empty() && !present[i]) {
            m_absent.push_back(int(i));
        } else if (isFinite(e)) {
            m_tree.insert(e, int(i));
            m_reach = std::max(m_reach, largestCoordinate(e));
        } else {
            m_unindexed.push_back(int(i));
        }
    }
    m_tree.build();
}

void EnvelopeIndex::near(const geos::geom::Envelope& box, double distance, std::vector<int>& positions) const
{
    positions.clear();
    if (!(distance >= 0.0))
        return;
    if (!isFinite(box) || !std::isfinite(distance)) {
        std::size_t absent = 0;
        for (int i = 0; i < size(); ++i)
            if (absent < m_absent.size() && m_absent[absent] == i)
                ++absent;
            else
                positions.push_back(i);
        return;
    }
    // Envelope::distance subtracts coordinates, which rounds in the last
    // bits of the largest of them: the search box reaches a margin far
    // beyond that further, so that no envelope it rounds to within the
    // distance is missed. The tree's own comparisons are exact.
    const double margin = 1e-12 * (std::max(m_reach, largestCoordinate(box)) + distance);
    geos::geom::Envelope reach = box;
    reach.expandBy(distance + margin);
    positions = m_unindexed;
    if (!m_tree.built())
        return;
    // The tree finds the envelopes within the distance along each axis; of
    // those, the ones within it across the corner, as the margin rounds.
    m_tree.query(reach, [&](int i) {
        if (m_envelopes[std::size_t(i)].distance(box) <= distance + margin)
            positions.push_back(i);
    });
    std::sort(positions.begin(), positions.end());
}

void settleEnvelopes(const geos::geom::Polygon& polygon)
{
    polygon.getEnvelopeInternal();
    polygon.getExteriorRing()->getEnvelopeInternal();
    for (std::size_t k = 0; k < polygon.getNumInteriorRing(); ++k)
        polygon.getInteriorRingN(k)->getEnvelopeInternal();
}

} // namespace vq::detail
