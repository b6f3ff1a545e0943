#pragma once

// A sweep of clean structural noses through the open-structure stage, held
// against the exact union of the very bend pieces the stage merged. Shared by
// the open-run suite and the open-structure benchmark, which counts what the
// stage gets wrong on the same sweep.

#include "analysis/VqMicroStructure.h"
#include "analysis/stages/openOutlines.h"
#include "analysis/stages/openStructures.h"
#include "analysis/stages/polygonMerging.h"
#include "polyline/VqPlineList.h"

#include "mapFixtures.h"

#include <geos/geom/CoordinateArraySequence.h>
#include <geos/geom/Geometry.h>
#include <geos/geom/GeometryFactory.h>
#include <geos/geom/LinearRing.h>
#include <geos/geom/Polygon.h>
#include <geos/geom/util/PolygonExtracter.h>
#include <geos/operation/overlayng/OverlayNGRobust.h>
#include <geos/operation/union/UnaryUnionOp.h>
#include <geos/operation/valid/MakeValid.h>

#include <QPolygonF>

#include <cmath>
#include <memory>
#include <vector>

struct NoseCase
{
    bool round;       // a U (limbs joined by an arc of radius 150) rather than a V
    double opening;   // degrees between the limbs
    double turn;      // degrees the nose is turned about its apex
    double x0, y0;    // where the apex lies on the map
    double bendAngle; // the analyser's bend angle, degrees
};

// V and U noses of several openings, turned four ways, at the origin and
// far out on the map, for bend angles 120, 140 and 160.
inline std::vector<NoseCase> noseSweep()
{
    std::vector<NoseCase> cases;
    const struct
    {
        bool round;
        double opening;
    } shapes[] = {{false, 40}, {false, 70}, {false, 100}, {true, 60}, {true, 90}};
    const double places[][2] = {{0, 0}, {312345.37, 4987654.61}, {1e6 + 0.2, 1e6 - 0.3}};
    for (const auto& s : shapes)
        for (double turn : {0.0, 37.0, 150.0, 270.0})
            for (const auto& at : places)
                for (double bend : {120.0, 140.0, 160.0})
                    cases.push_back({s.round, s.opening, turn, at[0], at[1], bend});
    return cases;
}

// The nose's surface: z = 100 + 0.02 (v - profile(u)) in the nose's own frame.
struct Nose
{
    NoseCase c;
    double slope, radius = 150, centre, tangent, cosTurn, sinTurn;

    explicit Nose(const NoseCase& nose) : c(nose)
    {
        const double t = nose.opening * M_PI / 180;
        slope = 1 / std::tan(t / 2);
        centre = radius / std::sin(t / 2);
        tangent = radius * std::cos(t / 2);
        cosTurn = std::cos(nose.turn * M_PI / 180);
        sinTurn = std::sin(nose.turn * M_PI / 180);
    }
    double profile(double u) const
    {
        if (c.round && std::fabs(u) < tangent)
            return centre - std::sqrt(radius * radius - u * u);
        return std::fabs(u) * slope;
    }
    std::pair<double, double> world(double u, double v) const
    {
        return {c.x0 + cosTurn * u - sinTurn * v, c.y0 + sinTurn * u + cosTurn * v};
    }
    double surface(double x, double y) const
    {
        const double dx = x - c.x0, dy = y - c.y0;
        const double u = cosTurn * dx + sinTurn * dy, v = -sinTurn * dx + cosTurn * dy;
        return 100 + 0.02 * (v - profile(u));
    }
};

// Two neighbouring contours of the nose and its surface in the analyser.
inline void fillNose(VqMicroStructure& analyser, const Nose& nose)
{
    VqPlineList contours;
    for (double shift : {0.0, 400.0}) {
        Points points;
        for (double u = -1800; u <= 1800; u += 30)
            points.push_back(nose.world(u, nose.profile(u) + shift));
        contours.addPline(makePline(points, QByteArray::number(100 - 0.02 * shift).constData()));
    }
    analyser.setContourList(contours);
    analyser.bendAngle = nose.c.bendAngle;
    const double step = 50;
    setSurface(analyser, nose.c.x0 - 2500, nose.c.y0 - 2500, step, 101, 101,
               [&](double x, double y) { return nose.surface(x, y); });
}

// What the merging got wrong against the exact union of the same pieces.
struct MergeFaults
{
    int shapes = 0;    // merged shapes
    int empty = 0;     // merged shapes enclosing no area
    int unmerged = 0;  // pairs of merged shapes that still overlap (not the same polygon)
    int shrunk = 0;    // classes whose merged shapes cover less than the pieces do
    int total() const { return empty + unmerged + shrunk; }
};

namespace noseSweepDetail {

// The even-odd area of a ring, independently of the library: GEOS's MakeValid
// (its polygons; collapsed parts come back as lines).
inline std::unique_ptr<geos::geom::Geometry> areaOf(const QPolygonF& polygon)
{
    const auto& factory = *geos::geom::GeometryFactory::getDefaultInstance();
    std::vector<geos::geom::Coordinate> ring;
    for (const QPointF& p : polygon)
        ring.emplace_back(p.x(), p.y());
    if (ring.size() < 3)
        return factory.createPolygon();
    if (!ring.front().equals2D(ring.back()))
        ring.push_back(ring.front());
    if (ring.size() < 4)
        return factory.createPolygon();
    std::unique_ptr<geos::geom::Geometry> shape = factory.createPolygon(
        factory.createLinearRing(std::make_unique<geos::geom::CoordinateArraySequence>(std::move(ring))));
    if (shape->isValid())
        return shape;
    const std::unique_ptr<geos::geom::Geometry> valid = geos::operation::valid::MakeValid().build(shape.get());
    std::vector<const geos::geom::Polygon*> parts;
    geos::geom::util::PolygonExtracter::getPolygons(*valid, parts);
    std::vector<std::unique_ptr<geos::geom::Geometry>> polygons;
    for (const geos::geom::Polygon* p : parts)
        polygons.push_back(p->clone());
    return factory.createMultiPolygon(std::move(polygons));
}

inline double unionArea(const std::vector<std::unique_ptr<geos::geom::Geometry>>& areas)
{
    std::vector<const geos::geom::Geometry*> parts;
    for (const auto& a : areas)
        parts.push_back(a.get());
    return geos::operation::geounion::UnaryUnionOp::Union(parts)->getArea();
}

inline bool samePolygon(const QPolygonF& a, const QPolygonF& b)
{
    const int n = a.size();
    return n > 0 && n == b.size() && a[0].toPoint() == b[0].toPoint()
        && a[n - 1].toPoint() == b[n - 1].toPoint() && a[n / 2].toPoint() == b[n / 2].toPoint();
}

inline void weigh(const QList<QPolygonF*>& pieces, QList<QPolygonF*>& merged, MergeFaults& faults)
{
    using geos::operation::overlayng::OverlayNGRobust;
    std::vector<std::unique_ptr<geos::geom::Geometry>> pieceAreas, shapeAreas;
    for (const QPolygonF* p : pieces)
        pieceAreas.push_back(areaOf(*p));
    mergeOverlapping(merged);
    for (const QPolygonF* s : merged)
        shapeAreas.push_back(areaOf(*s));
    faults.shapes += merged.size();
    for (std::size_t i = 0; i < shapeAreas.size(); ++i) {
        const double area = shapeAreas[i]->getArea();
        faults.empty += !(area > 0);
        for (std::size_t j = i + 1; j < shapeAreas.size(); ++j) {
            const double overlap =
                OverlayNGRobust::Overlay(shapeAreas[i].get(), shapeAreas[j].get(), 3 /* intersection */)->getArea();
            const double smaller = std::min(area, shapeAreas[j]->getArea());
            faults.unmerged += overlap > 1e-9 * smaller && !samePolygon(*merged[int(i)], *merged[int(j)]);
        }
    }
    if (!pieceAreas.empty()) {
        const double exact = unionArea(pieceAreas);
        faults.shrunk += shapeAreas.empty() || unionArea(shapeAreas) < exact * (1 - 1e-6);
    }
}

} // namespace noseSweepDetail

// Runs the open-contour search and the classification on the analyser's
// contours and grid, merges each class and weighs the merged shapes against
// the pieces' exact union.
inline MergeFaults weighMerging(VqMicroStructure& analyser)
{
    VqPlineList collected;
    collectOpenStructures(analyser, 2, collected);
    QList<QPolygonF*> positive, negative;
    classifyOpenStructures(collected, *analyser.grid, positive, negative);
    MergeFaults faults;
    for (QList<QPolygonF*>* set : {&positive, &negative}) {
        QList<QPolygonF*> merged;
        for (const QPolygonF* p : *set)
            merged << new QPolygonF(*p);
        noseSweepDetail::weigh(*set, merged, faults);
        qDeleteAll(merged);
        qDeleteAll(*set);
    }
    return faults;
}

inline MergeFaults weighNose(const NoseCase& c)
{
    VqMicroStructure analyser;
    fillNose(analyser, Nose(c));
    return weighMerging(analyser);
}
