#include "analysis/refinements/closureShoulders.h"

#include "analysis/VqMicroStructure.h"
#include "kernel/outlineGeometry.h"

#include <geos/geom/GeometryFactory.h>
#include <geos/geom/Polygon.h>
#include <geos/geom/PrecisionModel.h>

#include <memory>
#include <vector>

struct ClosureNeighbours::Closures
{
    struct Closure
    {
        const VqPline* outline;
        std::unique_ptr<geos::geom::Polygon> area;
        bool positive;
    };

    const geos::geom::PrecisionModel precision{1e10};
    geos::geom::GeometryFactory::Ptr factory = geos::geom::GeometryFactory::create(&precision);
    std::vector<Closure> all;
};

ClosureNeighbours::ClosureNeighbours(const VqMicroStructure& analyser) : d(new Closures)
{
    const struct { const VqPlineList& list; bool positive; } lists[] = {
        {analyser.closedPositiveList, true}, {analyser.closedNegativeList, false},
        {analyser.faultPositiveList, true},  {analyser.faultNegativeList, false}};
    for (const auto& l : lists)
        for (const VqPline* p : l.list.plines)
            if (p)
                if (auto area = outlinePolygon(*p, *d->factory))
                    d->all.push_back({p, std::move(area), l.positive});
}

ClosureNeighbours::~ClosureNeighbours() = default;

const VqPline* ClosureNeighbours::nearest(const VqPline& outline, double distance, bool& positive) const
{
    const std::unique_ptr<geos::geom::Polygon> area = outlinePolygon(outline, *d->factory);
    if (!area)
        return nullptr;
    const Closures::Closure* best = nullptr;
    double bestDistance = 0.0;
    for (const Closures::Closure& c : d->all) {
        if (!area->isWithinDistance(c.area.get(), distance))
            continue;
        const double dist = area->distance(c.area.get());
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

const VqPline* ClosureNeighbours::plungedClosure(const VqPline& open, bool positive, double distance) const
{
    bool closurePositive = false;
    const VqPline* c = nearest(open, distance, closurePositive);
    return c && closurePositive == positive ? c : nullptr;
}

void dropClosureShoulders(VqPlineList& openPositive, VqPlineList& openNegative, const VqMicroStructure& analyser,
                          double distance)
{
    const ClosureNeighbours closures(analyser);
    for (auto [list, positive] : {std::pair{&openPositive, true}, {&openNegative, false}}) {
        QList<VqPline*>& outlines = list->plines;
        for (int i = outlines.count() - 1; i >= 0; --i) {
            if (!outlines[i])
                continue;
            bool closurePositive = false;
            if (closures.nearest(*outlines[i], distance, closurePositive) && closurePositive != positive)
                delete outlines.takeAt(i);
        }
    }
}
