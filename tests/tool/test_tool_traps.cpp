// The closures' traps as the tool writes them, on a map small enough to
// work out by hand: two domes joined by a saddle.

#include "toolFixtures.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

using namespace toolfixtures;

namespace {

// The map, 31 x 21 nodes 100 map units apart, node (c, r) at
// (1000 + 100c, 2000 + 100r). Dome A has its crest at node (10, 10), depth 900,
// and deepens by the square of the node distance: 900 + dc² + dr²; dome B,
// the smaller, has its crest at (20, 10), depth 920: 920 + dc² + dr². The
// surface is the shallower of the two. They meet on column 16, where both
// are 936 + dr²: the saddle is node (16, 10) at 936, the one lowest place
// between them. A channel at 934, rows 9 to 11, runs from dome A west to
// the border (columns 0 to 4): A spills there, off the map, below the
// saddle, at node (0, 9), the first of the channel's border nodes; B spills
// over the saddle into A. Every other border node lies deeper than 1000.
constexpr int columns = 31, rows = 21;
constexpr double x0 = 1000, y0 = 2000, spacing = 100;

double domeA(int c, int r) { return 900.0 + (c - 10) * (c - 10) + (r - 10) * (r - 10); }
double domeB(int c, int r) { return 920.0 + (c - 20) * (c - 20) + (r - 10) * (r - 10); }
double depth(int c, int r)
{
    const double v = std::min(domeA(c, r), domeB(c, r));
    return r >= 9 && r <= 11 && c <= 4 ? std::min(v, 934.0) : v;
}

// The map as an Esri ASCII grid (its first line the northernmost row), each
// value times `sign`.
QByteArray asciiGrid(double sign)
{
    QByteArray text = QByteArray("ncols 31\nnrows 21\nxllcenter 1000\nyllcenter 2000\ncellsize 100\n");
    for (int r = rows - 1; r >= 0; --r) {
        for (int c = 0; c < columns; ++c)
            text += QByteArray::number(sign * depth(c, r)) + (c + 1 < columns ? " " : "\n");
    }
    return text;
}

// What a trap at `level` over the nodes of `inTrap` holds: its area and its
// volume, summed node by node.
std::pair<double, double> areaAndVolume(double level, const std::function<bool(int, int)>& inTrap)
{
    double nodes = 0, volume = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (inTrap(c, r)) {
                ++nodes;
                volume += level - depth(c, r);
            }
    return {nodes * spacing * spacing, volume * spacing * spacing};
}

// summary.csv as records by column name; a quoted field (the name) may
// hold commas.
QList<QHash<QString, QString>> summary(const QString& out, QStringList* header = nullptr)
{
    QList<QHash<QString, QString>> records;
    QStringList names;
    for (const QByteArray& line : readAll(out + "/summary.csv").trimmed().split('\n')) {
        QStringList fields;
        QString field;
        bool quoted = false;
        for (const QChar c : QString::fromUtf8(line)) {
            if (c == '"')
                quoted = !quoted;
            else if (c == ',' && !quoted)
                fields << std::exchange(field, QString());
            else
                field += c;
        }
        fields << field;
        if (names.isEmpty()) {
            names = fields;
            continue;
        }
        QHash<QString, QString> record;
        for (int i = 0; i < names.size() && i < fields.size(); ++i)
            record[names[i]] = fields[i];
        records << record;
    }
    if (header)
        *header = names;
    return records;
}

// "cp=3" of a record.
QString shortName(const QHash<QString, QString>& s)
{
    return s["name"].section(',', 0, 0);
}

class ToolTraps : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { GDALAllRegister(); }
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }

    // Runs the tool on the two domes (values times `sign`), contoured every
    // 10 from 2 (times `sign`): no contour runs through a node of either
    // crest or the saddle.
    Outcome runDomes(const QString& out, QStringList extra = {}, double sign = 1.0)
    {
        writeText(path("domes.asc"), asciiGrid(sign));
        return runTool(QStringList{"run", "--grid", path("domes.asc"), "--interval", "10", "--base",
                                   QString::number(2 * sign), "--out", out, "-q"}
                       + extra);
    }

    // The closures of the run whose crest lies at (x, y).
    static QList<QHash<QString, QString>> closuresAt(const QList<QHash<QString, QString>>& records, double x, double y)
    {
        QList<QHash<QString, QString>> found;
        for (const auto& s : records)
            if (s["kind"] != "open" && s["crest_x"].toDouble() == x && s["crest_y"].toDouble() == y)
                found << s;
        return found;
    }

    QTemporaryDir dir;
};

const double crestAX = x0 + 10 * spacing, crestBX = x0 + 20 * spacing, crestY = y0 + 10 * spacing;
const double saddleX = x0 + 16 * spacing;

TEST_F(ToolTraps, TheSmallerDomeSpillsAtTheSaddleIntoTheLargerWhichSpillsOffTheMap)
{
    // Depth and elevation maps, the values as they are and turned over: the
    // domes are highs or lows, filling toward larger or smaller values, and
    // the traps are the same.
    const struct
    {
        double sign;
        const char* zPositive;
        const char* reliefType;
    } cases[] = {{1, "down", "high"}, {1, "up", "low"}, {-1, "down", "low"}, {-1, "up", "high"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("values times ") + std::to_string(int(c.sign)) + ", z positive " + c.zPositive);
        const QString out = path(QString("domes-%1-%2").arg(c.sign).arg(c.zPositive));
        const Outcome o = runDomes(out, {"--z-positive", c.zPositive}, c.sign);
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
        const auto records = summary(out);
        const auto a = closuresAt(records, crestAX, crestY), b = closuresAt(records, crestBX, crestY);
        ASSERT_EQ(a.size(), 1);
        ASSERT_EQ(b.size(), 1);
        for (const auto& s : a + b)
            EXPECT_EQ(s["relief_type"], c.reliefType);

        // Dome B holds its own side up to the saddle, the saddle with it.
        const auto [areaB, volumeB] = areaAndVolume(
            936, [](int col, int row) { return domeB(col, row) <= 936 && domeB(col, row) <= domeA(col, row); });
        const auto& smaller = b.first();
        EXPECT_EQ(smaller["spill_level"].toDouble(), c.sign * 936);
        EXPECT_EQ(smaller["spill_x"].toDouble(), saddleX);
        EXPECT_EQ(smaller["spill_y"].toDouble(), crestY);
        EXPECT_EQ(smaller["column_height"].toDouble(), 16);
        EXPECT_EQ(smaller["trap_area"].toDouble(), areaB);
        EXPECT_EQ(smaller["trap_volume"].toDouble(), volumeB);
        EXPECT_EQ(smaller["spills_into"], shortName(a.first()));

        // Dome A fills up to the channel, 934, and spills off the map at its
        // end on the border; the channel is part of the trap.
        const auto [areaA, volumeA] =
            areaAndVolume(934, [](int col, int row) { return depth(col, row) <= 934 && col < 16; });
        const auto& larger = a.first();
        EXPECT_EQ(larger["spill_level"].toDouble(), c.sign * 934);
        EXPECT_EQ(larger["spill_x"].toDouble(), x0);
        EXPECT_EQ(larger["spill_y"].toDouble(), y0 + 9 * spacing);
        EXPECT_EQ(larger["column_height"].toDouble(), 34);
        EXPECT_EQ(larger["trap_area"].toDouble(), areaA);
        EXPECT_EQ(larger["trap_volume"].toDouble(), volumeA);
        EXPECT_EQ(larger["spills_into"], "edge");
        EXPECT_GT(larger["area"].toDouble(), smaller["area"].toDouble());
    }
}

TEST_F(ToolTraps, SealingFaultsKeepTheDomesApart)
{
    // A fault between the saddle (column 16) and dome B's side (17): the
    // step across the saddle is not taken while faults seal, and dome B
    // fills on its side up to the least depth of the border there: 1020 at
    // (20, 0), the first such node.
    writeText(path("fault.txt"), "pline\n2610.000,1950.000\n2610.000,4050.000\n\n");
    const struct
    {
        const char* sealing;
        double level;
        double x, y;
        bool intoA;
    } cases[] = {{"true", 1020, crestBX, y0, false}, {"false", 936, saddleX, crestY, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("--faults-seal=") + c.sealing);
        const QString out = path(QString("fault-") + c.sealing);
        const Outcome o = runDomes(out, {"--faults", path("fault.txt"), QString("--faults-seal=") + c.sealing});
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
        const auto records = summary(out);
        const auto a = closuresAt(records, crestAX, crestY), b = closuresAt(records, crestBX, crestY);
        ASSERT_EQ(a.size(), 1);
        ASSERT_EQ(b.size(), 1);
        EXPECT_EQ(b.first()["spill_level"].toDouble(), c.level);
        EXPECT_EQ(b.first()["spill_x"].toDouble(), c.x);
        EXPECT_EQ(b.first()["spill_y"].toDouble(), c.y);
        EXPECT_EQ(b.first()["spills_into"], c.intoA ? shortName(a.first()) : QString("edge"));
    }
}

TEST_F(ToolTraps, GeoPackageAndJsonCarryTheFieldsAndTheTrapLayers)
{
    const QString out = path("domes");
    const Outcome o = runDomes(out, {"--json"});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    QStringList header;
    const auto records = summary(out, &header);
    const QStringList trapColumns = {"spill_level", "spill_x", "spill_y", "column_height", "column_intervals",
                                     "trap_area", "trap_volume", "spills_into"};
    // The trap columns come after every other.
    EXPECT_EQ(header.mid(header.size() - trapColumns.size()), trapColumns);

    // --json: the same values as summary.csv, null where it is empty.
    const QJsonArray json = QJsonDocument::fromJson(o.out.toUtf8()).object()["structures"].toArray();
    ASSERT_EQ(json.size(), records.size());
    for (int i = 0; i < json.size(); ++i)
        for (const QString& column : trapColumns) {
            const QJsonValue v = json[i].toObject()[column];
            if (records[i][column].isEmpty())
                EXPECT_TRUE(v.isNull()) << column.toStdString();
            else if (column == "spills_into")
                EXPECT_EQ(v.toString(), records[i][column]);
            else
                EXPECT_NEAR(v.toDouble(), records[i][column].toDouble(), 0.0005) << column.toStdString();
        }

    Dataset gpkg = openVector(out + "/structures.gpkg");
    ASSERT_TRUE(gpkg);
    OGRLayer* closed = gpkg->GetLayerByName(records.first()["list"].toUtf8().constData());
    ASSERT_NE(closed, nullptr);
    for (const QString& column : header)
        EXPECT_GE(closed->GetLayerDefn()->GetFieldIndex(column.toUtf8().constData()), 0) << column.toStdString();

    // Each closure's trap as cells: its area is trap_area exactly; each
    // spill path runs from the spill point to the crest across the saddle.
    OGRLayer* traps = gpkg->GetLayerByName("traps");
    OGRLayer* paths = gpkg->GetLayerByName("spill_paths");
    ASSERT_NE(traps, nullptr);
    ASSERT_NE(paths, nullptr);
    // A feature's structure by its list and list_index.
    const auto keyOf = [](OGRFeature& f) {
        return QString::fromUtf8(f.GetFieldAsString("list")) + QLatin1Char('/')
               + QString::fromUtf8(f.GetFieldAsString("list_index"));
    };
    QHash<QString, QHash<QString, QString>> byName;
    int closures = 0;
    for (const auto& s : records) {
        byName[s["list"] + "/" + s["list_index"]] = s;
        closures += s["kind"] != "open";
    }
    EXPECT_EQ(traps->GetFeatureCount(), closures);
    for (auto& f : *traps) {
        const QHash<QString, QString> s = byName.value(keyOf(*f));
        ASSERT_FALSE(s.isEmpty()) << keyOf(*f).toStdString();
        EXPECT_EQ(f->GetFieldAsDouble("spill_level"), s["spill_level"].toDouble());
        EXPECT_NEAR(f->GetGeometryRef()->toMultiPolygon()->get_Area(), s["trap_area"].toDouble(), 1e-6);
    }
    int ways = 0;
    for (auto& f : *paths) {
        const QHash<QString, QString> s = byName.value(keyOf(*f));
        ASSERT_FALSE(s.isEmpty()) << keyOf(*f).toStdString();
        const OGRLineString* line = f->GetGeometryRef()->toLineString();
        EXPECT_EQ(line->getX(0), s["spill_x"].toDouble());
        EXPECT_EQ(line->getY(0), s["spill_y"].toDouble());
        ++ways;
        if (s["spills_into"] == "edge") {
            // Out past the border it spills over (dome A's, at the west end of the channel).
            EXPECT_LT(line->getX(line->getNumPoints() - 1), x0);
            continue;
        }
        // Dome B's: along row 10 from the saddle down to dome A's crest.
        ASSERT_EQ(line->getNumPoints(), 7);
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(line->getX(i), saddleX - i * spacing);
            EXPECT_EQ(line->getY(i), crestY);
        }
    }
    EXPECT_EQ(ways, 2);
    OGRLayer* styles = gpkg->GetLayerByName("layer_styles");
    ASSERT_NE(styles, nullptr);
    QStringList styled;
    for (auto& style : *styles)
        styled << style->GetFieldAsString("f_table_name");
    EXPECT_TRUE(styled.contains("traps"));
    EXPECT_TRUE(styled.contains("spill_paths"));
}

TEST_F(ToolTraps, TrapsOffLeavesTheOutputsWithoutThem)
{
    const Outcome on = runDomes(path("on"), {"--json"});
    const Outcome off = runDomes(path("off"), {"--json", "--traps=false"});
    ASSERT_EQ(on.exitCode, 0) << on.err.toStdString();
    ASSERT_EQ(off.exitCode, 0) << off.err.toStdString();
    // The same structures; the rows of summary.csv without traps are those
    // with them up to the trap columns, which come last.
    const QList<QByteArray> withTraps = readAll(path("on/summary.csv")).split('\n');
    const QList<QByteArray> without = readAll(path("off/summary.csv")).split('\n');
    ASSERT_EQ(withTraps.size(), without.size());
    for (int i = 0; i < without.size(); ++i)
        EXPECT_TRUE(withTraps[i].startsWith(without[i] + (without[i].isEmpty() ? "" : ","))) << i;
    EXPECT_FALSE(without[0].contains("spill"));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(readAll(path("on/") + resultFiles[i]), readAll(path("off/") + resultFiles[i]));
    EXPECT_FALSE(off.out.contains("spill"));
    EXPECT_TRUE(on.out.contains("\"spills_into\""));
    Dataset gpkg = openVector(path("off/structures.gpkg"));
    ASSERT_TRUE(gpkg);
    QStringList layers;
    for (OGRLayer* layer : gpkg->GetLayers())
        layers << layer->GetName();
    layers.sort();
    QStringList expected(std::begin(listNames), std::end(listNames));
    expected << "layer_styles";
    expected.sort();
    EXPECT_EQ(layers, expected);
}

TEST_F(ToolTraps, ThePictureMarksTheSpillPointsAndDrawsTheSpillPaths)
{
    // The spill paths in their colour (trapStyle.path, 110, 30, 140) and the
    // legend's count of spill points: the two domes each spill once.
    const QByteArray pathColour = "stroke=\"#6e1e8c\"";
    const struct
    {
        const char* traps;
        bool shown;
    } cases[] = {{"true", true}, {"false", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("--traps=") + c.traps);
        const QString out = path(QString("picture-") + c.traps);
        const Outcome o = runDomes(out, {QString("--traps=") + c.traps});
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
        const QByteArray svg = readAll(out + "/map.svg");
        ASSERT_FALSE(svg.isEmpty());
        EXPECT_EQ(svg.contains(pathColour), c.shown);
        EXPECT_EQ(svg.contains("spill point (2) and path"), c.shown);
        EXPECT_EQ(svg.contains("trap at its spill level (2)"), c.shown);
    }
}

// The sample map, written once for the suite.
class SampleTraps : public SampleSuite
{
};

TEST_F(SampleTraps, SpillPathsStopWhereTheyLeaveTheMap)
{
    // Each spill path starts at its spill point and runs inside the map
    // until, at most, its last point: one that reaches the border leaves the
    // map there and its trap spills into the edge. The sample's regional
    // slope rises to its northern border, where several paths arrive.
    const Outcome o = runTool({"run", "--grid", sample("surface.tif"), "--contours", sample("contours.gpkg"),
                               "--faults", sample("faults.gpkg"), "--out", path("out"), "-q", "--no-picture"});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    Dataset grid(GDALDataset::FromHandle(GDALOpen(sample("surface.tif").toUtf8().constData(), GA_ReadOnly)));
    ASSERT_TRUE(grid);
    double t[6];
    ASSERT_EQ(grid->GetGeoTransform(t), CE_None);
    const double left = t[0] + t[1] / 2, right = t[0] + t[1] * (grid->GetRasterXSize() - 0.5);
    const double top = t[3] + t[5] / 2, bottom = t[3] + t[5] * (grid->GetRasterYSize() - 0.5);
    const auto inside = [&](double x, double y) { return x > left && x < right && y > bottom && y < top; };
    QHash<QString, QString> spillsInto;
    for (const auto& s : summary(path("out")))
        spillsInto[s["name"]] = s["spills_into"];
    Dataset gpkg = openVector(path("out/structures.gpkg"));
    ASSERT_TRUE(gpkg);
    int reachingTheBorder = 0;
    for (auto& f : *gpkg->GetLayerByName("spill_paths")) {
        const QString name = QString::fromUtf8(f->GetFieldAsString("name"));
        SCOPED_TRACE(name.toStdString());
        const OGRLineString* line = f->GetGeometryRef()->toLineString();
        const int last = line->getNumPoints() - 1;
        ASSERT_GE(last, 1);
        for (int i = 0; i < last; ++i)
            EXPECT_TRUE(inside(line->getX(i), line->getY(i))) << "point " << i << " of " << last;
        if (!inside(line->getX(last), line->getY(last))) {
            ++reachingTheBorder;
            EXPECT_EQ(spillsInto.value(name), "edge");
        }
    }
    EXPECT_GE(reachingTheBorder, 3);
}

TEST_F(ToolTraps, BadTrapOptionsAreRefusedBeforeAnyWork)
{
    const struct
    {
        const char* argument;
        const char* message;
    } cases[] = {{"--traps=maybe", "option --traps: \"maybe\" is not true or false"},
                 {"--faults-seal=2", "option --faults-seal: \"2\" is not true or false"},
                 {"--trap", "did you mean --traps?"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const Outcome o = runDomes(path("refused"), {c.argument});
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_TRUE(o.err.contains(c.message)) << o.err.toStdString();
        EXPECT_FALSE(QDir(path("refused")).exists());
    }
}

} // namespace
