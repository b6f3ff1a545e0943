#include "analysis/VqMicroStructure.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include "mapFixtures.h"
#include "noseSweep.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <cmath>

namespace {

// A nose plunging towards -y: z = 100 + slope * (y - |x|), so that every
// contour is a right-angled V with its apex on the y axis.
constexpr double kSlope = 0.02;

Points vContour(double apexY, double halfWidth, double step)
{
    Points out;
    for (double x = -halfWidth; x <= halfWidth + 1e-9; x += step)
        out.emplace_back(x, apexY + std::fabs(x));
    return out;
}

void fillNoseMap(VqMicroStructure& analyser)
{
    VqPlineList contours;
    for (double apexY : {-2000.0, 0.0, 2000.0}) {
        const QString name = QString::number(100 + kSlope * -apexY);
        contours.addPline(makePline(vContour(apexY, 4000, 100), name.toLatin1().constData()));
    }
    analyser.setContourList(contours);
    setSurface(analyser, -5000, -3000, 50, 201, 261,
               [](double x, double y) { return 100 + kSlope * (y - std::fabs(x)); });
}

struct Outlines
{
    QStringList names;
    std::vector<Points> points;
};

Outlines outlinesOf(const VqPlineList& list)
{
    Outlines o;
    o.names = namesOf(list);
    for (const VqPline* p : list.plines)
        o.points.push_back(pointsOf(*p));
    return o;
}

// A U-shaped nose of opening `degrees`: straight limbs joined by an arc of
// radius 150, the limbs' meeting point at the origin, turned by `turn`
// degrees about it.
struct RoundNose
{
    double c, radius = 150, centre, tangent, cosTurn, sinTurn;

    RoundNose(double degrees, double turn)
    {
        const double t = degrees * M_PI / 180;
        c = 1 / std::tan(t / 2);
        centre = radius / std::sin(t / 2);
        tangent = radius * std::cos(t / 2);
        cosTurn = std::cos(turn * M_PI / 180);
        sinTurn = std::sin(turn * M_PI / 180);
    }
    double profile(double u) const
    {
        return std::fabs(u) < tangent ? centre - std::sqrt(radius * radius - u * u) : std::fabs(u) * c;
    }
    std::pair<double, double> world(double u, double v) const
    {
        return {cosTurn * u - sinTurn * v, sinTurn * u + cosTurn * v};
    }
    double surface(double x, double y) const
    {
        const double u = cosTurn * x + sinTurn * y, v = -sinTurn * x + cosTurn * y;
        return 100 + kSlope * (v - profile(u));
    }
};

} // namespace

TEST(RunOpen, CleanRoundNosesGiveOneOutlineEach)
{
    for (int turn = 0; turn < 360; turn += 30) {
        const RoundNose nose(60, turn);
        Points points;
        for (double u = -1700; u <= 1700; u += 25)
            points.push_back(nose.world(u, nose.profile(u)));
        VqPlineList contours;
        contours.addPline(makePline(points, "100"));
        VqMicroStructure analyser;
        analyser.setContourList(contours);
        setSurface(analyser, -5000, -5000, 50, 201, 201,
                   [&](double x, double y) { return nose.surface(x, y); });
        ASSERT_TRUE(analyser.run());
        ASSERT_EQ(analyser.openNegativeList.getCount() + analyser.openPositiveList.getCount(), 1) << turn;
        VqPline& s = analyser.openNegativeList.getCount() ? *analyser.openNegativeList.getPline(0)
                                                          : *analyser.openPositiveList.getPline(0);
        // The outline holds the apex and the inner side of the bend.
        const auto apex = nose.world(0, nose.profile(0));
        EXPECT_TRUE(s.contains(apex.first, apex.second)) << turn;
        const auto inside = nose.world(0, nose.profile(0) + 300);
        EXPECT_TRUE(s.contains(inside.first, inside.second)) << turn;
    }
}

TEST(RunOpen, NoseMapGivesNamedStructuresAtTheNoses)
{
    VqMicroStructure analyser;
    fillNoseMap(analyser);
    ASSERT_TRUE(analyser.run());

    // Inside a bend the surface rises above the contour: the mean along the
    // outline is below the mean inside, so a positive value classes negative.
    EXPECT_EQ(analyser.openPositiveList.getCount(), 0);
    ASSERT_GE(analyser.openNegativeList.getCount(), 1);
    EXPECT_LE(analyser.openNegativeList.getCount(), 3);
    for (int i = 0; i < analyser.openNegativeList.getCount(); ++i) {
        VqPline& s = *analyser.openNegativeList.getPline(i);
        EXPECT_TRUE(QString(s.getName()).startsWith("nn=")) << s.getName();
        // Near one of the three apexes, on the axis of the nose.
        const VqRect box = s.calculateBox();
        const double cx = (box.xMin + box.xMax) / 2, cy = (box.yMin + box.yMax) / 2;
        EXPECT_LT(std::fabs(cx), 100) << s.getName();
        const double nearest = std::min({std::fabs(cy + 2000), std::fabs(cy), std::fabs(cy - 2000)});
        EXPECT_LT(nearest, 1000) << s.getName();
        EXPECT_GT(s.getArea(), 10000);
    }
    EXPECT_EQ(analyser.contourList.getCount(), 0);
}

TEST(RunOpen, PositiveClassOnATrough)
{
    // The same Vs on the inverted surface: a syncline's nose.
    VqMicroStructure analyser;
    fillNoseMap(analyser);
    setSurface(analyser, -5000, -3000, 50, 201, 261,
               [](double x, double y) { return 100 - kSlope * (y - std::fabs(x)); });
    ASSERT_TRUE(analyser.run());
    EXPECT_EQ(analyser.openNegativeList.getCount(), 0);
    ASSERT_GE(analyser.openPositiveList.getCount(), 1);
    for (const VqPline* s : analyser.openPositiveList.plines)
        EXPECT_TRUE(QString(s->getName()).startsWith("np=")) << s->getName();
}

TEST(RunOpen, RepeatedRunsGiveIdenticalLists)
{
    VqMicroStructure first;
    fillNoseMap(first);
    first.bufferDistance = 0;
    ASSERT_TRUE(first.run());
    const Outlines expected = outlinesOf(first.openNegativeList);
    ASSERT_FALSE(expected.names.isEmpty());
    for (int round = 0; round < 5; ++round) {
        VqMicroStructure again;
        fillNoseMap(again);
        again.bufferDistance = 0;
        ASSERT_TRUE(again.run());
        const Outlines o = outlinesOf(again.openNegativeList);
        EXPECT_EQ(o.names, expected.names);
        EXPECT_EQ(o.points, expected.points);
    }
}

TEST(RunOpen, DisabledStageClearsTheOpenLists)
{
    VqMicroStructure analyser;
    analyser.openPositiveList.addPline(makePline({{0, 0}, {1, 1}}));
    fillNoseMap(analyser);
    analyser.findOpenStructures = false;
    ASSERT_TRUE(analyser.run());
    EXPECT_EQ(analyser.openPositiveList.getCount(), 0);
    EXPECT_EQ(analyser.openNegativeList.getCount(), 0);
}

TEST(RunOpen, CleanNosesMergeAsTheExactUnionOfTheirPieces)
{
    // No merged shape that encloses nothing, no two merged shapes left
    // overlapping, no class covering less than its pieces.
    for (const NoseCase& c : noseSweep()) {
        const MergeFaults faults = weighNose(c);
        EXPECT_GT(faults.shapes, 0);
        EXPECT_EQ(faults.total(), 0) << (c.round ? "U " : "V ") << c.opening << " turned " << c.turn << " at "
                                     << c.x0 << " " << c.y0 << " bend " << c.bendAngle << ": " << faults.empty
                                     << " empty, " << faults.unmerged << " unmerged, " << faults.shrunk << " shrunk";
    }
}

TEST(RunOpen, MapOnWhichMergingHungFinishesWithTheExactUnion)
{
    // Two zigzag contours whose bend pieces cross themselves and end on each
    // other's edges: the merging of their pieces used not to return.
    const QString dir = QStringLiteral(VQ_TEST_DATA_DIR "/open-merge-hang/");
    const auto load = [&](VqMicroStructure& analyser) {
        VqPlineList contours;
        ASSERT_TRUE(contours.readPline(dir + "contours.txt"));
        ASSERT_EQ(contours.getCount(), 2);
        analyser.setContourList(contours);
        ASSERT_GT(analyser.readZgkBinary(QFile::encodeName(dir + "grid.zgk").constData()), 0);
    };
    VqMicroStructure stage;
    load(stage);
    const MergeFaults faults = weighMerging(stage);
    EXPECT_EQ(faults.shapes, 2);
    EXPECT_EQ(faults.total(), 0) << faults.empty << " empty, " << faults.unmerged << " unmerged, "
                                 << faults.shrunk << " shrunk";

    VqMicroStructure analyser;
    load(analyser);
    EXPECT_TRUE(analyser.run());
    for (const VqPlineList* list : {&analyser.openPositiveList, &analyser.openNegativeList})
        for (const VqPline* s : list->plines)
            EXPECT_TRUE(QString(s->getName()).startsWith('n')) << s->getName();
}
