#include "analysis/structureNames.h"

#include "grid/VqGrid.h"
#include "grid/gridStatistics.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include <geos/algorithm/MinimumBoundingCircle.h>
#include <geos/algorithm/construct/MaximumInscribedCircle.h>
#include <geos/geom/CoordinateArraySequence.h>
#include <geos/geom/GeometryFactory.h>
#include <geos/geom/LineString.h>
#include <geos/geom/LinearRing.h>
#include <geos/geom/Polygon.h>
#include <geos/geom/PrecisionModel.h>

#include <QString>

#include <cstring>
#include <memory>

namespace {

// Tolerance of the inscribed-circle search, in map units.
constexpr double kInscribedTolerance = 0.01;

} // namespace

void nameStructures(VqPlineList& list, const VqGrid& grid, const QString& prefix,
                    double maxElongation, double minRelief, double maxRelief)
{
    using namespace geos::geom;

    VqPlineList structures;
    for (VqPline* p : qAsConst(list.plines)) {
        if (!p)
            continue;
        VqPline* s = p->clone();
        s->calculateLength();
        structures.addPline(s);
    }
    list.clearPline();

    const PrecisionModel precision(1e10);
    const GeometryFactory::Ptr factory = GeometryFactory::create(&precision);

    for (int i = 0; i < structures.getCount(); ++i) {
        VqPline& s = *structures.getPline(i);
        if (s.getCount() < 3)
            continue;
        s.calculateArea();
        const double area = s.getArea();
        if (area <= 1)
            continue;

        double lowest = 0, highest = 0;
        gridMeanInside(s, grid, &lowest, &highest);
        const double relief = highest - lowest;
        if (relief < minRelief || relief > maxRelief)
            continue;

        // The ring is closed on the head unless the outline already ends there.
        const int n = s.getCount();
        const VqPlNode* nodes = s.getData();
        CoordinateArraySequence coordinates;
        for (int k = 0; k < n; ++k)
            coordinates.add(Coordinate(nodes[k].x, nodes[k].y));
        if (nodes[0] != nodes[n - 1])
            coordinates.add(Coordinate(nodes[0].x, nodes[0].y));
        std::unique_ptr<LinearRing> ring(factory->createLinearRing(coordinates));

        const double bounding = 2 * geos::algorithm::MinimumBoundingCircle(ring.get()).getRadius();
        const std::unique_ptr<Polygon> polygon = factory->createPolygon(std::move(ring));
        const double inscribed = 2 * geos::algorithm::construct::MaximumInscribedCircle(
                                         polygon.get(), kInscribedTolerance)
                                         .getRadiusLine()
                                         ->getLength();
        // Elongation counts only where an inscribed circle exists.
        if (inscribed > 1e-6 && bounding / inscribed > maxElongation)
            continue;

        const QString text = QString("%1=%2,%3,%4,%5,%6")
                                 .arg(prefix)
                                 .arg(i)
                                 .arg(area / 1000, 0, 'f', 6)
                                 .arg(relief, 0, 'f', 2)
                                 .arg(bounding, 0, 'f', 2)
                                 .arg(inscribed, 0, 'f', 2);
        // The attribute text is the whole name: no tail of the contour's name may remain.
        std::memset(s.name, 0, sizeof s.name);
        s.setName(text.toLocal8Bit().constData());
        list.addPline(s.clone());
    }
}
