#pragma once

#include <geos/geom/Envelope.h>
#include <geos/index/strtree/TemplateSTRtree.h>

#include <vector>

namespace geos {
namespace geom {
class Polygon;
}
} // namespace geos

namespace vq::detail {

// A search tree over a fixed row of envelopes, each known by its position in
// the row, that answers which of them may lie within a distance of a given
// envelope: every one whose Envelope::distance to it is at most that
// distance, and perhaps a few a rounding further. GEOS's distance tests
// (isWithinDistance, and so distance() <= d) say false for geometries whose
// envelopes lie further apart than the distance, so asking them only about
// the positions found here answers what asking them about every position
// answers. An envelope that is null or not finite (a NaN coordinate makes it
// null) is found by every question, and a question on such an envelope finds
// every position: no test is skipped that could say true. Once made, it is
// only read: safe to ask from several threads at once.
class EnvelopeIndex
{
public:
    // `present[i]` false leaves envelope i out (a slot without a geometry);
    // none given, every envelope is in.
    explicit EnvelopeIndex(std::vector<geos::geom::Envelope> envelopes, const std::vector<bool>& present = {});
    EnvelopeIndex(const EnvelopeIndex&) = delete;
    EnvelopeIndex& operator=(const EnvelopeIndex&) = delete;

    // Positions, ascending, of the envelopes that may lie within `distance`
    // of `box` (none for a negative or NaN distance, as GEOS's tests answer).
    void near(const geos::geom::Envelope& box, double distance, std::vector<int>& positions) const;

    int size() const { return int(m_envelopes.size()); }

private:
    std::vector<geos::geom::Envelope> m_envelopes;
    std::vector<int> m_unindexed; // null or not finite: found by every question
    std::vector<int> m_absent;    // left out, ascending
    double m_reach = 0.0;         // the largest finite coordinate, in absolute value
    // Built in the constructor, after which a query only reads it.
    mutable geos::index::strtree::TemplateSTRtree<int> m_tree;
};

// GEOS computes a geometry's envelope on the first question that needs it,
// and caches it: computes those of `polygon` and of its rings now, so that
// questions from several threads at once only read the geometry.
void settleEnvelopes(const geos::geom::Polygon& polygon);

} // namespace vq::detail
