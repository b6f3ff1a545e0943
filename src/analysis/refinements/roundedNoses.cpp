#include "analysis/refinements/roundedNoses.h"

#include "analysis/VqRunOptions.h"
#include "analysis/runProgress.h"
#include "analysis/stages/openStructures.h"
#include "kernel/geosSetup.h"
#include "kernel/outlineGeometry.h"
#include "kernel/polygonRegions.h"
#include "polyline/VqPlineList.h"

#include <geos/geom/Polygon.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace vq::detail {

void addRoundedNoses(VqPlineList& contours, const OpenSearch& coarse, const OutlineRule& rule, const VqGrid& grid,
                     VqPlineList& positive, VqPlineList& negative)
{
    VqPlineList found[2];
    {
        const VqRunOptions silent;
        RunProgress progress(silent);
        searchOpenStructures(contours, coarse, rule, &grid, progress, found[0], found[1]);
    }

    const geos::geom::GeometryFactory& factory = outlineFactory();
    std::vector<std::unique_ptr<geos::geom::Polygon>> known;
    for (const VqPlineList* list : {&positive, &negative})
        for (const VqPline* p : list->plines)
            if (p)
                if (auto area = outlinePolygon(*p, factory))
                    known.push_back(std::move(area));

    VqPlineList* targets[2] = {&positive, &negative};
    for (int k = 0; k < 2; ++k)
        for (VqPline*& p : found[k].plines) {
            const std::unique_ptr<geos::geom::Polygon> area = p ? outlinePolygon(*p, factory) : nullptr;
            if (!area)
                continue;
            // A bend found already may reach into the rounded nose's outline,
            // as the shoulder of its contours does; one covering a quarter
            // of it (or of itself) is the same structure.
            bool overlaps = false;
            for (const auto& other : known)
                overlaps = overlaps
                    || overlapArea(*area, *other) > 0.25 * std::min(area->getArea(), other->getArea());
            if (!overlaps) {
                targets[k]->addPline(p);
                p = nullptr;
            }
        }
}

} // namespace vq::detail
