// The vqmicro tool, run as a process on the bundled sample map: what it
// writes, that both input forms of the sample agree, that parameters reach
// the analyser, and that bad inputs fail cleanly without touching results.

#include "toolProcess.h"

#include "analysis/VqMicroStructure.h"
#include "polyline/VqPlineList.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>

namespace {

// Runs parallel to listNames: the same index must give a list and its prefix, as the run test
// below pairs listNames[i] with prefixes[i]. Each prefix has two letters, which the later
// name.mid(3) counts on to drop the prefix and its equals sign.
const char* const prefixes[6] = {"cp", "cn", "fp", "fn", "np", "nn"};

// Counts leftover staging entries, files and directories alike, by their name prefix. The names
// start with a dot, so on Unix they are hidden and QDir lists them only with the Hidden flag;
// without it the count would be 0 whatever was left. A directory that does not exist also counts
// 0.
int countStaging(const QString& directory)
{
    return QDir(directory).entryList({".vqmicro-*"}, QDir::AllEntries | QDir::Hidden).size();
}

// Proves first that the sample is reproducible byte for byte, then that the binary, raster and
// vector forms describe one map. The later tests lean on this when they compare results from
// different forms.
TEST_F(Tool, SampleMapIsTheSameOnEveryCallInEveryForm)
{
    const Outcome again = runTool({"sample", "--out", path("again")});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    // The GeoPackages are not compared by bytes, since that format records a last-change time that
    // differs between calls. They are checked by feature count at the end of this test.
    for (const char* name : {"surface.zgk", "surface.tif", "contours.txt", "faults.txt"})
        EXPECT_EQ(readAll(sample(name)), readAll(path(QString("again/") + name))) << name;

    // Zgk: 99-byte header and one double per node.
    const QByteArray zgk = readAll(sample("surface.zgk"));
    // Guards the two reads below, which need the first 14 bytes to exist.
    ASSERT_GE(zgk.size(), 99);
    // The two counts sit at offsets 3 and 10, which are not aligned for a 32-bit integer, so they
    // are copied out rather than read through a cast pointer. The copy takes the bytes in the
    // host's order.
    qint32 columns, rows;
    memcpy(&columns, zgk.constData() + 3, 4);
    memcpy(&rows, zgk.constData() + 10, 4);
    EXPECT_GT(columns, 100);
    EXPECT_GT(rows, 100);
    // The cast makes the whole product 64-bit, so a large grid cannot overflow int. The equality
    // also rules out trailing bytes after the last node.
    EXPECT_EQ(zgk.size(), 99 + 8 * qint64(columns) * rows);

    // GeoTIFF: the same grid, north up, with the map's spatial reference.
    Dataset tif(GDALDataset::Open(QFile::encodeName(sample("surface.tif")).constData(), GDAL_OF_RASTER));
    // Has to be an ASSERT, as the lines below dereference the data set.
    ASSERT_TRUE(tif);
    EXPECT_EQ(tif->GetRasterCount(), 1);
    EXPECT_EQ(tif->GetRasterXSize(), columns);
    EXPECT_EQ(tif->GetRasterYSize(), rows);
    double gt[6];
    ASSERT_EQ(tif->GetGeoTransform(gt), CE_None);
    // gt[5] is the y step from one row to the next; a negative step means that the first row is
    // the northernmost.
    EXPECT_LT(gt[5], 0.0);
    ASSERT_NE(tif->GetSpatialRef(), nullptr);
    // A null key asks for the authority code of the root of the reference, not of one of its parts
    // such as the datum.
    EXPECT_STREQ(tif->GetSpatialRef()->GetAuthorityCode(nullptr), "32631");
    // GetNoDataValue returns a number even when the band has no such value, so only this flag
    // tells the two cases apart.
    int hasNoData = 0;
    tif->GetRasterBand(1)->GetNoDataValue(&hasNoData);
    EXPECT_TRUE(hasNoData);

    // Contours and faults: text and GeoPackage hold the same lines.
    VqPlineList contours, faults;
    ASSERT_TRUE(contours.readPline(sample("contours.txt")));
    ASSERT_TRUE(faults.readPline(sample("faults.txt")));
    EXPECT_GT(contours.getCount(), 20);
    EXPECT_GE(faults.getCount(), 2);
    // The text files give the expected counts: one polyline read there must be one feature in the
    // first layer of the matching GeoPackage.
    for (const auto& [file, expected] : {std::pair{QString("contours.gpkg"), contours.getCount()},
                                         std::pair{QString("faults.gpkg"), faults.getCount()}}) {
        Dataset gpkg = openVector(sample(file));
        ASSERT_TRUE(gpkg) << file.toStdString();
        EXPECT_EQ(gpkg->GetLayer(0)->GetFeatureCount(), expected) << file.toStdString();
    }
}

// Follows one run through each of its outputs. The counts read from the six text files become the
// expectation for the console table, the CSV rows, the GeoPackage layers and the SVG paths, so the
// text files have to be read first.
TEST_F(Tool, RunOnTheSampleFillsEveryListAndWritesEveryFile)
{
    const QString out = path("results");
    const Outcome o = runOnSample(out);
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.isEmpty()) << o.err.toStdString();
    // Checks only that each step is announced, not the order of the announcements.
    for (const char* step : {"reading grid", "reading contours", "reading faults", "analysing", "writing results"})
        EXPECT_TRUE(o.out.contains(step)) << step;
    for (const QString& f : resultFiles)
        EXPECT_TRUE(QFileInfo(QDir(out).filePath(f)).isFile()) << f.toStdString();
    EXPECT_EQ(countStaging(out), 0);

    // The six polyline text files: every list holds structures named with
    // the list's prefix and five measures.
    std::map<std::string, int> counts;
    // Sum over all six lists; it later fixes both the number of CSV rows and the number of SVG
    // paths.
    int total = 0;
    for (int i = 0; i < 6; ++i) {
        VqPlineList list;
        ASSERT_TRUE(list.readPline(QDir(out).filePath(QString(listNames[i]) + ".txt")));
        EXPECT_GT(list.getCount(), 0) << listNames[i];
        // A name such as "cp=3,12.345678,40.00,250.00,180.00" matches: prefix, index, a measure
        // with six decimals, then three with two. The anchors reject anything before or after, and
        // no measure may carry a minus sign.
        const QRegularExpression name(QString("^%1=\\d+,\\d+\\.\\d{6},\\d+\\.\\d\\d,\\d+\\.\\d\\d,\\d+\\.\\d\\d$")
                                          .arg(prefixes[i]));
        for (const VqPline* p : list.plines) {
            EXPECT_TRUE(name.match(QString::fromLatin1(p->getName())).hasMatch()) << p->getName();
            // An outline needs at least three points to enclose an area.
            EXPECT_GE(p->getCount(), 3);
        }
        // Kept by list name for the feature counts and the closure sum further down.
        counts[listNames[i]] = list.getCount();
        total += list.getCount();
        // The console table reports the same count.
        EXPECT_TRUE(QRegularExpression(QString("\\n%1\\s+%2\\s").arg(listNames[i]).arg(list.getCount()))
                        .match(o.out).hasMatch())
            << listNames[i];
    }

    // summary.csv: a header and one row per structure, relief within the
    // default bounds; the traps' columns (on by default) after the others.
    const QList<QByteArray> lines = readAll(QDir(out).filePath("summary.csv")).trimmed().split('\n');
    // Trimming drops the final newline, which would otherwise add an empty last element to the
    // split. With 12 structures there must be 13 lines. Being an ASSERT, it also keeps lines[0]
    // valid.
    ASSERT_EQ(lines.size(), total + 1);
    // The header is compared as a whole, so adding, renaming or moving a column means changing it
    // here and in the fields table below, which lists the same names in the same order.
    EXPECT_EQ(lines[0], "list,kind,library_class,relief_type,list_index,area,relief,bounding_diameter,"
                        "inscribed_diameter,closing_level,crest_x,crest_y,crest_z,closure_height,outline_level,plunge_of,"
                        "nose_amplitude,nose_contours,nose_length,significance_rank,name,"
                        "spill_level,spill_x,spill_y,column_height,column_intervals,trap_area,trap_volume,spills_into");
    for (int i = 1; i < lines.size(); ++i) {
        // A plain split on commas does for the columns used here. The name, whose measures are
        // themselves separated by commas, comes at index 20, so it cannot shift the area, relief
        // and diameters at indexes 5 to 8.
        const QList<QByteArray> f = lines[i].split(',');
        ASSERT_GE(f.size(), 17) << lines[i].constData();
        EXPECT_GE(f[5].toDouble(), 1000.0) << lines[i].constData();
        EXPECT_LE(f[6].toDouble(), 100.0) << lines[i].constData();
        // The circle around an outline can never be smaller than the one that fits inside it.
        EXPECT_GE(f[7].toDouble(), f[8].toDouble()) << lines[i].constData();
    }

    // structures.gpkg, read back with OGR: one polygon layer per list with
    // typed fields, the traps and their spill paths, and QGIS's style table;
    // the Zgk grid carries no spatial reference, so none is claimed (neither
    // projected nor geographic).
    Dataset gpkg = openVector(QDir(out).filePath("structures.gpkg"));
    ASSERT_TRUE(gpkg);
    // Nine is the six lists plus traps, spill_paths and layer_styles. OGR shows the style table as
    // a layer too, so it has to be counted.
    ASSERT_EQ(gpkg->GetLayerCount(), 9);
    ASSERT_NE(gpkg->GetLayerByName("layer_styles"), nullptr);
    ASSERT_NE(gpkg->GetLayerByName("traps"), nullptr);
    ASSERT_NE(gpkg->GetLayerByName("spill_paths"), nullptr);
    // Order matters: the loop below compares field k of the layer with entry k here, in both name
    // and type.
    const std::pair<const char*, OGRFieldType> fields[] = {
        {"list", OFTString},         {"kind", OFTString},           {"library_class", OFTString},
        {"relief_type", OFTString},  {"list_index", OFTInteger},    {"area", OFTReal},
        {"relief", OFTReal},         {"bounding_diameter", OFTReal}, {"inscribed_diameter", OFTReal},
        {"closing_level", OFTReal},  {"crest_x", OFTReal},          {"crest_y", OFTReal},
        {"crest_z", OFTReal},        {"closure_height", OFTReal},   {"outline_level", OFTReal},
        {"plunge_of", OFTString},    {"nose_amplitude", OFTReal},   {"nose_contours", OFTInteger},
        {"nose_length", OFTReal},    {"significance_rank", OFTInteger}, {"name", OFTString},
        {"spill_level", OFTReal},    {"spill_x", OFTReal},          {"spill_y", OFTReal},
        {"column_height", OFTReal},  {"column_intervals", OFTReal}, {"trap_area", OFTReal},
        {"trap_volume", OFTReal},    {"spills_into", OFTString}};
    for (int i = 0; i < 6; ++i) {
        OGRLayer* layer = gpkg->GetLayerByName(listNames[i]);
        ASSERT_NE(layer, nullptr) << listNames[i];
        // wkbFlatten strips the Z and M flags, so a polygon layer with heights passes as well.
        EXPECT_EQ(wkbFlatten(layer->GetGeomType()), wkbPolygon);
        const OGRSpatialReference* srs = layer->GetSpatialRef();
        // GeoPackage reserves an entry for an undefined Cartesian reference, so a layer without a
        // real one may come back with an object rather than null. Either is accepted as long as it
        // is neither geographic nor projected.
        EXPECT_TRUE(srs == nullptr || (!srs->IsGeographic() && !srs->IsProjected()));
        OGRFeatureDefn* defn = layer->GetLayerDefn();
        ASSERT_EQ(defn->GetFieldCount(), int(std::size(fields)));
        for (int k = 0; k < int(std::size(fields)); ++k) {
            EXPECT_STREQ(defn->GetFieldDefn(k)->GetNameRef(), fields[k].first);
            EXPECT_EQ(defn->GetFieldDefn(k)->GetType(), fields[k].second) << fields[k].first;
        }
        EXPECT_EQ(layer->GetFeatureCount(), counts[listNames[i]]);
        for (auto& feature : *layer) {
            const std::string kind = feature->GetFieldAsString("kind");
            const std::string cls = feature->GetFieldAsString("library_class");
            // Ties the two attributes to the layer that holds the feature: kind "closed" with
            // class "positive" must be in closedPositive. Any class other than "positive" is taken
            // as negative.
            EXPECT_EQ(kind + (cls == "positive" ? "Positive" : "Negative"), listNames[i]);
            const QString name = QString::fromUtf8(feature->GetFieldAsString("name"));
            // Cuts the three characters of a prefix like "cp=" and leaves index, area, relief and
            // two more measures, in that order.
            const QStringList measures = name.mid(3).split(',');
            ASSERT_EQ(measures.size(), 5);
            EXPECT_EQ(feature->GetFieldAsInteger("list_index"), measures[0].toInt());
            // The name gives the area in thousands: 12.500000 there is 12500 in the field. Six
            // decimals of a thousand are steps of 0.001, far coarser than the tolerance, so the
            // field has to carry the same rounded figure as the name and not a more exact area.
            EXPECT_NEAR(feature->GetFieldAsDouble("area"), measures[1].toDouble() * 1000.0, 1e-6);
            EXPECT_DOUBLE_EQ(feature->GetFieldAsDouble("relief"), measures[2].toDouble());
            const OGRGeometry* g = feature->GetGeometryRef();
            ASSERT_NE(g, nullptr);
            // The polygon's own area is allowed a relative error of one millionth plus one square
            // unit: for an area of 2000000 that is 3. The fixed part keeps small outlines from
            // failing on rounding alone.
            EXPECT_NEAR(g->toPolygon()->get_Area(), feature->GetFieldAsDouble("area"),
                        1e-6 * feature->GetFieldAsDouble("area") + 1.0);
        }
    }

    // The pictures.
    const QImage png(QDir(out).filePath("map.png"));
    // QImage is null both when the file is missing and when it cannot be decoded, so this covers
    // either.
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.width(), 1600);
    QFile svgFile(QDir(out).filePath("map.svg"));
    ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
    QXmlStreamReader svg(&svgFile);
    // Moves the reader to the root element, whose name is checked before the loop goes through the
    // rest.
    ASSERT_TRUE(svg.readNextStartElement());
    EXPECT_EQ(svg.name(), QLatin1String("svg"));
    // A path per structure and per closure's trap outline (the traps are on
    // by default), and rectangles for the frame, legend and scale bar.
    int paths = 0, rects = 0;
    while (!svg.atEnd()) {
        if (svg.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Each comparison adds 1 or 0, so one pass counts both kinds of element, at whatever depth
        // they are nested.
        paths += svg.name() == QLatin1String("path");
        rects += svg.name() == QLatin1String("rect");
    }
    // atEnd() is also true after a parse error, so the loop ends on broken XML too. This check
    // tells a complete document from one cut short, whose counts would mean nothing.
    EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
    // Closures are the closed and the fault lists; open structures have no trap outline. With 30
    // structures of which 12 are closures, the picture must hold 42 paths.
    const int closures = counts["closedPositive"] + counts["closedNegative"] + counts["faultPositive"]
                         + counts["faultNegative"];
    EXPECT_EQ(paths, total + closures);
    EXPECT_GT(rects, 6);
}

// The grid, contours and faults all change form at once here. Equal bytes in the results therefore
// require the same node values, coordinates, contour values and line order from both sets of
// readers.
TEST_F(Tool, GdalFormsOfTheSampleGiveTheSameResultsAsTheLibraryForms)
{
    ASSERT_EQ(runOnSample(path("library")).exitCode, 0);
    const Outcome o = runTool({"run", "--grid", sample("surface.tif"), "--contours", sample("contours.gpkg"),
                               "--faults", sample("faults.gpkg"), "--out", path("gdal")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    // No field was named in this run, so the message shows that the tool picked "value" by itself.
    EXPECT_TRUE(o.out.contains("values from field value"));
    // mid(0, 6) depends on the order of resultFiles, whose first six names are compared along with
    // the summary. The two structures.gpkg files cannot be expected to match, as only the GeoTIFF
    // run has a spatial reference to write.
    for (const QString& f : resultFiles.mid(0, 6) + QStringList{"summary.csv"})
        EXPECT_EQ(readAll(path("library/" + f)), readAll(path("gdal/" + f))) << f.toStdString();

    // Naming the layers and the value field picks the same data.
    const Outcome named = runTool({"run", "--grid", sample("surface.tif"), "--contours", sample("contours.gpkg"),
                                   "--contour-layer", "contours", "--value-field", "value", "--faults",
                                   sample("faults.gpkg"), "--fault-layer", "faults", "--out", path("named")});
    ASSERT_EQ(named.exitCode, 0) << named.err.toStdString();
    EXPECT_EQ(readAll(path("library/summary.csv")), readAll(path("named/summary.csv")));

    // The GeoTIFF's spatial reference reaches the GeoPackage.
    Dataset gpkg = openVector(path("gdal/structures.gpkg"));
    ASSERT_TRUE(gpkg);
    for (const char* list : listNames) {
        const OGRSpatialReference* srs = gpkg->GetLayerByName(list)->GetSpatialRef();
        ASSERT_NE(srs, nullptr);
        EXPECT_STREQ(srs->GetAuthorityCode(nullptr), "32631");
    }
}

// The sample's contours as 3D lines without any field: the values come
// from z.
void writeContoursAsZLines(const QString& from, const QString& path)
{
    // An ASSERT in this helper returns from the helper alone, and the calling test goes on. It
    // also obliges the function to return void.
    VqPlineList contours;
    ASSERT_TRUE(contours.readPline(from));
    // The lookup finds a driver only after GDAL's drivers have been registered, so that must have
    // happened before this is called.
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    // GDAL may hold writes back until a data set is closed. The handle ends with this function, so
    // the file is complete by the time the caller starts the tool.
    Dataset ds(driver->Create(QFile::encodeName(path).constData(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_TRUE(ds);
    // No field is created on purpose: with an attribute to read, the tool would not have to fall
    // back on z.
    OGRLayer* layer = ds->CreateLayer("isolines", nullptr, wkbLineString25D, nullptr);
    ASSERT_NE(layer, nullptr);
    for (const VqPline* p : contours.plines) {
        OGRFeature feature(layer->GetLayerDefn());
        OGRLineString line;
        // A contour's name in the text file is its value, so "15" becomes z = 15 on every point of
        // the line.
        const double z = atof(p->getName());
        for (int i = 0; i < p->getCount(); ++i)
            line.addPoint(p->getAtPt(i).x, p->getAtPt(i).y, z);
        // SetGeometry stores a copy, so the line on the stack stays this loop's own.
        feature.SetGeometry(&line);
        ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    }
}

// Grid and faults are the same as in the library run, so a difference in the summary can only come
// from the contours taken from the z lines.
TEST_F(Tool, ThreeDimensionalContoursWithoutValueFieldTakeTheirZ)
{
    ASSERT_EQ(runOnSample(path("library")).exitCode, 0);
    writeContoursAsZLines(sample("contours.txt"), path("isolines.gpkg"));
    const Outcome o = runTool({"run", "--grid", sample("surface.zgk"), "--contours", path("isolines.gpkg"), "--faults",
                               sample("faults.txt"), "--out", path("z")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.out.contains("values from the lines' z")) << o.out.toStdString();
    EXPECT_EQ(readAll(path("library/summary.csv")), readAll(path("z/summary.csv")));
}

// Compares given with generated contours, first at the same levels and then at shifted ones. The
// first part shows that the built-in contouring is equivalent, the second that --base has an
// effect.
TEST_F(Tool, ContoursGeneratedFromTheGridFindTheClosedStructures)
{
    ASSERT_EQ(runOnSample(path("given")).exitCode, 0);
    const Outcome o = runTool({"run", "--grid", sample("surface.zgk"), "--interval", "5", "--faults",
                               sample("faults.txt"), "--out", path("generated")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    // No --base was given, so this also pins its default of 0, which yields levels at multiples of
    // 5.
    EXPECT_TRUE(o.out.contains("contouring the grid every 5 from 0"));
    // The sample's contours are the same levels of the same grid, so the
    // closed structures agree in number and, to the rounding of the text
    // file's coordinates, in area.
    for (const char* list : {"closedPositive", "closedNegative", "faultPositive", "faultNegative"}) {
        VqPlineList given, generated;
        ASSERT_TRUE(given.readPline(path(QString("given/") + list + ".txt")));
        ASSERT_TRUE(generated.readPline(path(QString("generated/") + list + ".txt")));
        // Stops on unequal counts because the loop below pairs the structures by index. That
        // pairing also relies on both runs listing them in the same order.
        ASSERT_EQ(given.getCount(), generated.getCount()) << list;
        for (int i = 0; i < given.getCount(); ++i)
            EXPECT_NEAR(given.getPline(i)->getArea(), generated.getPline(i)->getArea(), 1.0) << list;
    }

    // A base between the sample's levels moves every contour.
    const Outcome shifted = runTool({"run", "--grid", sample("surface.zgk"), "--interval", "5", "--base", "2.5",
                                     "--out", path("shifted")});
    ASSERT_EQ(shifted.exitCode, 0) << shifted.err.toStdString();
    EXPECT_NE(readAll(path("shifted/closedPositive.txt")), readAll(path("given/closedPositive.txt")));
}

// Each case runs the sample with a few options and then looks for their effect in the written
// files. What is tested is the whole way from the command line to the results, not just the
// parsing.
TEST_F(Tool, ParametersReachTheAnalyser)
{
    // Pairs the options of one run with the check of its output directory.
    struct Case
    {
        QStringList options;
        std::function<void(const QString& out)> check;
    };
    // Uses EXPECT because ASSERT contains a plain return, which would not compile in a lambda that
    // returns a count.
    auto countOf = [](const QString& file) {
        VqPlineList list;
        EXPECT_TRUE(list.readPline(file));
        return list.getCount();
    };
    // The checks capture countOf by reference, so they may only be called while this test is
    // running.
    const Case cases[] = {
        {{"--find-open-structures=false"},
         [&](const QString& out) {
             EXPECT_EQ(countOf(out + "/openPositive.txt"), 0);
             EXPECT_EQ(countOf(out + "/openNegative.txt"), 0);
             EXPECT_GT(countOf(out + "/closedPositive.txt"), 0);
             Dataset gpkg = openVector(out + "/structures.gpkg");
             // Inside a check, a failed ASSERT leaves only that lambda; the remaining cases still
             // run.
             ASSERT_TRUE(gpkg);
             // Every list has its layer, empty ones too.
             for (const char* list : listNames)
                 ASSERT_NE(gpkg->GetLayerByName(list), nullptr) << list;
             EXPECT_EQ(gpkg->GetLayerByName("openPositive")->GetFeatureCount(), 0);
         }},
        // The noses of at most 10 m are flat or single bends: the nose
        // filters are off so that some stay.
        {{"--max-relief", "10", "--find-closed-structures=0", "--min-nose-amplitude=0", "--min-nose-contours=0"},
         [&](const QString& out) {
             EXPECT_EQ(countOf(out + "/closedPositive.txt"), 0);
             const QList<QByteArray> lines = readAll(out + "/summary.csv").trimmed().split('\n');
             // Without at least one row after the header, the loop below would pass without having
             // tested anything.
             EXPECT_GT(lines.size(), 1);
             for (int i = 1; i < lines.size(); ++i)
                 EXPECT_LE(lines[i].split(',')[6].toDouble(), 10.0) << lines[i].constData();
         }},
        {{"--min-area=1e12"},
         [&](const QString& out) {
             for (const char* list : listNames)
                 EXPECT_EQ(countOf(out + "/" + list + ".txt"), 0) << list;
             // Only the header is left: a run that finds no structure still succeeds and still
             // writes its summary.
             EXPECT_EQ(readAll(out + "/summary.csv").trimmed().split('\n').size(), 1);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Gives each case a directory of its own, case0, case1 and case2, so no run meets the
        // results of another.
        const QString out = path(QString("case%1").arg(n++));
        const Outcome o = runOnSample(out, c.options);
        ASSERT_EQ(o.exitCode, 0) << c.options.join(' ').toStdString() << "\n" << o.err.toStdString();
        c.check(out);
    }
}

// Inputs the tests build themselves.
void writeRaster(const QString& path, int bands, bool georeferenced)
{
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    Dataset ds(driver->Create(QFile::encodeName(path).constData(), 8, 8, bands, GDT_Float32, nullptr));
    ASSERT_TRUE(ds);
    if (georeferenced) {
        // Origin at x 0, y 80 with cells of 10 by 10 and rows running south, so the 8 by 8 raster
        // covers 0 to 80 in both directions. Without this call the file has no transform, which is
        // what the "no extent" case needs.
        double gt[6] = {0, 10, 0, 80, 0, -10};
        ds->SetGeoTransform(gt);
    }
    // One value for each of the 8 x 8 cells; every band is filled from this same buffer.
    std::vector<float> values(64, 1.0f);
    // GDAL numbers bands from 1. The two trailing zeros in the call mean tightly packed pixels and
    // rows.
    for (int b = 1; b <= bands; ++b)
        ASSERT_EQ(ds->GetRasterBand(b)->RasterIO(GF_Write, 0, 0, 8, 8, values.data(), 8, 8, GDT_Float32, 0, 0),
                  CE_None);
}

void writePointLayer(const QString& path)
{
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    Dataset ds(driver->Create(QFile::encodeName(path).constData(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_TRUE(ds);
    OGRLayer* layer = ds->CreateLayer("wells", nullptr, wkbPoint, nullptr);
    // The numeric field is there so that the layer can be refused only for its geometry: it has
    // something that could serve as a contour value, but no lines.
    OGRFieldDefn field("depth", OFTReal);
    layer->CreateField(&field);
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetField(0, 1500.0);
    OGRPoint point(430100, 6500100);
    feature.SetGeometry(&point);
    ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    // Opened without the Text flag, so no line ending is translated and the binary start of a grid
    // can be written through this helper too. Earlier content is truncated.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Every case but the few at the end shares one output path that must never come into being.
// Checking it after each run shows that inputs and options are validated before anything is
// created.
TEST_F(Tool, BadInputsFailWithOneMessageAndWriteNothing)
{
    // Each file is sound except for one thing: this raster has an extent but two bands, the next
    // has one band but no extent. The message then points to exactly one cause.
    writeRaster(path("two-bands.tif"), 2, true);
    writeRaster(path("no-extent.tif"), 1, false);
    writePointLayer(path("wells.gpkg"));
    writeText(path("unnamed.txt"), "pline\n1.0,2.0\n3.0,4.0\n5.0,7.0\n1.0,2.0\n\n");
    writeText(path("garbage.dat"), "this is neither a grid nor a line file\n");
    writeText(path("out-file"), "a file, not a directory\n");
    // Keeps the whole 99-byte header and cuts the node values. A grid of even 101 by 101 nodes
    // takes 99 + 8 x 10201 = 81707 bytes, so 5000 is well short of what the header announces.
    writeText(path("short.zgk"), readAll(sample("surface.zgk")).left(5000));

    const QString zgk = sample("surface.zgk"), txt = sample("contours.txt");
    const QString out = path("never");
    // The message is looked for as a part of the error line, so most cases give the file's name
    // without its directory.
    struct Case
    {
        QStringList arguments;
        QString message;
    };
    // The cases also fix the option syntax. Numbers may follow an equals sign or stand as the next
    // argument, even negative ones as in "--interval -5". A true/false option takes its value only
    // after the equals sign: "=maybe" is a bad value, while a separate "maybe" is an unexpected
    // argument.
    const Case cases[] = {
        {{"--grid", path("missing.zgk"), "--contours", txt}, path("missing.zgk") + ": no such grid file"},
        {{"--grid", path("garbage.dat"), "--contours", txt}, "garbage.dat: unknown grid format"},
        {{"--grid", path("short.zgk"), "--contours", txt}, "short.zgk: not a complete Zgk grid"},
        {{"--grid", path("two-bands.tif"), "--contours", txt}, "two-bands.tif: raster has 2 bands"},
        {{"--grid", path("no-extent.tif"), "--contours", txt}, "no-extent.tif: raster has no extent"},
        {{"--grid", zgk, "--contours", path("missing.txt")}, "missing.txt: no such contour file"},
        {{"--grid", zgk, "--contours", path("garbage.dat")}, "garbage.dat: unknown contour file format"},
        {{"--grid", zgk, "--contours", path("unnamed.txt")}, "unnamed.txt: contour \"\" has no value"},
        {{"--grid", zgk, "--contours", path("wells.gpkg")}, "wells.gpkg: layer \"wells\" holds no contour lines"},
        {{"--grid", zgk, "--contours", sample("faults.gpkg")},
         "faults.gpkg: layer \"faults\" has no numeric field for the contour values"},
        {{"--grid", zgk, "--contours", sample("contours.gpkg"), "--value-field", "depth"},
         "contours.gpkg: layer \"contours\" has no field \"depth\""},
        {{"--grid", zgk, "--contours", sample("contours.gpkg"), "--contour-layer", "isolines"},
         "contours.gpkg: no layer \"isolines\""},
        {{"--grid", zgk, "--contours", txt, "--faults", path("missing.gpkg")}, "missing.gpkg: no such fault file"},
        {{"--grid", zgk, "--contours", txt, "--min-area", "abc"}, "option --min-area: \"abc\" is not a number"},
        {{"--grid", zgk, "--contours", txt, "--fault-search-distance=-1"}, "option --fault-search-distance: -1 is out of range"},
        {{"--grid", zgk, "--contours", txt, "--offset-distance", "0"}, "option --offset-distance: 0 is out of range"},
        {{"--grid", zgk, "--contours", txt, "--min-point-count", "2.5"}, "option --min-point-count: \"2.5\" is not a whole number"},
        {{"--grid", zgk, "--contours", txt, "--find-open-structures=maybe"}, "\"maybe\" is not true or false"},
        {{"--grid", zgk, "--contours", txt, "--min-relief", "50", "--max-relief", "20"}, "--min-relief: 50 is above --max-relief"},
        {{"--grid", zgk, "--contours", txt, "--min-area", "1", "--min-area", "2"}, "option --min-area given twice"},
        {{"--grid", zgk, "--contours", txt, "--frobnicate"}, "unknown option --frobnicate"},
        {{"--grid", zgk, "--contours", txt, "--find-open-structures", "maybe"}, "unexpected argument \"maybe\""},
        {{"--grid", zgk, "--contours", txt, "--interval", "5"}, "--contours and --interval exclude each other"},
        {{"--grid", zgk, "--interval", "-5"}, "option --interval: -5 is out of range"},
        {{"--grid", zgk}, "give the contours with --contours, or --interval"},
        {{"--contours", txt}, "option --grid is required"},
        {{"--grid", zgk, "--contours", txt, "--srs", "EPSG:nonsense"}, "option --srs"},
    };
    for (const Case& c : cases) {
        // The command and --out come first for every case, so a case lists only what differs, and
        // a missing --out cannot hide the error it is after.
        const Outcome o = runTool(QStringList{"run", "--out", out} + c.arguments);
        EXPECT_EQ(o.exitCode, 2) << c.message.toStdString();
        // Splitting even an empty text gives one element, so lines[0] below exists also when the
        // tool printed nothing.
        const QStringList lines = o.err.trimmed().split('\n');
        EXPECT_EQ(lines.size(), 1) << o.err.toStdString();
        EXPECT_TRUE(lines[0].startsWith("vqmicro: ") && lines[0].contains(c.message))
            << "expected: " << c.message.toStdString() << "\n     got: " << o.err.toStdString();
        // The path is shared by all cases, so if one run creates it, this check fails for the
        // later cases as well; the first failure is the one to look at.
        EXPECT_FALSE(QFileInfo::exists(out)) << c.message.toStdString();
    }

    // These calls cannot go into the table, because the loop supplies both the command and a valid
    // --out.
    const Outcome missingOut = runTool({"run", "--grid", zgk, "--contours", txt});
    EXPECT_EQ(missingOut.exitCode, 2);
    EXPECT_TRUE(missingOut.err.contains("option --out is required"));
    const Outcome outIsFile = runTool({"run", "--grid", zgk, "--contours", txt, "--out", path("out-file")});
    EXPECT_EQ(outIsFile.exitCode, 2);
    EXPECT_TRUE(outIsFile.err.contains("out-file: exists and is not a directory")) << outIsFile.err.toStdString();
    const Outcome unknownCommand = runTool({"analyse"});
    EXPECT_EQ(unknownCommand.exitCode, 2);
    EXPECT_TRUE(unknownCommand.err.contains("unknown command \"analyse\""));
    const Outcome sampleWithoutOut = runTool({"sample"});
    EXPECT_EQ(sampleWithoutOut.exitCode, 2);
}

// Uses a bigger map to check that the output depends neither on the number of threads nor on
// whether the pictures are drawn. The sample itself is generated twice first, so that its own
// repeatability is settled at this size too.
TEST_F(Tool, LargeSampleMapsGiveTheSameResultsAtEveryThreadCount)
{
    const QString big = path("big");
    ASSERT_EQ(runTool({"sample", "--size", "300", "--out", big}).exitCode, 0);
    ASSERT_EQ(runTool({"sample", "--size", "300", "--out", path("big-again")}).exitCode, 0);
    for (const char* name : {"surface.zgk", "contours.txt", "faults.txt"})
        EXPECT_EQ(readAll(big + "/" + name), readAll(path("big-again/") + name)) << name;
    VqPlineList faults;
    ASSERT_TRUE(faults.readPline(big + "/faults.txt"));
    EXPECT_GE(faults.getCount(), 1);

    // Fixes the three inputs and varies only the output directory and the extra options, so that
    // any difference between runs comes from those options.
    auto runOnBig = [&](const QString& out, const QStringList& extra) {
        return runTool(QStringList{"run", "--grid", big + "/surface.zgk", "--contours", big + "/contours.txt",
                                   "--faults", big + "/faults.txt", "--out", out}
                       + extra);
    };
    ASSERT_EQ(runOnBig(path("one"), {"--threads", "1"}).exitCode, 0);
    ASSERT_EQ(runOnBig(path("three"), {"--threads", "3"}).exitCode, 0);
    // Gives no --threads, so the default number of threads is compared as well as the effect of
    // --no-picture.
    const Outcome plain = runOnBig(path("plain"), {"--no-picture"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    int structures = 0;
    for (const char* list : listNames) {
        // The single-threaded run is the reference; byte equality covers the order of the
        // structures too, not only their outlines.
        const QByteArray one = readAll(path("one/") + list + ".txt");
        VqPlineList found;
        ASSERT_TRUE(found.readPline(path("one/") + list + ".txt"));
        structures += found.getCount();
        EXPECT_EQ(readAll(path("three/") + list + ".txt"), one) << list;
        EXPECT_EQ(readAll(path("plain/") + list + ".txt"), one) << list;
    }
    // Keeps the comparisons above from passing on empty or nearly empty lists.
    EXPECT_GT(structures, 10);
    EXPECT_TRUE(QFileInfo::exists(path("one/map.png")));
    EXPECT_FALSE(QFileInfo::exists(path("plain/map.png")));
    EXPECT_FALSE(QFileInfo::exists(path("plain/map.svg")));
    EXPECT_TRUE(QFileInfo::exists(path("plain/summary.csv")));

    // 0 is a whole number but too small, and 2.5 is not whole. Only the start of the message is
    // checked, as the two may be worded differently.
    for (const QStringList& bad : {QStringList{"--threads", "0"}, QStringList{"--threads", "2.5"}}) {
        const Outcome o = runOnBig(path("never"), bad);
        EXPECT_EQ(o.exitCode, 2) << bad.join(' ').toStdString();
        EXPECT_TRUE(o.err.startsWith("vqmicro: option --threads")) << o.err.toStdString();
    }
    const Outcome tiny = runTool({"sample", "--size", "10", "--out", path("tiny")});
    EXPECT_EQ(tiny.exitCode, 2);
    EXPECT_TRUE(tiny.err.contains("option --size: 10 is out of range")) << tiny.err.toStdString();
}

// Takes a copy of good results, then attacks the directory in two ways, with refused inputs and
// with a signal during the work, and compares with the copy each time.
TEST_F(Tool, FailedOrInterruptedRunsLeaveEarlierResultsWhole)
{
    const QString out = path("results");
    ASSERT_EQ(runOnSample(out).exitCode, 0);
    std::map<QString, QByteArray> before;
    for (const QString& f : resultFiles)
        before[f] = readAll(QDir(out).filePath(f));

    // A bad input found before the analysis touches nothing, the results it
    // was to replace included.
    EXPECT_EQ(runOnSample(out, {"--bend-angle", "wide", "--overwrite"}).exitCode, 2);
    const Outcome missing = runTool(
        {"run", "--grid", path("none.zgk"), "--contours", sample("contours.txt"), "--out", out, "--overwrite"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains("none.zgk: no such grid file")) << missing.err.toStdString();
    for (const QString& f : resultFiles)
        EXPECT_EQ(readAll(QDir(out).filePath(f)), before[f]) << f.toStdString();
    EXPECT_EQ(countStaging(out), 0);

    // A run stopped by SIGTERM at some point of its work: every result is
    // the earlier one or a complete new one (the sample gives the same), and
    // no staged file is left behind.
    for (int delayMs : {150, 400, 900}) {
        // Started directly and not through runTool, since the test needs the process id while the
        // tool is still running.
        QProcess process;
        process.start(QStringLiteral(VQMICRO_PATH),
                      {"run", "--grid", sample("surface.tif"), "--contours", sample("contours.gpkg"), "--faults",
                       sample("faults.gpkg"), "--out", out, "--overwrite"});
        ASSERT_TRUE(process.waitForStarted());
        // False means that the time ran out and the tool is still at work; only then is the signal
        // sent. A run that finished sooner is checked in the same way.
        if (!process.waitForFinished(delayMs)) {
            ::kill(pid_t(process.processId()), SIGTERM);
            // Waits for the process to be gone before the files are read, so that any cleanup it
            // does on the signal is over.
            ASSERT_TRUE(process.waitForFinished(60000));
        }
        // These two have the same bytes from either form of the sample, so one comparison fits
        // both the earlier and the new result.
        for (const QString& f : {QString("closedPositive.txt"), QString("summary.csv")})
            EXPECT_EQ(readAll(QDir(out).filePath(f)), before[f]) << f.toStdString() << " after " << delayMs << " ms";
        // The picture and the GeoPackage are only opened, not compared: a half-written file would
        // fail here. The GeoPackage may rightly differ, since this run reads the GeoTIFF and so
        // has a spatial reference.
        EXPECT_FALSE(QImage(QDir(out).filePath("map.png")).isNull());
        EXPECT_TRUE(openVector(QDir(out).filePath("structures.gpkg")));
        EXPECT_EQ(countStaging(out), 0) << "after " << delayMs << " ms";
    }
}

// The expected defaults are read from the analyser itself, so a default changed there but not in
// the help text fails here without an edit to this test.
TEST_F(Tool, HelpListsEveryParameterWithTheAnalysersDefault)
{
    const Outcome o = runTool({"run", "--help"});
    ASSERT_EQ(o.exitCode, 0);
    // A default-constructed analyser serves only as the source of the default values; no analysis
    // is run on it.
    const VqMicroStructure d;
    // For a double, QString::number gives at most six significant digits and may switch to an
    // exponent: 0.25 stays "0.25", 1000000 becomes "1e+06". The help has to print its defaults in
    // the same form to match.
    const std::pair<const char*, QString> parameters[] = {
        {"min-area", QString::number(d.minArea)},
        {"min-point-count", QString::number(d.minPointCount)},
        {"remove-contours-in-closed-faults", d.removeContoursInClosedFaults ? "true" : "false"},
        {"fault-close-distance", QString::number(d.faultCloseDistance)},
        {"find-closed-structures", d.findClosedStructures ? "true" : "false"},
        {"contour-close-distance", QString::number(d.contourCloseDistance)},
        {"find-fault-structures", d.findFaultStructures ? "true" : "false"},
        {"fault-search-distance", QString::number(d.faultSearchDistance)},
        {"find-open-structures", d.findOpenStructures ? "true" : "false"},
        {"offset-distance", QString::number(d.offsetDistance)},
        {"bend-angle", QString::number(d.bendAngle)},
        {"offset-tolerance", QString::number(d.offsetTolerance)},
        {"ellipse-size", QString::number(d.ellipseSize)},
        {"smooth-outlines", d.smoothOutlines ? "true" : "false"},
        {"buffer-distance", QString::number(d.bufferDistance)},
        {"overlap-ratio", QString::number(d.overlapRatio)},
        {"max-elongation", QString::number(d.maxElongation)},
        {"min-relief", QString::number(d.minRelief)},
        {"max-relief", QString::number(d.maxRelief)},
    };
    // Each option's entry (up to the next option) names its default.
    for (const auto& [option, value] : parameters) {
        // An entry is the line that starts with the option after two spaces, plus continuation
        // lines indented by 30 or more, so the match cannot run on into the next option. The space
        // or bracket after the name keeps it from matching a longer option, and the one after the
        // value keeps 5 from matching 50. Escaping is needed for the dots and plus signs in
        // numbers.
        const QRegularExpression entry(QString("\\n  --%1[ \\[][^\\n]*(\\n {30,}[^\\n]*)*\\(default %2[ )]")
                                           .arg(QRegularExpression::escape(option), QRegularExpression::escape(value)));
        EXPECT_TRUE(entry.match(o.out).hasMatch()) << option << " default " << value.toStdString();
    }
    // --spare-flag changes nothing; it is accepted but not offered.
    EXPECT_FALSE(o.out.contains("spare-flag"));
    for (const char* unit : {"degrees", "map units", "map units²", "grid units"})
        EXPECT_TRUE(o.out.contains(unit)) << unit;
    // The newline and two spaces require the option to start an entry of its own; a mention inside
    // another option's text does not count.
    for (const char* option : {"--grid", "--contours", "--faults", "--interval", "--base", "--value-field", "--out"})
        EXPECT_TRUE(o.out.contains(QString("\n  ") + option)) << option;

    const Outcome version = runTool({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The expected version is a macro set at build time, like the path of the tool, so the program
    // and this test must be built with the same value.
    EXPECT_EQ(version.out.trimmed(), QString("vqmicro ") + VQMICRO_VERSION);
    const Outcome top = runTool({"--help"});
    EXPECT_EQ(top.exitCode, 0);
    EXPECT_TRUE(top.out.contains("run") && top.out.contains("sample"));
}

} // namespace
