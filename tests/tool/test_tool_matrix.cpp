// vqmicro's bad-input matrix: what a careless user gives, run as processes
// side by side. Each case ends in one of three ways: exit 2 with one
// message and nothing written (bad input), exit 1 with the earlier results
// untouched (a write failed), or a normal result; never a crash, a hang or
// an allocation beyond the input's size.

#include "toolFixtures.h"

#include "mapio/grid/SurfaceGrid.h"
#include "mapio/read/GridReader.h"
#include "mapio/write/GridFiles.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <cmath>
#include <csignal>
#include <functional>
#include <limits>

namespace {

using namespace toolfixtures;

// Refused stands for exit code 2, one line on standard error and no results directory; Result for
// exit code 0 with a summary.csv. A failed write, exit code 1, has no value here because it needs
// earlier results to compare with, so it is tested outside runCases.
enum class Ending { Refused, Result };

// The tables fill this struct by position, so the order of the fields matters. A Result case may
// stop after its ending: the message is then empty and notInSummary null, which skips the search
// in summary.csv.
struct Case
{
    const char* what;
    QStringList arguments; // after "run"; --out is added
    Ending ending;
    QString message; // the one line on standard error, for Refused
    const char* notInSummary = nullptr; // for Result: text summary.csv must not hold
};

// A polyline text block.
QByteArray pline(const QByteArray& name, const QList<QPair<double, double>>& nodes)
{
    // The name after "pline." carries a contour's value. Coordinates get three decimals, and
    // non-finite ones come out as the words nan, inf or -inf, which is how the bad nodes reach the
    // text files. The empty line at the end closes the block, so blocks can simply be joined.
    QByteArray t = "pline." + name + '\n';
    for (const auto& [x, y] : nodes)
        t += QByteArray::number(x, 'f', 3) + ',' + QByteArray::number(y, 'f', 3) + '\n';
    return t + '\n';
}

// A closed contour around the sample's first high, and an open one.
const QList<QPair<double, double>> ring = {{436500, 6506000}, {437500, 6506000}, {437500, 6507000},
                                           {436500, 6507000}, {436500, 6506000}};
// First and last node differ, so the line is not closed.
const QList<QPair<double, double>> openLine = {{431000, 6501000}, {433000, 6502000}, {435000, 6501500}};

// Writes the header by hand, and nothing compares columns and rows with the number of values. The
// tests rely on that to announce grids that the file does not hold.
void writeZgkBytes(const QString& path, qint32 columns, qint32 rows, const std::vector<double>& values)
{
    // The header is 99 bytes, zero wherever nothing is copied in. The two counts sit at bytes 3
    // and 10, each behind its three-letter tag; the six doubles start at 20 + 14 * i, so the last
    // one fills bytes 90 to 97 and still fits.
    QByteArray bytes(99, '\0');
    memcpy(bytes.data(), "NC=", 3);
    memcpy(bytes.data() + 3, &columns, 4);
    memcpy(bytes.data() + 7, "NR=", 3);
    memcpy(bytes.data() + 10, &rows, 4);
    const double header[6] = {430000, 6500000, 25, 25, 0, 0};
    for (int i = 0; i < 6; ++i)
        memcpy(bytes.data() + 20 + 14 * i, &header[i], 8);
    // The node values follow the header directly as 8-byte doubles, in the order given.
    for (double v : values)
        bytes.append(reinterpret_cast<const char*>(&v), 8);
    writeText(path, bytes);
}

// Makes a GeoPackage with a single layer and lets fill add the features. The layer belongs to the
// dataset, so fill must not keep the reference. The name "lines" is part of the messages the cases
// expect. A failed ASSERT here leaves only this helper, and the calling test goes on.
void writeLayer(const QString& path, OGRwkbGeometryType type, const std::function<void(OGRLayer&)>& fill)
{
    Dataset ds = createGeoPackage(path);
    ASSERT_TRUE(ds);
    OGRLayer* layer = ds->CreateLayer("lines", nullptr, type, nullptr);
    OGRFieldDefn field("elev", OFTReal);
    // As the first field created, elev has index 0, which addLine depends on.
    layer->CreateField(&field);
    fill(*layer);
}

// Expects a layer from writeLayer, whose field 0 takes the value. The nodes go in unchecked, so a
// NaN coordinate can be stored. SetGeometry copies the line, which may therefore live on the
// stack.
void addLine(OGRLayer& layer, double value, const QList<QPair<double, double>>& nodes)
{
    OGRFeature feature(layer.GetLayerDefn());
    feature.SetField(0, value);
    OGRLineString line;
    for (const auto& [x, y] : nodes)
        line.addPoint(x, y);
    feature.SetGeometry(&line);
    ASSERT_EQ(layer.CreateFeature(&feature), OGRERR_NONE);
}

// The fixture pairs the parallel runner with three builders of argument lists. Each builder takes
// the sample's valid files and leaves one thing for the case to vary, so a refusal can be traced
// to that one thing.
class ToolMatrix : public SampleSuite
{
protected:
    // Runs every case at once (as many as there are cores), each within
    // 60 s, and checks how it ended.
    void runCases(const std::vector<Case>& cases)
    {
        // At least two processes run side by side, even where a single core is reported.
        const int parallel = std::max(2, QThread::idealThreadCount());
        // The cases go in batches, and a batch starts once the one before has been collected. With
        // 10 cases and 4 cores these are cases 0 to 3, 4 to 7, and 8 and 9.
        for (size_t first = 0; first < cases.size(); first += parallel) {
            std::vector<std::unique_ptr<QProcess>> running;
            std::vector<QString> outs;
            // One clock serves the whole batch, since its processes start together.
            QElapsedTimer timer;
            timer.start();
            for (size_t i = first; i < std::min(cases.size(), first + parallel); ++i) {
                // The number is the case's index in the whole table, not in the batch, so no two
                // cases of a call share a directory. It is not created here: a refused run must
                // leave it missing.
                outs.push_back(path(QString("out%1").arg(i)));
                // A QProcess can be neither copied nor moved, so the vector holds pointers.
                running.push_back(std::make_unique<QProcess>());
                running.back()->start(QStringLiteral(VQMICRO_PATH),
                                      QStringList{"run", "--out", outs.back()} + cases[i].arguments);
            }
            for (size_t k = 0; k < running.size(); ++k) {
                const Case& c = cases[first + k];
                // Each wait gets what is left of the batch's 60 s: if the first case took 45 s,
                // the second has 15 s more. The floor of 1 s leaves time to collect processes that
                // ended while an earlier one was waited for.
                const Outcome o = finish(*running[k], std::max<qint64>(1000, 60000 - timer.elapsed()));
                // Killed so that it does not run on beside the next batch. The checks below still
                // follow and fail, as -1 is neither 2 nor 0.
                if (o.exitCode == -1)
                    running[k]->kill();
                if (c.ending == Ending::Refused) {
                    EXPECT_EQ(o.exitCode, 2) << c.what << "\n" << o.err.toStdString();
                    // No line break inside the trimmed text means at most one line; that there is
                    // one at all follows from the prefix checked next.
                    EXPECT_EQ(o.err.trimmed().count('\n'), 0) << c.what << "\n" << o.err.toStdString();
                    EXPECT_TRUE(o.err.startsWith("vqmicro: ") && o.err.contains(c.message))
                        << c.what << "\nexpected: " << c.message.toStdString() << "\n     got: " << o.err.toStdString();
                    EXPECT_FALSE(QFileInfo::exists(outs[k])) << c.what;
                } else {
                    EXPECT_EQ(o.exitCode, 0) << c.what << "\n" << o.err.toStdString();
                    EXPECT_TRUE(QFileInfo(outs[k] + "/summary.csv").isFile()) << c.what;
                    EXPECT_EQ(countStaging(outs[k]), 0) << c.what;
                    if (c.notInSummary)
                        EXPECT_FALSE(readAll(outs[k] + "/summary.csv").contains(c.notInSummary)) << c.what;
                }
            }
        }
    }

    // For cases where only the options differ; extra goes after the three input files.
    QStringList onSample(const QStringList& extra) const
    {
        return QStringList{"--grid", sample("surface.zgk"), "--contours", sample("contours.txt"), "--faults",
                           sample("faults.txt")}
               + extra;
    }
    // Gives no faults, so a case can append its own --faults.
    QStringList withContours(const QString& file) const
    {
        return {"--grid", sample("surface.zgk"), "--contours", file};
    }
    // Swaps the grid only; the contours are the sample's and there are no faults.
    QStringList withGrid(const QString& file) const
    {
        return {"--grid", file, "--contours", sample("contours.txt")};
    }
};

// Most of the files put a good line before the bad one. The message must then name polyline 2 or
// feature 2, which shows that the count starts at 1 and that the right line is blamed.
TEST_F(ToolMatrix, BadLineFilesAreRefusedNamingTheFileAndFeature)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The first two are not finite; the other two are finite but beyond the limit of 1e10, so both
    // halves of the rule are tried.
    const struct
    {
        const char* file;
        double x;
    } coordinates[] = {{"nan.txt", nan}, {"inf.txt", inf}, {"1e300.txt", 1e300}, {"2e10.txt", 2e10}};
    for (const auto& c : coordinates)
        writeText(path(c.file), pline("1250", ring) + pline("1255", {{436000, 6504000}, {c.x, 6504100}, {436200, 6504000}}));
    // The word nan reads as a number, so this contour is refused for its value. The block in
    // unnamed.txt has no name at all and is refused for that instead.
    writeText(path("nan-value.txt"), pline("1250", ring) + pline("nan", openLine));
    writeText(path("unnamed.txt"), pline("1250", ring) + "pline\n1.0,2.0\n3.0,4.0\n\n");
    // Contours of one node do not count as lines, and with nothing else in the file none is left.
    // Among good contours such a node does no harm, as OddButValidInputsGiveResults shows.
    writeText(path("one-node.txt"), pline("1250", {{436000, 6504000}}) + pline("1255", {{436100, 6504000}}));
    writeText(path("empty.txt"), "");
    writeText(path("inf-fault.txt"), pline("f1", openLine) + pline("f2", {{432000, 6503000}, {-inf, 6503500}}));
    // The same kind of bad node read through GDAL, where the message speaks of a feature and its
    // layer instead of a polyline.
    writeLayer(path("nan.gpkg"), wkbLineString, [&](OGRLayer& layer) {
        addLine(layer, 1250, ring);
        addLine(layer, 1255, {{436000, 6504000}, {nan, 6504100}});
    });
    // A layer without features, given once as contours and once as faults.
    writeLayer(path("empty.gpkg"), wkbLineString, [](OGRLayer&) {});
    // This layer does hold a feature, but not a line, so it must be refused just like an empty
    // one.
    writeLayer(path("point-fault.gpkg"), wkbPoint, [](OGRLayer& layer) {
        OGRFeature feature(layer.GetLayerDefn());
        OGRPoint point(436000, 6504000);
        feature.SetGeometry(&point);
        ASSERT_EQ(layer.CreateFeature(&feature), OGRERR_NONE);
    });

    const QString txt = sample("contours.txt");
    std::vector<Case> cases;
    // The number is formatted with up to 15 digits, as the message shows it: 2e10 becomes
    // 20000000000, 1e300 becomes 1e+300, and the others nan and inf.
    for (const auto& c : coordinates)
        cases.push_back({c.file, withContours(path(c.file)), Ending::Refused,
                         QString("%1: polyline 2 (\"1255\") has a node at (%2, 6504100); coordinates must be finite "
                                 "and within ±1e10").arg(path(c.file)).arg(c.x, 0, 'g', 15)});
    // These messages start at the file's bare name, which is enough because runCases looks for the
    // text anywhere in the line.
    cases.insert(cases.end(), {
        {"NaN in a GeoPackage", withContours(path("nan.gpkg")), Ending::Refused,
         "nan.gpkg: feature 2 of layer \"lines\" has a node at (nan, 6504100)"},
        {"NaN contour value", withContours(path("nan-value.txt")), Ending::Refused,
         "nan-value.txt: polyline 2 (\"nan\") has the contour value nan"},
        {"non-numeric name", withContours(path("unnamed.txt")), Ending::Refused, "contour \"\" has no value in its name"},
        {"one-node contours only", withContours(path("one-node.txt")), Ending::Refused,
         "one-node.txt: holds no contour lines"},
        {"empty contour file", withContours(path("empty.txt")), Ending::Refused,
         "empty.txt: unknown contour file format"},
        {"empty contour layer", withContours(path("empty.gpkg")), Ending::Refused,
         "empty.gpkg: layer \"lines\" holds no contour lines"},
        {"empty fault layer", withContours(txt) + QStringList{"--faults", path("empty.gpkg")}, Ending::Refused,
         "empty.gpkg: layer \"lines\" holds no fault lines"},
        {"point fault", withContours(txt) + QStringList{"--faults", path("point-fault.gpkg")}, Ending::Refused,
         "point-fault.gpkg: layer \"lines\" holds no fault lines"},
        {"inf in a fault", withContours(txt) + QStringList{"--faults", path("inf-fault.txt")}, Ending::Refused,
         "inf-fault.txt: polyline 2 (\"f2\") has a node at (-inf, 6503500)"},
    });
    runCases(cases);
}

TEST_F(ToolMatrix, BadGridsAreRefusedBeforeAnythingIsRead)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A node of 1e30 counts as blank. The NaN grid after it must end the same way, without a
    // single usable node.
    writeZgkBytes(path("blank.zgk"), 8, 8, std::vector<double>(64, 1e30));
    writeZgkBytes(path("nan.zgk"), 8, 8, std::vector<double>(64, nan));
    writeZgkBytes(path("1x1.zgk"), 1, 1, {1250});
    writeZgkBytes(path("2x1.zgk"), 2, 1, {1250, 1251});
    // The smallest 32-bit integer has the bit pattern of 2^31, and the message shows it as
    // negative.
    writeZgkBytes(path("2^31.zgk"), std::numeric_limits<qint32>::min(), 1, {1250, 1251});
    // Two rows pass the minimum size, so only the length of the file can give this one away: the
    // header calls for 2147483647 x 2 values of 8 bytes, about 34 GB, and 16 bytes follow.
    writeZgkBytes(path("huge.zgk"), std::numeric_limits<qint32>::max(), 2, {1250, 1251});
    {
        // A grid whose nodes lie where no map is: contouring it would hand
        // such coordinates to the analysis.
        SurfaceGrid far;
        // Spacing and yMin keep their defaults, from which the expected message has x run from
        // 1e12 to 1e12 + 3 and y from 0 to 3.
        far.columns = far.rows = 4;
        far.xMin = 1e12;
        far.values = QVector<float>(16, 1250.0f);
        far.values[5] = 1260.0f;
        writeZgk(far, path("far.zgk"));
    }
    {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        Dataset ds(driver->Create(QFile::encodeName(path("rotated.tif")).constData(), 8, 8, 1, GDT_Float32, nullptr));
        // The third and fifth terms, both 5, are the rotation; in a raster aligned with the axes
        // they are 0.
        double gt[6] = {430000, 25, 5, 6509000, 5, -25};
        ds->SetGeoTransform(gt);
    }
    // Virtual rasters that announce more nodes than memory holds, reading
    // nothing.
    for (int size : {30000, 46000})
        writeText(path(QString("v%1.vrt").arg(size)),
                  QString("<VRTDataset rasterXSize=\"%1\" rasterYSize=\"%1\"><GeoTransform>430000, 1, 0, 6509000, 0, "
                          "-1</GeoTransform><VRTRasterBand dataType=\"Float32\" band=\"1\"/></VRTDataset>\n")
                      .arg(size).toUtf8());

    // The sizes in the two raster messages come to 16 bytes a node, counted in units of 2^30
    // bytes: 30000 x 30000 is 9e8 nodes and gives 13.4, 46000 x 46000 is 2.116e9 nodes, just below
    // 2^31, and gives 31.5.
    runCases({
        {"all-blank grid", withGrid(path("blank.zgk")), Ending::Refused,
         "blank.zgk: no node of the grid holds a value (all 8 x 8 nodes are blank)"},
        {"all-NaN grid", withGrid(path("nan.zgk")), Ending::Refused, "nan.zgk: no node of the grid holds a value"},
        {"1 x 1 grid", withGrid(path("1x1.zgk")), Ending::Refused, "1x1.zgk: Zgk grid of 1 x 1 nodes; at least 2 x 2"},
        {"2 x 1 grid", withGrid(path("2x1.zgk")), Ending::Refused, "2x1.zgk: Zgk grid of 2 x 1 nodes; at least 2 x 2"},
        {"2^31 columns", withGrid(path("2^31.zgk")), Ending::Refused, "Zgk grid of -2147483648 x 1 nodes"},
        {"2^31-1 columns", withGrid(path("huge.zgk")), Ending::Refused, "huge.zgk: not a complete Zgk grid"},
        {"rotated raster", withGrid(path("rotated.tif")), Ending::Refused, "rotated.tif: rotated rasters are not supported"},
        {"grid at 1e12", {"--grid", path("far.zgk"), "--interval", "5"}, Ending::Refused,
         "far.zgk: Zgk grid reaches from (1000000000000, 0) to (1000000000003, 3); coordinates must be within ±1e10"},
        {"30000 x 30000 raster", withGrid(path("v30000.vrt")), Ending::Refused,
         "v30000.vrt: raster of 30000 x 30000 nodes needs about 13.4 GB of memory"},
        {"46000 x 46000 raster", withGrid(path("v46000.vrt")), Ending::Refused,
         "v46000.vrt: raster of 46000 x 46000 nodes needs about 31.5 GB of memory"},
    });
}

TEST_F(ToolMatrix, OutOfRangeOptionsAreRefused)
{
    writeText(path("a-file"), "not a directory\n");
    // Negative values must be read as the option's value and not as another option. A number is
    // repeated as parsed, 1e-6 as 1e-06, but text that is no number in quotes. The 1.33e+08 levels
    // of 1e-6 correspond to grid values spanning about 133.
    runCases({
        {"--min-area -1", onSample({"--min-area", "-1"}), Ending::Refused, "option --min-area: -1 is out of range"},
        {"--offset-distance 0", onSample({"--offset-distance", "0"}), Ending::Refused,
         "option --offset-distance: 0 is out of range"},
        {"--bend-angle 0", onSample({"--bend-angle", "0"}), Ending::Refused, "option --bend-angle: 0 is out of range"},
        {"--bend-angle nan", onSample({"--bend-angle", "nan"}), Ending::Refused,
         "option --bend-angle: \"nan\" is not a number"},
        {"--buffer-distance -5", onSample({"--buffer-distance", "-5"}), Ending::Refused,
         "option --buffer-distance: -5 is out of range"},
        {"--interval 1e-6", {"--grid", sample("surface.zgk"), "--interval", "1e-6"}, Ending::Refused,
         "option --interval: 1e-06 makes 1.33e+08 levels over the grid's values"},
    });
    // Called without runCases, which sets --out itself and expects a refused run's directory not
    // to exist; here the path exists beforehand.
    const Outcome file = runTool(QStringList{"run", "--out", path("a-file")} + onSample({}));
    EXPECT_EQ(file.exitCode, 2) << file.err.toStdString();
    EXPECT_TRUE(file.err.contains("a-file: exists and is not a directory")) << file.err.toStdString();
    // A directory nobody may write into (root included): found before any
    // work, so bad input, --overwrite or not.
    const Outcome o = runTool(QStringList{"run", "--out", "/proc", "--overwrite"} + onSample({}));
    EXPECT_EQ(o.exitCode, 2) << o.err.toStdString();
    EXPECT_TRUE(o.err.startsWith("vqmicro: --out /proc: cannot write into the directory")) << o.err.toStdString();
}

TEST_F(ToolMatrix, OddButValidInputsGiveResults)
{
    // The sample's contours with a one-node and a duplicate-node contour
    // among them, and every contour named 1250.
    QByteArray odd = readAll(sample("contours.txt")) + pline("1260", {{436000, 6504000}})
                     + pline("1265", {{436000, 6504000}, {436000, 6504000}, {436000, 6504000}, {436000, 6504000}});
    // The last contour has four nodes at one point: enough nodes for a line, but no length.
    writeText(path("odd.txt"), odd);
    QString one = QString::fromLatin1(readAll(sample("contours.txt")));
    // Replaces each header up to the end of its line, so the shapes stay and every contour gets
    // the same value.
    one.replace(QRegularExpression("pline\\.[^\\n]*"), "pline.1250");
    writeText(path("one-value.txt"), one.toLatin1());
    // A zigzag reaching the coordinate limit.
    QList<QPair<double, double>> zigzag;
    // At k = 40 x is -1e10 + 40 * 5e8 = 1e10, so the 41 nodes run from one limit to the other and
    // both limits count as valid. y jumps between 6504000 and 1006504000.
    for (int k = 0; k <= 40; ++k)
        zigzag.append({-1e10 + k * 5e8, 6504000 + (k % 2) * 1e9});
    writeText(path("far.txt"), readAll(sample("contours.txt")) + pline("1300", zigzag));
    // Degenerate lines that pass every filter: a contour and a fault going
    // out and back, a fault of one point twice.
    const QList<QPair<double, double>> outAndBack = {{436000, 6504000}, {436500, 6504000}, {436000, 6504000}};
    // First and last node are equal, so the line is closed yet encloses no area.
    writeText(path("out-and-back.txt"), readAll(sample("contours.txt")) + pline("1300", outAndBack));
    writeText(path("odd-faults.txt"), readAll(sample("faults.txt")) + pline("f9", outAndBack)
                                          + pline("f10", {{436000, 6504000}, {436000, 6504000}}));
    // A 2 x 2 grid, the least there is, and a grid with NaN nodes.
    writeZgkBytes(path("2x2.zgk"), 2, 2, {1250, 1260, 1270, 1280});
    SurfaceGrid withNan = readSurfaceGrid(sample("surface.zgk"));
    // Every seventh node, starting with the first, becomes NaN. The row length is no multiple of
    // 7, so the gaps shift from row to row instead of forming columns.
    for (int k = 0; k < withNan.values.size(); k += 7)
        withNan.values[k] = std::numeric_limits<float>::quiet_NaN();
    writeZgk(withNan, path("nan-nodes.zgk"));

    // The last case gives an empty message only to reach the field behind it.
    runCases({
        {"one-node and duplicate-node contours", withContours(path("odd.txt")), Ending::Result},
        {"all contours of one value", withContours(path("one-value.txt")), Ending::Result},
        {"contour reaching ±1e10", withContours(path("far.txt")), Ending::Result},
        {"out-and-back lines kept by every filter",
         {"--grid", sample("surface.zgk"), "--contours", path("out-and-back.txt"), "--faults", path("odd-faults.txt"),
          "--min-point-count", "0", "--min-area", "0", "--contour-close-distance", "0", "--fault-close-distance", "0"},
         Ending::Result},
        {"--bend-angle 180", onSample({"--bend-angle", "180"}), Ending::Result},
        {"--ellipse-size 1e12", onSample({"--ellipse-size", "1e12"}), Ending::Result},
        {"2 x 2 grid", {"--grid", path("2x2.zgk"), "--interval", "5"}, Ending::Result},
        // NaN nodes are blank: no measure becomes nan.
        {"NaN nodes", withGrid(path("nan-nodes.zgk")), Ending::Result, QString(), "nan"},
    });
}

// The second run uses other input files and another --min-area, so it would not simply repeat the
// first. In the shell call the tool's path becomes $0 and the rest $@; the ignored signal and the
// size limit both survive exec, so the tool sees a failed write instead of being killed.
TEST_F(ToolMatrix, AFullDiskFailsTheWriteAndKeepsTheEarlierResults)
{
    const QString out = path("results");
    ASSERT_EQ(runTool(QStringList{"run", "--out", out} + onSample({})).exitCode, 0);
    const QByteArray summary = readAll(out + "/summary.csv"), gpkg = readAll(out + "/structures.gpkg");
    // A disk that fills after 64 blocks: the file size limit, with its
    // signal ignored, makes every longer write fail as on a full disk.
    const Outcome o = runProgram("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"", VQMICRO_PATH,
                                             "run", "--out", out, "--overwrite", "--grid", sample("surface.tif"),
                                             "--contours", sample("contours.gpkg"), "--min-area", "2000"});
    EXPECT_EQ(o.exitCode, 1) << o.out.toStdString() << o.err.toStdString();
    EXPECT_TRUE(o.err.startsWith("vqmicro: ") && o.err.contains("cannot write")) << o.err.toStdString();
    // Compared byte for byte: the failed run must not have replaced even one of the two files.
    EXPECT_EQ(readAll(out + "/summary.csv"), summary);
    EXPECT_EQ(readAll(out + "/structures.gpkg"), gpkg);
    EXPECT_EQ(countStaging(out), 0);
}

TEST_F(ToolMatrix, RunsStoppedMidAnalysisLeaveTheEarlierResults)
{
    const QString out = path("results");
    ASSERT_EQ(runTool(QStringList{"run", "--out", out} + onSample({})).exitCode, 0);
    QMap<QString, QByteArray> before;
    for (const QString& f : QDir(out).entryList(QDir::Files))
        before[f] = readAll(out + "/" + f);
    // Makes sure the comparison further down has all the files of a run to go through; with an
    // empty map it would pass without checking anything.
    ASSERT_EQ(before.size(), 10);
    for (int sig : {SIGINT, SIGTERM}) {
        // Into a fresh directory as well: a stopped run leaves none behind.
        for (const QString& target : {out, path(QString("fresh%1").arg(sig))}) {
            QProcess process;
            process.start(QStringLiteral(VQMICRO_PATH),
                          QStringList{"run", "--out", target, "--overwrite"} + onSample({"--bend-angle", "179"}));
            ASSERT_TRUE(process.waitForStarted());
            QByteArray console;
            // Output arrives in pieces, so it is collected until the word is complete. The wait
            // also ends after 60 s of silence or when the process exits, and the check after the
            // loop catches both. The signal is thus sent only once the analysis has been
            // announced.
            while (!console.contains("analysing") && process.waitForReadyRead(60000))
                console += process.readAllStandardOutput();
            ASSERT_TRUE(console.contains("analysing")) << console.constData();
            ::kill(pid_t(process.processId()), sig);
            ASSERT_TRUE(process.waitForFinished(60000));
            // QProcess reports death by a signal as CrashExit. A run that had finished before the
            // signal, or that caught it and exited normally, would fail here.
            EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << "signal " << sig;
            EXPECT_EQ(countStaging(out), 0) << "signal " << sig;
        }
        // The directory's name carries the signal's number, so each signal has its own fresh
        // target.
        EXPECT_FALSE(QFileInfo::exists(path(QString("fresh%1").arg(sig)))) << "signal " << sig;
        for (auto it = before.begin(); it != before.end(); ++it)
            EXPECT_EQ(readAll(out + "/" + it.key()), it.value()) << it.key().toStdString() << ", signal " << sig;
    }
}

// The two runs differ only in their output directory, so neither its path nor the time of the run
// may show in a file. This includes structures.gpkg, although a GeoPackage records when its
// contents last changed.
TEST_F(ToolMatrix, IdenticalInputsGiveIdenticalFiles)
{
    for (const char* out : {"first", "second"})
        ASSERT_EQ(runTool({"run", "--grid", sample("surface.tif"), "--contours", sample("contours.gpkg"), "--faults",
                           sample("faults.gpkg"), "--out", path(out)})
                      .exitCode,
                  0);
    const QStringList files = QDir(path("first")).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 10);
    for (const QString& f : files)
        EXPECT_EQ(readAll(path("first/" + f)), readAll(path("second/" + f))) << f.toStdString();
    // The sample's GeoPackages too.
    ASSERT_EQ(runTool({"sample", "--out", path("sample")}).exitCode, 0);
    // Files written by the sample command now must equal, byte for byte, those the tests use as
    // the sample.
    for (const char* f : {"contours.gpkg", "faults.gpkg"})
        EXPECT_EQ(readAll(path(QString("sample/") + f)), readAll(sample(f))) << f;
}

} // namespace
