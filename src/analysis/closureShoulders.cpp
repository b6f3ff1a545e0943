/*
 * Measures open outlines against the analyser's closures and decides by the class of the nearest
 * one. Closures turns the four closure lists into polygons once, and its nearest() serves both the
 * dropping of shoulders and the search for a plunge.
 */
#include "analysis/closureShoulders.h"

#include "analysis/VqMicroStructure.h"
#include "analysis/outlineGeometry.h"

#include <geos/geom/GeometryFactory.h>
#include <geos/geom/Polygon.h>
#include <geos/geom/PrecisionModel.h>

#include <memory>
#include <vector>

namespace {

struct Closure
{
    // Borrowed from the analyser's list, which must outlive this record.
    const VqPline* outline;
    std::unique_ptr<geos::geom::Polygon> area;
    bool positive;
};

class Closures
{
public:
    explicit Closures(const VqMicroStructure& analyser)
        : factory(geos::geom::GeometryFactory::create(&precision))
    {
        const struct { const VqPlineList& list; bool positive; } lists[] = {
            {analyser.closedPositiveList, true}, {analyser.closedNegativeList, false},
            {analyser.faultPositiveList, true},  {analyser.faultNegativeList, false}};
        for (const auto& l : lists)
            for (const VqPline* p : l.list.plines)
                if (p)
                    if (auto area = outlinePolygon(*p, *factory))
                        all.push_back({p, std::move(area), l.positive});
    }

    // The nearest closure within `distance` of the outline, or null.
    const Closure* nearest(const VqPline& outline, double distance) const
    {
        const std::unique_ptr<geos::geom::Polygon> area = outlinePolygon(outline, *factory);
        if (!area)
            return nullptr;
        const Closure* best = nullptr;
        double bestDistance = 0.0;
        for (const Closure& c : all) {
            // Closures out of range are passed over before their exact distance is taken. On equal
            // distances the strict comparison below keeps the earlier one, in the order of the
            // lists.
            if (!area->isWithinDistance(c.area.get(), distance))
                continue;
            const double d = area->distance(c.area.get());
            if (!best || d < bestDistance) {
                best = &c;
                bestDistance = d;
            }
        }
        return best;
    }

private:
    // Declared before the factory, whose creation takes its address.
    const geos::geom::PrecisionModel precision{1e10};
    geos::geom::GeometryFactory::Ptr factory;
    std::vector<Closure> all;
};

} // namespace

void dropClosureShoulders(VqPlineList& openPositive, VqPlineList& openNegative, const VqMicroStructure& analyser,
                          double distance)
{
    const Closures closures(analyser);
    for (auto [list, positive] : {std::pair{&openPositive, true}, {&openNegative, false}}) {
        QList<VqPline*>& outlines = list->plines;
        // Runs backwards because takeAt shifts the later entries down; the indices still to come
        // stay valid.
        for (int i = outlines.count() - 1; i >= 0; --i) {
            if (!outlines[i])
                continue;
            const Closure* c = closures.nearest(*outlines[i], distance);
            if (c && c->positive != positive)
                delete outlines.takeAt(i);
        }
    }
}

// Only the nearest closure counts: for a positive structure with a negative closure 100 away and a
// positive one 200 away, the answer is null. Each call measures the lists afresh, and the result
// still belongs to the analyser.
const VqPline* plungedClosure(const VqPline& open, bool positive, const VqMicroStructure& analyser, double distance)
{
    const Closures closures(analyser);
    const Closure* c = closures.nearest(open, distance);
    return c && c->positive == positive ? c->outline : nullptr;
}
