// vqmicro run as a process on inputs that used to give silent wrong
// results: identifier fields taken for contour values, grids in degrees,
// layers in another spatial reference, --srs overriding the grid's own,
// contour bands given as contours; and the text grids of the
// interpretation suites read natively.

#include "toolFixtures.h"

#include "mapio/grid/SurfaceGrid.h"
#include "mapio/read/GridReader.h"

#include <QRegularExpression>

#include <ogr_spatialref.h>

namespace {

using namespace toolfixtures;

class ToolInputs : public SampleSuite
{
protected:
    // The sample from its GDAL forms with these contours (and the sample's
    // faults in the sample's own spatial reference unless given).
    Outcome runWith(const QString& contours, const QString& out, const QStringList& extra = {},
                    const QString& grid = sample("surface.tif"))
    {
        return runTool(QStringList{"run", "--grid", grid, "--contours", contours, "--out", out} + extra);
    }

    // The reference: the sample's own GeoPackage contours.
    const QMap<QString, int>& reference()
    {
        static QMap<QString, int> counts;
        if (counts.isEmpty()) {
            const Outcome o = runWith(sample("contours.gpkg"), path("reference"), {"--faults", sample("faults.gpkg")});
            EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
            counts = listCounts(path("reference"));
        }
        return counts;
    }

    static void gdal(const QString& program, const QStringList& arguments)
    {
        const Outcome o = runProgram(program, arguments);
        ASSERT_EQ(o.exitCode, 0) << program.toStdString() << ": " << o.err.toStdString();
    }
};

void expectRefused(const Outcome& o, const QString& message)
{
    EXPECT_EQ(o.exitCode, 2) << o.out.toStdString() << o.err.toStdString();
    EXPECT_EQ(o.err.trimmed().count('\n'), 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.startsWith("vqmicro: ") && o.err.contains(message))
        << "expected: " << message.toStdString() << "\n     got: " << o.err.toStdString();
}

TEST_F(ToolInputs, GdalContourOutputGivesItsLevelsNotItsIds)
{
    const QMap<QString, int> expected = reference();
    ASSERT_EQ(expected.value("closedPositive"), 2);
    // gdal_contour -a elev writes the fields ID (0..n-1) and elev; -3d
    // writes ID and puts the level into z.
    gdal("gdal_contour", {"-q", "-a", "elev", "-i", "5", sample("surface.tif"), path("elev.gpkg")});
    gdal("gdal_contour", {"-q", "-3d", "-i", "5", sample("surface.tif"), path("z.gpkg")});
    const struct
    {
        const char* file;
        const char* console;
    } cases[] = {
        {"elev.gpkg", "values from field elev: named like a level; identifiers left out: \"ID\""},
        {"z.gpkg", "values from the lines' z: no field named like a level; identifiers left out: \"ID\""},
    };
    for (const auto& c : cases) {
        const QString out = path(QString("out-") + c.file);
        const Outcome o = runWith(path(c.file), out, {"--faults", sample("faults.gpkg")});
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
        EXPECT_TRUE(o.out.contains(c.console)) << o.out.toStdString();
        EXPECT_EQ(listCounts(out), expected) << c.file;
    }

    // Two numeric fields, neither an identifier nor named like a level, and
    // no z: nothing is guessed.
    {
        Dataset ds = createGeoPackage(path("two.gpkg"));
        OGRLayer* layer = ds->CreateLayer("lines", nullptr, wkbLineString, nullptr);
        for (const char* name : {"a", "b"}) {
            OGRFieldDefn field(name, OFTReal);
            layer->CreateField(&field);
        }
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetField(0, 1250.0);
        feature.SetField(1, 3.0);
        OGRLineString line;
        line.addPoint(432000, 6502000);
        line.addPoint(434000, 6504000);
        feature.SetGeometry(&line);
        ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    }
    expectRefused(runWith(path("two.gpkg"), path("never")),
                  "cannot tell which field holds the contour values (candidates: \"a\", \"b\"");
    EXPECT_FALSE(QFileInfo::exists(path("never")));
}

TEST_F(ToolInputs, GridsInDegreesAreRefusedAndGridsWithoutReferenceSaySo)
{
    // An 8 x 8 raster in WGS 84 degrees near 3° E, 51° N.
    {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        Dataset ds(driver->Create(QFile::encodeName(path("degrees.tif")).constData(), 8, 8, 1, GDT_Float32, nullptr));
        double gt[6] = {3.0, 0.001, 0, 51.0, 0, -0.001};
        ds->SetGeoTransform(gt);
        OGRSpatialReference wgs84;
        wgs84.importFromEPSG(4326);
        ds->SetSpatialRef(&wgs84);
        std::vector<float> values(64);
        for (int i = 0; i < 64; ++i)
            values[i] = float(i);
        ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 8, 8, values.data(), 8, 8, GDT_Float32, 0, 0), CE_None);
    }
    expectRefused(runTool({"run", "--grid", path("degrees.tif"), "--interval", "5", "--out", path("never")}),
                  "is geographic, in degrees");
    const Outcome o = runTool({"run", "--grid", path("degrees.tif"), "--interval", "5", "--out", path("never")});
    // The fix named: the UTM zone of the grid's centre, about 0.001° in metres.
    EXPECT_TRUE(o.err.contains(QString("gdalwarp -t_srs EPSG:32631 -tr 70 70 -r bilinear %1 projected.tif")
                                   .arg(path("degrees.tif"))))
        << o.err.toStdString();

    // A grid without any reference runs, and the console says how to set one.
    const Outcome zgk = runTool({"run", "--grid", sample("surface.zgk"), "--contours", sample("contours.txt"), "--out",
                                 path("zgk")});
    ASSERT_EQ(zgk.exitCode, 0) << zgk.err.toStdString();
    EXPECT_TRUE(zgk.out.contains("note: the grid has no spatial reference, nor will the results; --srs EPSG:<code> "
                                 "sets one"))
        << zgk.out.toStdString();
}

// The spatial references of the geometry layers of a run's structures.gpkg.
QStringList resultCodes(const QString& out)
{
    QStringList codes;
    Dataset gpkg = openVector(out + "/structures.gpkg");
    EXPECT_TRUE(gpkg) << out.toStdString();
    for (int i = 0; gpkg && i < gpkg->GetLayerCount(); ++i) {
        if (gpkg->GetLayer(i)->GetGeomType() == wkbNone)
            continue; // the style table
        const OGRSpatialReference* srs = gpkg->GetLayer(i)->GetSpatialRef();
        codes << QString::fromLatin1(srs && srs->GetAuthorityCode(nullptr) ? srs->GetAuthorityCode(nullptr) : "none");
    }
    codes.removeDuplicates();
    return codes;
}

TEST_F(ToolInputs, LayersInAnotherReferenceAreReprojectedOrRefusedWhenOffTheGrid)
{
    const QMap<QString, int> expected = reference();
    gdal("ogr2ogr", {"-t_srs", "EPSG:4326", path("contours-wgs84.gpkg"), sample("contours.gpkg")});
    gdal("ogr2ogr", {"-t_srs", "EPSG:4326", path("faults-wgs84.gpkg"), sample("faults.gpkg")});
    const Outcome o = runWith(path("contours-wgs84.gpkg"), path("reprojected"), {"--faults", path("faults-wgs84.gpkg")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    for (const char* what : {"contours", "faults"})
        EXPECT_TRUE(o.out.contains(QString("note: the %1 were reprojected from WGS 84 to the grid's WGS 84 / UTM zone "
                                           "31N").arg(what)))
            << o.out.toStdString();
    // The closures come out as from the grid's own coordinates. (Open
    // structures follow the bends of the offset curves, which the
    // reprojection's round trip may move by a hair.)
    const QMap<QString, int> counts = listCounts(path("reprojected"));
    for (const char* list : {"closedPositive", "closedNegative", "faultPositive", "faultNegative"})
        EXPECT_EQ(counts.value(list), expected.value(list)) << list;
    EXPECT_EQ(resultCodes(path("reprojected")), QStringList{"32631"});

    // Over the Zgk grid, which has no reference to reproject to, the
    // degrees lie nowhere on the grid: both extents are named.
    expectRefused(runWith(path("contours-wgs84.gpkg"), path("never"), {}, sample("surface.zgk")),
                  "contours-wgs84.gpkg: the contours (x 1.79");
    const Outcome off = runWith(path("contours-wgs84.gpkg"), path("never"), {}, sample("surface.zgk"));
    EXPECT_TRUE(off.err.contains("do not overlap the grid (x 430000 to 442000, y 6500000 to 6509000); the "
                                 "grid has no spatial reference to reproject them to"))
        << off.err.toStdString();
    // Faults off the grid as well.
    expectRefused(runWith(sample("contours.gpkg"), path("never"), {"--faults", path("faults-wgs84.gpkg")},
                          sample("surface.zgk")),
                  "faults-wgs84.gpkg: the faults (x 1.78");
    EXPECT_FALSE(QFileInfo::exists(path("never")));
}

TEST_F(ToolInputs, SrsOptionOnlyFillsAMissingReference)
{
    // The GeoTIFF's own reference is kept; the console warns.
    const Outcome kept = runWith(sample("contours.gpkg"), path("kept"), {"--srs", "EPSG:32632"});
    ASSERT_EQ(kept.exitCode, 0) << kept.err.toStdString();
    EXPECT_TRUE(kept.out.contains("warning: --srs EPSG:32632 differs from the grid's own spatial reference (WGS 84 / "
                                  "UTM zone 31N); the grid's is kept"))
        << kept.out.toStdString();
    EXPECT_EQ(resultCodes(path("kept")), QStringList{"32631"});

    // The same reference as the grid's: no warning.
    const Outcome same = runWith(sample("contours.gpkg"), path("same"), {"--srs", "EPSG:32631"});
    ASSERT_EQ(same.exitCode, 0) << same.err.toStdString();
    EXPECT_FALSE(same.out.contains("warning")) << same.out.toStdString();

    // The Zgk grid has none: --srs gives it one, and the layers' own is then
    // compared with it.
    const Outcome given = runWith(sample("contours.gpkg"), path("given"), {"--srs", "EPSG:32631"}, sample("surface.zgk"));
    ASSERT_EQ(given.exitCode, 0) << given.err.toStdString();
    EXPECT_FALSE(given.out.contains("note:")) << given.out.toStdString();
    EXPECT_EQ(resultCodes(path("given")), QStringList{"32631"});

    expectRefused(runWith(sample("contours.gpkg"), path("never"), {"--srs", "EPSG:4326"}, sample("surface.zgk")),
                  "option --srs: EPSG:4326 is geographic");
}

TEST_F(ToolInputs, ContourBandsAreRefused)
{
    gdal("gdal_contour", {"-q", "-p", "-amin", "low", "-amax", "high", "-i", "5", sample("surface.tif"),
                          path("bands.gpkg")});
    expectRefused(runWith(path("bands.gpkg"), path("never")),
                  "bands.gpkg: layer \"contour\" holds polygons (contour bands, as gdal_contour -p writes them); give "
                  "the contours as lines (gdal_contour without -p)");
}

// The grid in the interpretation suites' text formats, every value written
// so that it reads back as the same float.
QByteArray irapText(const SurfaceGrid& g)
{
    QByteArray t = QByteArray::number(-996) + ' ' + QByteArray::number(g.rows) + ' ' + QByteArray::number(g.dx, 'g', 17)
                   + ' ' + QByteArray::number(g.dy, 'g', 17) + '\n';
    t += QByteArray::number(g.xMin, 'g', 17) + ' ' + QByteArray::number(g.xMaxNode(), 'g', 17) + ' '
         + QByteArray::number(g.yMin, 'g', 17) + ' ' + QByteArray::number(g.yMaxNode(), 'g', 17) + '\n';
    t += QByteArray::number(g.columns) + " 0 " + QByteArray::number(g.xMin, 'g', 17) + ' '
         + QByteArray::number(g.yMin, 'g', 17) + "\n0 0 0 0 0 0 0\n";
    for (int k = 0; k < g.values.size(); ++k) {
        const float v = g.values[k];
        t += SurfaceGrid::isBlank(v) ? QByteArray("9999900.000000") : QByteArray::number(v, 'g', 9);
        t += (k % 6 == 5) ? '\n' : ' ';
    }
    return t + '\n';
}

QByteArray cps3Text(const SurfaceGrid& g)
{
    double lowest = 0, highest = 0;
    g.valueRange(lowest, highest);
    QByteArray t = "FSASCI 0 1 COMPUTED 0 1.0000000e+30\nFSATTR 0 0\nFSLIMI ";
    for (double v : {g.xMin, g.xMaxNode(), g.yMin, g.yMaxNode(), lowest, highest})
        t += QByteArray::number(v, 'g', 17) + ' ';
    t += "\nFSNROW " + QByteArray::number(g.rows) + ' ' + QByteArray::number(g.columns) + "\nFSXINC "
         + QByteArray::number(g.dx, 'g', 17) + ' ' + QByteArray::number(g.dy, 'g', 17) + "\n->surface\n";
    int k = 0;
    for (int c = 0; c < g.columns; ++c)
        for (int r = g.rows - 1; r >= 0; --r, ++k) {
            const float v = g.at(c, r);
            t += SurfaceGrid::isBlank(v) ? QByteArray("1.0000000e+30") : QByteArray::number(v, 'g', 9);
            t += (k % 5 == 4) ? '\n' : ' ';
        }
    return t + '\n';
}

TEST_F(ToolInputs, IrapAndCps3GridsGiveTheZgkResults)
{
    const SurfaceGrid grid = readSurfaceGrid(sample("surface.zgk"));
    writeText(path("surface.irap"), irapText(grid));
    writeText(path("surface.cps3"), cps3Text(grid));
    const QStringList lines = {"--contours", sample("contours.txt"), "--faults", sample("faults.txt")};
    ASSERT_EQ(runTool(QStringList{"run", "--grid", sample("surface.zgk"), "--out", path("zgk")} + lines).exitCode, 0);
    for (const char* name : {"surface.irap", "surface.cps3"}) {
        const Outcome o = runTool(QStringList{"run", "--grid", path(name), "--out", path(QString("out-") + name)} + lines);
        ASSERT_EQ(o.exitCode, 0) << name << ": " << o.err.toStdString();
        EXPECT_TRUE(o.out.contains("481 x 361 nodes, spacing 25 x 25, 1136 blank nodes")) << o.out.toStdString();
        for (const char* file : {"summary.csv", "closedPositive.txt", "openNegative.txt"})
            EXPECT_EQ(readAll(path(QString("out-%1/%2").arg(name, file))), readAll(path(QString("zgk/") + file)))
                << name << " " << file;
    }

    // A damaged one stops before anything is written.
    writeText(path("cut.irap"), irapText(grid).chopped(200));
    expectRefused(runTool(QStringList{"run", "--grid", path("cut.irap"), "--out", path("never")} + lines),
                  "cut.irap: IRAP classic grid holds 1736");
    // An unknown format names the ones that work.
    writeText(path("notes.grd"), "depth map, see the report\n");
    expectRefused(runTool(QStringList{"run", "--grid", path("notes.grd"), "--out", path("never")} + lines),
                  "notes.grd: unknown grid format; the formats read are Zgk binary grids, IRAP classic ASCII grids, "
                  "CPS-3 ASCII grids, and single-band rasters GDAL reads");
    EXPECT_FALSE(QFileInfo::exists(path("never")));
}

} // namespace
