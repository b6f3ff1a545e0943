#include "analysis/refinements/roundedNoses.h"

#include "analysis/VqMicroStructure.h"
#include "analysis/stages/openStructures.h"
#include "kernel/outlineGeometry.h"
#include "analysis/runProgress.h"

#include <geos/geom/Geometry.h>
#include <geos/geom/GeometryFactory.h>
#include <geos/geom/Polygon.h>
#include <geos/geom/PrecisionModel.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Restores the analyser's offset tolerance however the search ends.
class ToleranceOverride
{
public:
    ToleranceOverride(VqMicroStructure& a, double tolerance) : analyser(a), kept(a.offsetTolerance)
    {
        analyser.offsetTolerance = tolerance;
    }
    ~ToleranceOverride() { analyser.offsetTolerance = kept; }
    ToleranceOverride(const ToleranceOverride&) = delete;
    ToleranceOverride& operator=(const ToleranceOverride&) = delete;

private:
    VqMicroStructure& analyser;
    double kept;
};

} // namespace

void addRoundedNoses(VqMicroStructure& analyser, double tolerance)
{
    // The structures found so far wait aside while the second search fills
    // the open lists.
    VqPlineList found[2];
    std::swap(found[0].plines, analyser.openPositiveList.plines);
    std::swap(found[1].plines, analyser.openNegativeList.plines);
    {
        const ToleranceOverride coarse(analyser, tolerance);
        const VqRunOptions silent;
        RunProgress progress(silent);
        searchOpenStructures(analyser, true, progress);
    }
    std::swap(found[0].plines, analyser.openPositiveList.plines);
    std::swap(found[1].plines, analyser.openNegativeList.plines);

    const geos::geom::PrecisionModel precision(1e10);
    const geos::geom::GeometryFactory::Ptr factory = geos::geom::GeometryFactory::create(&precision);
    std::vector<std::unique_ptr<geos::geom::Polygon>> known;
    for (const VqPlineList* list : {&analyser.openPositiveList, &analyser.openNegativeList})
        for (const VqPline* p : list->plines)
            if (p)
                if (auto area = outlinePolygon(*p, *factory))
                    known.push_back(std::move(area));

    VqPlineList* targets[2] = {&analyser.openPositiveList, &analyser.openNegativeList};
    for (int k = 0; k < 2; ++k)
        for (VqPline*& p : found[k].plines) {
            const std::unique_ptr<geos::geom::Polygon> area = p ? outlinePolygon(*p, *factory) : nullptr;
            if (!area)
                continue;
            // A bend found already may reach into the rounded nose's outline,
            // as the shoulder of its contours does; one covering a quarter
            // of it (or of itself) is the same structure.
            bool overlaps = false;
            for (const auto& other : known)
                overlaps = overlaps
                    || (area->intersects(other.get())
                        && area->intersection(other.get())->getArea()
                            > 0.25 * std::min(area->getArea(), other->getArea()));
            if (!overlaps) {
                targets[k]->addPline(p);
                p = nullptr;
            }
        }
}
