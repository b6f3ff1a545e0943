#include "analysis/refinements/roundedNoses.h"

#include "analysis/runProgress.h"
#include "analysis/stages/openStructures.h"
#include "kernel/EnvelopeIndex.h"
#include "kernel/geosSetup.h"
#include "kernel/outlineGeometry.h"
#include "kernel/polygonRegions.h"
#include "parallel/threadPool.h"
#include "polyline/VqPlineList.h"

#include <geos/geom/Polygon.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace vq::detail {

void addRoundedNoses(VqPlineList& contours, const OpenSearch& coarse, const OutlineRule& rule, const VqGrid& grid,
                     RunProgress& progress, VqPlineList& positive, VqPlineList& negative)
{
    VqPlineList found[2];
    searchOpenStructures(contours, coarse, rule, &grid, progress, found[0], found[1],
                         {"rounded noses", "rounded nose outlines"});
    if (progress.cancelled())
        return;

    // The outlines known already, and their envelopes: an outline can only
    // share area with those whose envelopes meet its own (overlapArea is 0
    // for the others, which decides nothing).
    std::vector<const VqPline*> known;
    std::vector<geos::geom::Envelope> envelopes;
    for (const VqPlineList* list : {&positive, &negative})
        for (const VqPline* p : list->plines)
            if (p)
                if (auto area = outlinePolygon(*p, outlineFactory())) {
                    known.push_back(p);
                    envelopes.push_back(*area->getEnvelopeInternal());
                }
    const EnvelopeIndex index(std::move(envelopes));

    // Each found structure is weighed against the known outlines alone, never
    // against another found one, so they are weighed side by side; each on
    // its thread builds the polygons it weighs with that thread's factory.
    struct Found
    {
        int list;
        VqPline** outline;
        bool added = false;
    };
    std::vector<Found> all;
    for (int k = 0; k < 2; ++k)
        for (VqPline*& p : found[k].plines)
            all.push_back({k, &p});
    forEachOnPool(int(all.size()), [&](int i) {
        VqPline* p = *all[std::size_t(i)].outline;
        const geos::geom::GeometryFactory& factory = outlineFactory();
        const std::unique_ptr<geos::geom::Polygon> area = p ? outlinePolygon(*p, factory) : nullptr;
        if (!area)
            return;
        // A bend found already may reach into the rounded nose's outline,
        // as the shoulder of its contours does; one covering a quarter
        // of it (or of itself) is the same structure. The known outlines
        // are weighed in their order up to the first that covers so much.
        std::vector<int> meeting;
        index.near(*area->getEnvelopeInternal(), 0.0, meeting);
        bool overlaps = false;
        for (int j : meeting) {
            const std::unique_ptr<geos::geom::Polygon> other = outlinePolygon(*known[std::size_t(j)], factory);
            if (overlapArea(*area, *other) > 0.25 * std::min(area->getArea(), other->getArea())) {
                overlaps = true;
                break;
            }
        }
        all[std::size_t(i)].added = !overlaps;
    }, &progress);
    if (progress.cancelled())
        return;

    VqPlineList* targets[2] = {&positive, &negative};
    for (Found& f : all)
        if (f.added) {
            targets[f.list]->addPline(*f.outline);
            *f.outline = nullptr;
        }
}

} // namespace vq::detail
