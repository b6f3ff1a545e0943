#include "analysis/refinements/noseJoins.h"

#include "kernel/EnvelopeIndex.h"
#include "kernel/geosSetup.h"
#include "kernel/outlineGeometry.h"
#include "geometry/planar.h"
#include "grid/VqGrid.h"
#include "grid/gridStatistics.h"
#include "parallel/threadPool.h"
#include "polyline/VqPlineList.h"

#include <geos/algorithm/MinimumDiameter.h>
#include <geos/geom/CoordinateSequence.h>
#include <geos/geom/Geometry.h>
#include <geos/geom/LinearRing.h>
#include <geos/geom/Point.h>
#include <geos/geom/GeometryFactory.h>
#include <geos/geom/Polygon.h>
#include <geos/util/UnsupportedOperationException.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace vq::detail {

namespace {

// The centroid getCentroid() gives, in the polygon's precision, without
// making a point of it: no geometry is made with the polygon's factory, so
// that threads other than the factory's may ask. Outlines are never empty;
// an empty polygon has no centroid to read, as its empty point has none.
geos::geom::Coordinate centroidOf(const geos::geom::Polygon& p)
{
    geos::geom::Coordinate c;
    if (!p.getCentroid(c))
        throw geos::util::UnsupportedOperationException("the centroid of an empty outline");
    return c;
}

// Whether b lies straight down or up the slope from a, as the bend of the
// next contour of one nose does: the line between their centroids runs
// within 45 degrees of the surface's gradient at its midpoint (over 250 m
// each way, ten nodes of a usual grid, so that noise does not turn it); across the slope the two overlap by at least half the narrower
// one, and their centroids lie within two fifths of the narrower one's width
// of each other, so that a joined nose does not creep sideways into its
// neighbours. False where the surface has no value to tell.
bool stackedOnSlope(const geos::geom::Polygon& a, const geos::geom::Polygon& b, const VqGrid& grid)
{
    constexpr double reach = 250.0;
    const geos::geom::Coordinate ca = centroidOf(a), cb = centroidOf(b);
    const double mx = (ca.x + cb.x) / 2, my = (ca.y + cb.y) / 2;
    const double e = grid.valueAt(mx + reach, my), w = grid.valueAt(mx - reach, my);
    const double n = grid.valueAt(mx, my + reach), s = grid.valueAt(mx, my - reach);
    if (VqGrid::isBlank(e) || VqGrid::isBlank(w) || VqGrid::isBlank(n) || VqGrid::isBlank(s))
        return false;
    const double gx = e - w, gy = n - s, dx = cb.x - ca.x, dy = cb.y - ca.y;
    const double g = std::hypot(gx, gy);
    if (g == 0 || std::abs(gx * dx + gy * dy) < std::cos(kPi / 4) * g * std::hypot(dx, dy))
        return false;

    // Extents along the strike, the direction across the gradient.
    const auto extent = [&](const geos::geom::Polygon& p, double& from, double& to) {
        const geos::geom::CoordinateSequence& ring = *p.getExteriorRing()->getCoordinatesRO();
        from = 1e300;
        to = -1e300;
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const double t = (-gy * ring.getX(k) + gx * ring.getY(k)) / g;
            from = std::min(from, t);
            to = std::max(to, t);
        }
    };
    double fa, ta, fb, tb;
    extent(a, fa, ta);
    extent(b, fb, tb);
    const double offset = std::abs(-gy * dx + gx * dy) / g;
    return std::min(ta, tb) - std::max(fa, fb) >= 0.5 * std::min(ta - fa, tb - fb)
        && offset <= 0.4 * std::min(ta - fa, tb - fb);
}

// Longest over shortest extent of a convex outline: its diameter over its
// least width, near the ratio of the bounding to the inscribed circle by
// which naming drops elongated structures.
double elongation(const geos::geom::Geometry& hull)
{
    const std::unique_ptr<geos::geom::CoordinateSequence> points = hull.getCoordinates();
    double diameter = 0.0;
    for (std::size_t i = 0; i < points->size(); ++i)
        for (std::size_t j = i + 1; j < points->size(); ++j)
            diameter = std::max(diameter, points->getAt(i).distance(points->getAt(j)));
    const double width = geos::algorithm::MinimumDiameter(&hull).getLength();
    return width > 0 ? diameter / width : std::numeric_limits<double>::infinity();
}

} // namespace

void joinNoseBends(VqPlineList& outlines, const VqGrid& grid, double distance, double maxElongation,
                   double maxRelief)
{
    const geos::geom::GeometryFactory& factory = outlineFactory();
    QList<VqPline*>& list = outlines.plines;
    const int n = list.count();
    std::vector<std::unique_ptr<geos::geom::Polygon>> areas;
    std::vector<geos::geom::Envelope> envelopes;
    std::vector<bool> present;
    for (const VqPline* p : qAsConst(list)) {
        areas.push_back(p ? outlinePolygon(*p, factory) : nullptr);
        present.push_back(areas.back() != nullptr);
        if (areas.back()) {
            settleEnvelopes(*areas.back());
            envelopes.push_back(*areas.back()->getEnvelopeInternal());
        } else {
            envelopes.emplace_back();
        }
    }
    const EnvelopeIndex index(std::move(envelopes), present);

    // The pairs of bends stacked on the slope, nearest first, weighed on the
    // bends as the open stage found them: a joined hull alone would widen
    // join by join until it took in the bends of the ridge beside it. Only
    // bends whose envelopes lie within the distance can be within it; the
    // pairs of each bend with the later ones are found side by side (the
    // tests only read the bends) and gathered in the order of the bends.
    struct Pair { double gap; int i, j; };
    std::vector<std::vector<Pair>> pairsOf(static_cast<std::size_t>(n));
    forEachOnPool(n, [&](int i) {
        const geos::geom::Polygon* a = areas[std::size_t(i)].get();
        if (!a)
            return;
        std::vector<int> near;
        index.near(*a->getEnvelopeInternal(), distance, near);
        for (int j : near) {
            const geos::geom::Polygon* b = areas[std::size_t(j)].get();
            if (j > i && b && a->isWithinDistance(b, distance) && stackedOnSlope(*a, *b, grid))
                pairsOf[std::size_t(i)].push_back({a->distance(b), i, j});
        }
    });
    std::vector<Pair> pairs;
    for (const std::vector<Pair>& of : pairsOf)
        pairs.insert(pairs.end(), of.begin(), of.end());
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& p, const Pair& q) { return p.gap < q.gap; });

    // Groups of joined bends: each bend's group is named by its earliest
    // member, which holds the group's hull.
    std::vector<int> group(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        group[std::size_t(i)] = i;
    const auto root = [&](int i) {
        while (group[std::size_t(i)] != i)
            i = group[std::size_t(i)] = group[std::size_t(group[std::size_t(i)])];
        return i;
    };
    std::vector<std::unique_ptr<geos::geom::Polygon>> hulls(static_cast<std::size_t>(n));
    std::vector<VqPline> joinedOutlines(static_cast<std::size_t>(n));
    for (const Pair& pair : pairs) {
        const int gi = root(pair.i), gj = root(pair.j);
        if (gi == gj)
            continue;
        // The two groups, as hulls, must be stacked too.
        const auto area = [&](int g) {
            return hulls[std::size_t(g)] ? hulls[std::size_t(g)].get() : areas[std::size_t(g)].get();
        };
        if (!stackedOnSlope(*area(gi), *area(gj), grid))
            continue;
        // GEOS's own union in the outlines' precision, not the kernel's
        // regionUnion: the joined noses have always been hulled from it, and
        // the two differ in the last bits of the hull where the outlines'
        // boxes are apart (GEOS then only gathers the two, unnoded).
        const std::unique_ptr<geos::geom::Geometry> both = area(gi)->Union(area(gj));
        std::unique_ptr<geos::geom::Geometry> hull = both->convexHull();
        if (hull->getGeometryTypeId() != geos::geom::GEOS_POLYGON || hull->isEmpty()
            || elongation(*hull) > maxElongation)
            continue;
        VqPline joined = outlineOfPolygon(*static_cast<geos::geom::Polygon*>(hull.get()));
        double lowest = 0.0, highest = 0.0;
        gridMeanInside(joined, grid, &lowest, &highest);
        if (highest - lowest > maxRelief)
            continue;
        const int first = std::min(gi, gj), other = std::max(gi, gj);
        group[std::size_t(other)] = first;
        hulls[std::size_t(first)].reset(static_cast<geos::geom::Polygon*>(hull.release()));
        hulls[std::size_t(other)].reset();
        joinedOutlines[std::size_t(first)] = std::move(joined);
    }

    // A group's hull takes the place of its earliest bend; the others go.
    for (int i = n - 1; i >= 0; --i) {
        if (root(i) != i)
            delete list.takeAt(i);
        else if (hulls[std::size_t(i)]) {
            list[i]->copyPt(joinedOutlines[std::size_t(i)]);
            list[i]->calculateArea();
        }
    }
}

} // namespace vq::detail
