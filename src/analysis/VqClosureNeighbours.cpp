#include "analysis/VqClosureNeighbours.h"

#include "analysis/VqResultLists.h"
#include "kernel/geosSetup.h"
#include "kernel/outlineGeometry.h"

#include <geos/geom/Polygon.h>

#include <vector>

using vq::detail::outlineFactory;
using vq::detail::outlinePolygon;

struct VqClosureNeighbours::Closures
{
    struct Closure
    {
        const VqPline* outline;
        std::unique_ptr<geos::geom::Polygon> area;
        bool positive;
    };
    std::vector<Closure> all;
};

VqClosureNeighbours::VqClosureNeighbours(const VqMicroStructure& analyser) : m_closures(new Closures)
{
    for (int k = 0; k < vqClosureListCount; ++k) {
        const VqResultList& l = vqResultLists[k];
        for (const VqPline* p : (analyser.*l.list).plines)
            if (p)
                if (auto area = outlinePolygon(*p, outlineFactory()))
                    m_closures->all.push_back({p, std::move(area), l.positive});
    }
}

VqClosureNeighbours::~VqClosureNeighbours() = default;

const VqPline* VqClosureNeighbours::nearest(const VqPline& outline, double distance, bool& positive) const
{
    const std::unique_ptr<geos::geom::Polygon> area = outlinePolygon(outline, outlineFactory());
    if (!area)
        return nullptr;
    const Closures::Closure* best = nullptr;
    double bestDistance = 0.0;
    for (const Closures::Closure& c : m_closures->all) {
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

const VqPline* VqClosureNeighbours::plungedClosure(const VqPline& open, bool positive, double distance) const
{
    bool closurePositive = false;
    const VqPline* c = nearest(open, distance, closurePositive);
    return c && closurePositive == positive ? c : nullptr;
}
