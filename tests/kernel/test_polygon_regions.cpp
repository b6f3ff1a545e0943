#include "kernel/polygonRegions.h"
#include "analysis/stages/polygonMerging.h"
#include "shapeFixtures.h"

#include <gtest/gtest.h>

#include <geos/geom/Geometry.h>
#include <geos/io/WKTReader.h>

#include <QPolygonF>
#include <QVector>

#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace vq::detail;

namespace {

using geos::geom::Geometry;

// Bend-piece regions of a planted fault map: the floating overlay of the first
// two gives a union whose ring touches itself along an edge (the fourth
// region, as it came out), and the overlay of that union with the third one
// gave up.
std::vector<std::unique_ptr<Geometry>> regionsOfTheFaultMap()
{
    std::ifstream file(VQ_TEST_DATA_DIR "/union-invalid-result/regions.wkt");
    geos::io::WKTReader reader;
    std::vector<std::unique_ptr<Geometry>> regions;
    for (std::string line; std::getline(file, line);)
        regions.push_back(reader.read(line));
    return regions;
}

} // namespace

TEST(PolygonRegion, EvenOddAreaOfTheClosedRing)
{
    struct Case
    {
        const char* what;
        QVector<QPointF> ring;
        double area;
        std::size_t parts = 1; // polygons of a region that is not empty
    } cases[] = {
        {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 100},
        {"closed square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 100},
        {"bow tie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, 50, 2},
        // Twice round: the inner square is crossed twice, so it is a hole.
        {"wound twice",
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {2, 2}, {8, 2}, {8, 8}, {2, 8}, {2, 2}},
         64},
        {"spike", {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 30}, {5, 10}, {0, 10}}, 100},
        // Two squares with the edge between them run along twice: one area.
        {"edge run twice",
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {0, 10}, {-10, 10}, {-10, 0}},
         200},
        {"collinear", {{0, 0}, {5, 5}, {10, 10}}, 0},
        {"two points", {{0, 0}, {5, 5}}, 0},
        {"not finite", {{std::numeric_limits<double>::infinity(), 0}, {10, 0}, {10, 10}}, 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<Geometry> region = polygonRegion(QPolygonF(c.ring));
        EXPECT_TRUE(region->isValid()) << c.what;
        if (c.area > 0)
            EXPECT_EQ(region->getNumGeometries(), c.parts) << c.what;
        EXPECT_DOUBLE_EQ(region->getArea(), c.area) << c.what;
        // The polygon of a region encloses the same area, holes included.
        const QPolygonF back = regionPolygon(*region);
        EXPECT_DOUBLE_EQ(polygonArea(back), c.area) << c.what;
        EXPECT_DOUBLE_EQ(polygonRegion(back)->getArea(), c.area) << c.what;
    }
}

TEST(PolygonRegion, OverlapNeedsAPositiveArea)
{
    struct Case
    {
        const char* what;
        QPolygonF* a;
        QPolygonF* b;
        double area;
    } cases[] = {
        {"overlapping", square(0, 0, 10), square(5, 5, 10), 25},
        {"sharing an edge", square(0, 0, 10), square(10, 0, 10), 0},
        {"sharing part of an edge", square(0, 0, 10), square(10, 4, 3), 0},
        {"sharing a corner", square(0, 0, 10), square(10, 10, 10), 0},
        {"apart", square(0, 0, 10), square(20, 0, 10), 0},
        {"inside", square(0, 0, 10), square(2, 2, 1), 1},
        {"in the hole",
         polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {2, 2}, {8, 2}, {8, 8}, {2, 8}, {2, 2}}),
         square(3, 3, 4), 0},
        {"far out, a sliver", square(1e6, 1e6, 10), square(1e6 + 10 - 1e-6, 1e6, 10), 1e-5},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<QPolygonF> a(c.a), b(c.b);
        EXPECT_NEAR(overlapArea(*polygonRegion(*a), *polygonRegion(*b)), c.area, 1e-9) << c.what;
    }
}

TEST(PolygonRegion, UnionsStayValidAndOverlaysOfInvalidRegionsGoThrough)
{
    const std::vector<std::unique_ptr<Geometry>> r = regionsOfTheFaultMap();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(r[0]->isValid() && r[1]->isValid() && r[2]->isValid());
    EXPECT_FALSE(r[3]->isValid());

    // A union is valid and holds both regions; so is the union with the next.
    const std::unique_ptr<Geometry> first = regionUnion(*r[0], *r[1]);
    EXPECT_TRUE(first->isValid());
    std::unique_ptr<Geometry> both;
    ASSERT_NO_THROW(both = regionUnion(*first, *r[2]));
    EXPECT_TRUE(both->isValid());
    for (const auto& region : {first.get(), r[0].get(), r[1].get(), r[2].get()})
        EXPECT_NEAR(overlapArea(*both, *region), region->getArea(), 1e-6 * region->getArea());
    const double overlap = overlapArea(*first, *r[2]);
    EXPECT_GT(overlap, 0);
    EXPECT_NEAR(both->getArea(), first->getArea() + r[2]->getArea() - overlap, 1e-6 * both->getArea());

    // An invalid region given by a caller still overlays, as the area its rings
    // enclose (the invalid union, made valid, is the first one again, and its
    // faulty ring does not hold all of it).
    std::unique_ptr<Geometry> repaired;
    ASSERT_NO_THROW(repaired = regionUnion(*r[2], *r[3]));
    EXPECT_TRUE(repaired->isValid());
    EXPECT_NEAR(repaired->getArea(), both->getArea(), 1e-6 * both->getArea());
    double area = 0;
    EXPECT_NO_THROW(area = overlapArea(*r[2], *r[3]));
    EXPECT_GT(area, 0);
    EXPECT_LE(area, overlap * (1 + 1e-9));
}
