/*
 * Tests nameStructures, which filters a list of outlines in place and names those that remain with
 * a prefix, their position in the input and four measures. The tests build outlines of known size
 * and compare the fields of the resulting names with values worked out by hand. Relief is read
 * from a grid, so tests concerned with shape alone pass one that is never filled and expect a
 * relief of 0.00 where they check it.
 */
#include "analysis/structureNames.h"
#include "grid/VqGrid.h"

#include "mapFixtures.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

namespace {

// Zero below x = 500, rising by one per map unit beyond, on 10-unit spacing.
double stepSurface(double x, double)
{
    return x < 500 ? 0 : x - 500;
}

class StructureNames : public ::testing::Test
{
protected:
    // Stays as constructed; structures measured on it get relief 0.00.
    VqGrid noValues;
    VqGrid surface;

    void SetUp() override { setSurface(surface, 0, 0, 10, 101, 101, stepSurface); }

    // Fields of a name "<prefix>=<position>,<area>,<relief>,<bounding>,<inscribed>".
    static QStringList fields(const VqPline* p)
    {
        const QString name = p->getName();
        const int eq = name.indexOf('=');
        // Index 0 is the prefix, 1 the position, 2 the area, 3 the relief, 4 the bounding and 5
        // the inscribed diameter.
        return QStringList{name.left(eq)} + name.mid(eq + 1).split(',');
    }
};

} // namespace

TEST_F(StructureNames, SquareOfSideHundred)
{
    VqPlineList list;
    // A contour name longer than the attribute text: none of it may remain.
    list.addPline(makeSquare(0, 0, 100, "100 contour of the northern flank, digitised"));
    nameStructures(list, noValues, "cp", 10.0, 0.0, 100.0);
    ASSERT_EQ(list.getCount(), 1);
    const QString name = list.getPline(0)->getName();
    // The area is written in thousands, 100 x 100 = 10000 as 10.000000, and the bounding diameter
    // is the diagonal, 100 * sqrt(2) = 141.42.
    EXPECT_TRUE(name.startsWith("cp=0,10.000000,0.00,141.42,")) << qPrintable(name);
    // The inscribed diameter, to two decimals, within the search tolerance of 100.
    const QRegularExpressionMatch m = QRegularExpression("^cp=0,10\\.000000,0\\.00,141\\.42,(\\d+\\.\\d\\d)$").match(name);
    ASSERT_TRUE(m.hasMatch()) << qPrintable(name);
    EXPECT_NEAR(m.captured(1).toDouble(), 100.0, 0.02);
    // The output is a clone of the measured structure, nodes unchanged.
    EXPECT_EQ(pointsOf(*list.getPline(0)), Points({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}));
}

TEST_F(StructureNames, OpenRingIsClosedForMeasuring)
{
    VqPlineList list;
    // The first node is not repeated at the end, yet area and diameter must equal those of the
    // closed square.
    list.addPline(makePline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, "x"));
    nameStructures(list, noValues, "nn", 10.0, 0.0, 100.0);
    ASSERT_EQ(list.getCount(), 1);
    EXPECT_TRUE(QString(list.getPline(0)->getName()).startsWith("nn=0,10.000000,0.00,141.42,"));
}

TEST_F(StructureNames, FiltersLeavePositionGaps)
{
    struct Case {
        const char* what;
        VqPline* dropped;
        double maxElongation, minRelief, maxRelief;
    } cases[] = {
        {"elongation about 125", makeRectangle(200, 1, 1000, 8), 10.0, 0.0, 100.0},
        {"area exactly 1", makePline({{200, 0}, {201, 0}, {201, 1}, {200, 1}}), 10.0, 0.0, 100.0},
        {"two nodes", makePline({{200, 0}, {300, 300}}), 10.0, 0.0, 100.0},
        {"relief 90 above maxRelief", makeSquare(605, 5, 100), 10.0, 0.0, 89.99},
    };
    // The squares named first and third lie where the surface is 0 and pass the limits of each
    // row, so the middle outline alone is at stake.
    for (const Case& c : cases) {
        VqPlineList list;
        list.addPline(makeSquare(5, 5, 100, "first"));
        list.addPline(c.dropped);
        list.addPline(makeSquare(205, 205, 100, "third"));
        nameStructures(list, surface, "fp", c.maxElongation, c.minRelief, c.maxRelief);
        ASSERT_EQ(list.getCount(), 2) << c.what;
        EXPECT_EQ(fields(list.getPline(0)).mid(0, 2), QStringList({"fp", "0"})) << c.what;
        // The position counts the dropped outline too, so the third square keeps 2 although it is
        // now second.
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
    // A lower bound just 0.01 above the relief of 90 is enough to empty the list.
    VqPlineList tooLow;
    tooLow.addPline(makeSquare(605, 5, 100));
    nameStructures(tooLow, surface, "cn", 10.0, 90.01, 100.0);
    EXPECT_EQ(tooLow.getCount(), 0);

    // No grid node inside: relief 0, which the default lower bound 0 lets through.
    VqPlineList flat;
    // The square spans 1 to 9, between the nodes at 0 and 10.
    flat.addPline(makeSquare(1, 1, 8));
    nameStructures(flat, surface, "cn", 10.0, 0.0, 100.0);
    ASSERT_EQ(flat.getCount(), 1);
    EXPECT_EQ(fields(flat.getPline(0)).at(3), "0.00");
}

TEST_F(StructureNames, ElongationLimit)
{
    VqPlineList list;
    list.addPline(makeRectangle(0, 0, 1000, 10));
    // The bounding diameter is the diagonal, sqrt(1000 * 1000 + 10 * 10) = 1000.05, and the
    // inscribed one is the width, 10, so the elongation is about 100. The limit of 200 lets it
    // through; the 10.0 of the other tests would not.
    nameStructures(list, noValues, "cp", 200.0, 0.0, 100.0);
    ASSERT_EQ(list.getCount(), 1);
    const QStringList f = fields(list.getPline(0));
    EXPECT_EQ(f.at(2), "10.000000");
    EXPECT_NEAR(f.at(4).toDouble(), 1000.05, 0.01);
    EXPECT_NEAR(f.at(5).toDouble(), 10.0, 0.02);
}
