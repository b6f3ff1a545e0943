/*
 * Finds the closure nearest to a given outline, within a distance. The constructor turns the
 * closure outlines of the analyser's lists into polygons once and indexes their envelopes; each
 * query narrows the candidates by envelope, then measures exact distances. The outlines stay the
 * analyser's, so it must outlive this object with its lists unchanged.
 */
#include "analysis/VqClosureNeighbours.h"

#include "analysis/VqResultLists.h"
#include "kernel/EnvelopeIndex.h"
#include "kernel/geosSetup.h"
#include "kernel/outlineGeometry.h"

#include <geos/geom/Polygon.h>

#include <vector>

using vq::detail::EnvelopeIndex;
using vq::detail::outlineFactory;
using vq::detail::outlinePolygon;

struct VqClosureNeighbours::Closures
{
    // `outline` is borrowed and is what a query returns; `area` is owned here and serves only for
    // measuring.
    struct Closure
    {
        const VqPline* outline;
        std::unique_ptr<geos::geom::Polygon> area;
        bool positive;
    };

    // The closures in the order of the lists, and their envelopes in that
    // order: the nearest of equally near closures is the first of them.
    std::vector<Closure> all;
    std::unique_ptr<EnvelopeIndex> index;
};

VqClosureNeighbours::VqClosureNeighbours(const VqMicroStructure& analyser) : m_closures(new Closures)
{
    std::vector<geos::geom::Envelope> envelopes;
    for (int k = 0; k < vqClosureListCount; ++k) {
        const VqResultList& l = vqResultLists[k];
        for (const VqPline* p : (analyser.*l.list).plines)
            if (p)
                if (auto area = outlinePolygon(*p, outlineFactory())) {
                    vq::detail::settleEnvelopes(*area);
                    envelopes.push_back(*area->getEnvelopeInternal());
                    m_closures->all.push_back({p, std::move(area), l.positive});
                }
    }
    m_closures->index = std::make_unique<EnvelopeIndex>(std::move(envelopes));
}

VqClosureNeighbours::~VqClosureNeighbours() = default;

const VqPline* VqClosureNeighbours::nearest(const VqPline& outline, double distance, bool& positive) const
{
    const std::unique_ptr<geos::geom::Polygon> area = outlinePolygon(outline, outlineFactory());
    // Without a polygon there is nothing to measure; `positive` is left untouched whenever null is
    // returned.
    if (!area)
        return nullptr;
    // Only the closures whose envelopes may lie within the distance can pass
    // the distance test; they are tested in the lists' order.
    std::vector<int> near;
    m_closures->index->near(*area->getEnvelopeInternal(), distance, near);
    const Closures::Closure* best = nullptr;
    double bestDistance = 0.0;
    for (int k : near) {
        const Closures::Closure& c = m_closures->all[std::size_t(k)];
        if (!area->isWithinDistance(c.area.get(), distance))
            continue;
        const double dist = area->distance(c.area.get());
        // The strict comparison lets an equally near later closure lose to the earlier one.
        if (!best || dist < bestDistance) {
            best = &c;
            bestDistance = dist;
        }
    }
    if (!best)
        return nullptr;
    positive = best->positive;
    return best->outline;
}

const VqPline* VqClosureNeighbours::plungedClosure(const VqPline& open, bool positive, double distance) const
{
    bool closurePositive = false;
    const VqPline* c = nearest(open, distance, closurePositive);
    // The sign is tested on the nearest closure alone: with a negative one at 3 and a positive one
    // at 5, asking for positive within 10 gives null.
    return c && closurePositive == positive ? c : nullptr;
}
