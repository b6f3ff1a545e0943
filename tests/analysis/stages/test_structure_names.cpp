/*
 * Checks that closed outlines are measured against a grid, filtered by area, relief and
 * elongation, and renamed with the results in the list they came in. A plain sequential reference
 * and seeded random outlines serve for comparison with the pooled naming at one and eight threads,
 * while hand-made squares and strips pin down single values and limits. Naming empties a list and
 * refills it with the survivors, so a test that needs the same input twice builds it again.
 * Positions in the names are those of the input, not of the output.
 */
#include "analysis/stages/structureNames.h"
#include "grid/VqGrid.h"
#include "grid/gridStatistics.h"

#include "mapFixtures.h"

#include <gtest/gtest.h>

#include <geos/algorithm/MinimumBoundingCircle.h>
#include <geos/algorithm/construct/MaximumInscribedCircle.h>
#include <geos/geom/CoordinateArraySequence.h>
#include <geos/geom/GeometryFactory.h>
#include <geos/geom/LineString.h>
#include <geos/geom/LinearRing.h>
#include <geos/geom/Polygon.h>
#include <geos/geom/PrecisionModel.h>

#include <QRegularExpression>
#include <QString>
#include <QThreadPool>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace {

// Zero below x = 500, rising by one per map unit beyond, on 10-unit spacing.
double stepSurface(double x, double)
{
    return x < 500 ? 0 : x - 500;
}

// The test framework builds a new fixture object for each test, so no test sees a grid changed by
// another.
class StructureNames : public ::testing::Test
{
protected:
    // Left as constructed: outlines measured against it get relief 0.00, which keeps relief out of
    // tests about shape.
    VqGrid noValues;
    VqGrid surface;

    void SetUp() override { setSurface(surface, 0, 0, 10, 101, 101, stepSurface); }

    // Fields of a name "<prefix>=<position>,<area>,<relief>,<bounding>,<inscribed>".
    static QStringList fields(const VqPline* p)
    {
        // "cp=0,10.000000,0.00,141.42,100.00" becomes six strings: prefix at 0, position at 1,
        // area at 2, relief at 3, bounding diameter at 4 and inscribed diameter at 5.
        const QString name = p->getName();
        const int eq = name.indexOf('=');
        return QStringList{name.left(eq)} + name.mid(eq + 1).split(',');
    }
};

// Naming as a plain loop does it, one structure after another, every
// inscribed circle found to 0.01: the reference the parallel measuring, with
// its coarse first look at elongated structures, must match bit for bit.
void nameOneByOne(VqPlineList& list, const VqGrid& grid, const QString& prefix, double maxElongation,
                  double minRelief, double maxRelief)
{
    using namespace geos::geom;
    // The list is both input and output, so the outlines are cloned before it is cleared.
    VqPlineList structures;
    for (VqPline* p : list.plines) {
        structures.addPline(p->clone());
        structures.plines.last()->calculateLength();
    }
    list.clearPline();
    const PrecisionModel precision(1e10);
    const GeometryFactory::Ptr factory = GeometryFactory::create(&precision);
    // The index counts input outlines, and a skipped one still uses up its number: if the second
    // of three is dropped, the names carry 0 and 2.
    for (int i = 0; i < structures.getCount(); ++i) {
        VqPline& s = *structures.getPline(i);
        if (s.getCount() < 3)
            continue;
        s.calculateArea();
        const double area = s.getArea();
        // Only the extremes matter here; the returned mean is ignored.
        double lowest = 0, highest = 0;
        gridMeanInside(s, grid, &lowest, &highest);
        const double relief = highest - lowest;
        // Area must exceed 1, so exactly 1 is dropped, while both relief bounds let their own
        // value through.
        if (area <= 1 || relief < minRelief || relief > maxRelief)
            continue;
        CoordinateArraySequence coordinates;
        for (int k = 0; k < s.getCount(); ++k)
            coordinates.add(Coordinate(s[k].x, s[k].y));
        // A GEOS linear ring must end where it starts. Only the copied coordinates are closed; the
        // outline itself stays open and is output that way.
        if (s[0] != s[s.getCount() - 1])
            coordinates.add(Coordinate(s[0].x, s[0].y));
        std::unique_ptr<LinearRing> ring(factory->createLinearRing(coordinates));
        // Must come before the polygon is made, because that takes over the ring and leaves this
        // pointer empty.
        const double bounding = 2 * geos::algorithm::MinimumBoundingCircle(ring.get()).getRadius();
        const std::unique_ptr<Polygon> polygon = factory->createPolygon(std::move(ring));
        // The radius line runs from the circle's centre to the boundary, so twice its length is
        // the diameter.
        const double inscribed =
            2 * geos::algorithm::construct::MaximumInscribedCircle(polygon.get(), 0.01).getRadiusLine()->getLength();
        // The first condition avoids dividing by a vanishing width; such an outline is not dropped
        // for elongation. A 1000 by 8 strip gives about 1000.03 / 8 = 125, over a limit of 10.
        if (inscribed > 1e-6 && bounding / inscribed > maxElongation)
            continue;
        const QString text = QString("%1=%2,%3,%4,%5,%6").arg(prefix).arg(i).arg(area / 1000, 0, 'f', 6)
                                 .arg(relief, 0, 'f', 2).arg(bounding, 0, 'f', 2).arg(inscribed, 0, 'f', 2);
        // Clears the whole buffer, so no tail of a longer contour name stays behind the new text.
        std::memset(s.name, 0, sizeof s.name);
        s.setName(text.toLocal8Bit().constData());
        list.addPline(s.clone());
    }
}

// Random closed outlines over the step surface: star-shaped rings of 5 to 60
// nodes, squeezed along a random direction to elongations from 1 to 60, some
// left open, a few degenerate.
VqPlineList randomOutlines(unsigned seed, int count)
{
    // The same seed must give the same outlines on every call, as the reference and the tested
    // naming each get their own list. The order of the draws below is therefore part of the
    // result.
    std::mt19937 random(seed);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    VqPlineList list;
    for (int i = 0; i < count; ++i) {
        // The cast truncates, so an upper limit of 61 gives at most 60 nodes.
        const int nodes = int(uniform(5, 61));
        // At the smallest radius of 0.5 even a full circle covers only about 0.79, so some
        // outlines can fall to the area filter.
        const double cx = uniform(100, 900), cy = uniform(100, 900), radius = uniform(0.5, 60);
        // Drawn evenly on a logarithmic scale: half the squeezes lie below about 7.7, the square
        // root of 60, so both elongation limits of the test have outlines on either side.
        const double squeeze = std::exp(uniform(0, std::log(60.0))), turn = uniform(0, 3.2);
        Points points;
        for (int k = 0; k < nodes; ++k) {
            const double a = 6.283185307179586 * k / nodes, r = radius * uniform(0.6, 1.0);
            const double u = r * std::cos(a), v = r * std::sin(a) / squeeze;
            points.emplace_back(cx + u * std::cos(turn) - v * std::sin(turn), cy + u * std::sin(turn) + v * std::cos(turn));
        }
        if (uniform(0, 1) < 0.7)
            points.push_back(points.front());
        list.addPline(makePline(points, "a contour"));
    }
    return list;
}

} // namespace

TEST_F(StructureNames, ParallelNamingMatchesOneByOneOnRandomOutlines)
{
    // The global pool belongs to the whole process, so the sizes set below would otherwise carry
    // over into other tests.
    const int poolSize = QThreadPool::globalInstance()->maxThreadCount();
    for (unsigned seed : {1u}) {
        for (double maxElongation : {10.0, 3.0}) {
            VqPlineList expected = randomOutlines(seed, 100);
            nameOneByOne(expected, surface, "cp", maxElongation, 0.0, 1000.0);
            // Guards against a comparison of nearly empty lists, which would pass without proving
            // much.
            ASSERT_GT(expected.getCount(), 10);
            ASSERT_LT(expected.getCount(), 110);
            for (int threads : {1, 8}) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << ", max elongation " << maxElongation
                                                << ", " << threads << " threads");
                QThreadPool::globalInstance()->setMaxThreadCount(threads);
                VqPlineList named = randomOutlines(seed, 100);
                nameStructures(named, surface, "cp", maxElongation, 0.0, 1000.0);
                EXPECT_EQ(namesOf(named), namesOf(expected));
                // The name check above does not end the test when it fails, so the shorter count
                // keeps the index valid in both lists.
                for (int i = 0; i < std::min(named.getCount(), expected.getCount()); ++i)
                    EXPECT_EQ(pointsOf(*named.getPline(i)), pointsOf(*expected.getPline(i)));
            }
        }
    }
    QThreadPool::globalInstance()->setMaxThreadCount(poolSize);
}

TEST_F(StructureNames, OneBatchNamesEachListAsOnItsOwnAndCanBeStopped)
{
    const auto fill = [](VqPlineList& first, VqPlineList& second) {
        first.addPline(makeSquare(0, 0, 100));
        first.addPline(makeRectangle(0, 200, 1000, 8)); // too elongated
        second.addPline(makeSquare(300, 300, 50));
        second.addPline(makeSquare(500, 500, 60));
    };
    VqPlineList first, second, firstAlone, secondAlone;
    fill(first, second);
    fill(firstAlone, secondAlone);
    nameStructures(firstAlone, surface, "cp", 10.0, 0.0, 1000.0);
    nameStructures(secondAlone, surface, "fn", 10.0, 0.0, 1000.0);

    // The batch gets pointers to the lists and refills them in finish(), so they have to outlive
    // it.
    StructureNaming batch({{&first, "cp"}, {&second, "fn"}}, surface, 10.0, 0.0, 1000.0);
    // The strip that will be filtered out counts too: the total is outlines to measure, not names
    // to expect.
    EXPECT_EQ(batch.count(), 4);
    EXPECT_EQ(first.getCount() + second.getCount(), 0); // taken out while measured
    int reports = 0, last = 0;
    ASSERT_TRUE(batch.finish([&](int done, int total) {
        EXPECT_EQ(total, 4);
        // Progress must rise with every report but may jump by more than one, so the number of
        // reports is only checked to be at least one.
        EXPECT_GT(done, last);
        last = done;
        ++reports;
        return true;
    }));
    EXPECT_GE(reports, 1);
    EXPECT_EQ(namesOf(first), namesOf(firstAlone));
    EXPECT_EQ(namesOf(second), namesOf(secondAlone));
    EXPECT_EQ(namesOf(second).size(), 2);
    // Numbering restarts for each list: the second square is 1 here, although it is the fourth
    // outline of the batch.
    EXPECT_TRUE(namesOf(second).at(1).startsWith("fn=1,"));

    // Stopped at its first report, a batch names nothing; unfinished, it waits for its tasks.
    VqPlineList stopped, other;
    fill(stopped, other);
    StructureNaming stopping({{&stopped, "cp"}, {&other, "fn"}}, surface, 10.0, 0.0, 1000.0);
    EXPECT_FALSE(stopping.finish([](int, int) { return false; }));
    // Stopping does not put the outlines back; both lists stay empty.
    EXPECT_EQ(stopped.getCount() + other.getCount(), 0);
    // Declared outside the inner block so that it still exists when the batch is destroyed without
    // finish().
    VqPlineList abandoned;
    abandoned.addPline(makeSquare(0, 0, 100));
    { StructureNaming unfinished({{&abandoned, "cp"}}, surface, 10.0, 0.0, 1000.0); }
    EXPECT_EQ(abandoned.getCount(), 0);
}

TEST_F(StructureNames, SquareOfSideHundred)
{
    VqPlineList list;
    // A contour name longer than the attribute text: none of it may remain.
    list.addPline(makeSquare(0, 0, 100, "100 contour of the northern flank, digitised"));
    nameStructures(list, noValues, "cp", 10.0, 0.0, 100.0);
    ASSERT_EQ(list.getCount(), 1);
    const QString name = list.getPline(0)->getName();
    // Area 100 * 100 / 1000 = 10, and the bounding diameter is the diagonal, 100 times the square
    // root of 2.
    EXPECT_TRUE(name.startsWith("cp=0,10.000000,0.00,141.42,")) << qPrintable(name);
    // The inscribed diameter, to two decimals, within the search tolerance of 100.
    const QRegularExpressionMatch m = QRegularExpression("^cp=0,10\\.000000,0\\.00,141\\.42,(\\d+\\.\\d\\d)$").match(name);
    ASSERT_TRUE(m.hasMatch()) << qPrintable(name);
    // The circle is searched to 0.01 in radius, which doubles to 0.02 in diameter.
    EXPECT_NEAR(m.captured(1).toDouble(), 100.0, 0.02);
    // The output is a clone of the measured structure, nodes unchanged.
    EXPECT_EQ(pointsOf(*list.getPline(0)), Points({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}));
}

TEST_F(StructureNames, OpenRingIsClosedForMeasuring)
{
    VqPlineList list;
    list.addPline(makePline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, "x"));
    nameStructures(list, noValues, "nn", 10.0, 0.0, 100.0);
    ASSERT_EQ(list.getCount(), 1);
    // The inscribed diameter is left out of the comparison because it is only found to a
    // tolerance.
    EXPECT_TRUE(QString(list.getPline(0)->getName()).startsWith("nn=0,10.000000,0.00,141.42,"));
}

TEST_F(StructureNames, FiltersLeavePositionGaps)
{
    struct Case {
        const char* what;
        // Goes between two squares that pass, so its missing number shows as a gap. The strips
        // contain no grid node, one lying between rows 0 and 10 and the other left of the grid, so
        // relief cannot be what drops them.
        VqPline* dropped;
        double maxElongation, minRelief, maxRelief;
    } cases[] = {
        {"elongation about 125", makeRectangle(200, 1, 1000, 8), 10.0, 0.0, 100.0},
        // The exact inscribed circle of this strip takes seconds; a coarse one settles it.
        {"elongation about 2000", makeRectangle(-21000, 300, 20000, 10), 10.0, 0.0, 100.0},
        {"area exactly 1", makePline({{200, 0}, {201, 0}, {201, 1}, {200, 1}}), 10.0, 0.0, 100.0},
        {"two nodes", makePline({{200, 0}, {300, 300}}), 10.0, 0.0, 100.0},
        {"relief 90 above maxRelief", makeSquare(605, 5, 100), 10.0, 0.0, 89.99},
    };
    for (const Case& c : cases) {
        VqPlineList list;
        list.addPline(makeSquare(5, 5, 100, "first"));
        list.addPline(c.dropped);
        list.addPline(makeSquare(205, 205, 100, "third"));
        nameStructures(list, surface, "fp", c.maxElongation, c.minRelief, c.maxRelief);
        ASSERT_EQ(list.getCount(), 2) << c.what;
        EXPECT_EQ(fields(list.getPline(0)).mid(0, 2), QStringList({"fp", "0"})) << c.what;
        EXPECT_EQ(fields(list.getPline(1)).mid(0, 2), QStringList({"fp", "2"})) << c.what;
    }
}

TEST_F(StructureNames, ReliefBoundsAreInclusive)
{
    // Nodes 610 ... 700 inside: values 110 ... 200, relief 90.
    for (const auto& bounds : {std::make_pair(90.0, 90.0), std::make_pair(0.0, 90.0), std::make_pair(90.0, 100.0)}) {
        VqPlineList list;
        list.addPline(makeSquare(605, 5, 100));
        nameStructures(list, surface, "cn", 10.0, bounds.first, bounds.second);
        ASSERT_EQ(list.getCount(), 1);
        EXPECT_EQ(fields(list.getPline(0)).at(3), "90.00");
    }
    VqPlineList tooLow;
    tooLow.addPline(makeSquare(605, 5, 100));
    nameStructures(tooLow, surface, "cn", 10.0, 90.01, 100.0);
    EXPECT_EQ(tooLow.getCount(), 0);

    // No grid node inside: relief 0, which the default lower bound 0 lets through.
    VqPlineList flat;
    // Spans 1 to 9 both ways, between the nodes at 0 and 10.
    flat.addPline(makeSquare(1, 1, 8));
    nameStructures(flat, surface, "cn", 10.0, 0.0, 100.0);
    ASSERT_EQ(flat.getCount(), 1);
    EXPECT_EQ(fields(flat.getPline(0)).at(3), "0.00");
}

TEST_F(StructureNames, ElongationLimit)
{
    VqPlineList list;
    list.addPline(makeRectangle(0, 0, 1000, 10));
    // Elongation is about 100 here, so the limit of 200 keeps a strip that the 10 used elsewhere
    // would drop.
    nameStructures(list, noValues, "cp", 200.0, 0.0, 100.0);
    ASSERT_EQ(list.getCount(), 1);
    const QStringList f = fields(list.getPline(0));
    EXPECT_EQ(f.at(2), "10.000000");
    // The diagonal, the square root of 1000² + 10², is slightly longer than the strip.
    EXPECT_NEAR(f.at(4).toDouble(), 1000.05, 0.01);
    EXPECT_NEAR(f.at(5).toDouble(), 10.0, 0.02);
}
