// vqmicro run as a process with the habits GDAL and GRASS users bring: a
// band of a multi-band raster chosen with --band, grids and line layers in
// GDAL's virtual file systems, an --out that holds results replaced only
// with --overwrite, and the options of those tools mistyped or carried over.

#include "toolFixtures.h"

#include <QDir>
#include <QFileInfo>

#include <gdal_priv.h>

#include <vector>

namespace {

using namespace toolfixtures;

class ToolGdalHabits : public SampleSuite
{
protected:
    // The sample contoured from a grid, its faults from their GeoPackage:
    // what the grid's values decide shows in every list.
    Outcome runOnGrid(const QString& grid, const QString& out, const QStringList& extra = {})
    {
        return runTool(QStringList{"run", "--grid", grid, "--interval", "5", "--faults", sample("faults.gpkg"), "--out",
                                   out, "--no-picture"}
                       + extra);
    }

    // The six lists and summary.csv of a run, by name.
    static QMap<QString, QByteArray> lists(const QString& out)
    {
        QMap<QString, QByteArray> files;
        for (const char* name : listNames)
            files[QString(name) + ".txt"] = readAll(QDir(out).filePath(QString(name) + ".txt"));
        files["summary.csv"] = readAll(QDir(out).filePath("summary.csv"));
        return files;
    }

    // The sample's grid through this --grid and the reference run on
    // surface.tif give the same files.
    void expectTheSampleResults(const QString& grid, const QString& out, const QStringList& extra = {})
    {
        static QMap<QString, QByteArray> reference;
        if (reference.isEmpty()) {
            const Outcome o = runOnGrid(sample("surface.tif"), path("reference"), {"-q"});
            ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
            reference = lists(path("reference"));
            ASSERT_GT(listCounts(path("reference")).value("closedPositive"), 0);
        }
        const Outcome o = runOnGrid(grid, out, extra);
        ASSERT_EQ(o.exitCode, 0) << grid.toStdString() << ": " << o.err.toStdString();
        EXPECT_EQ(lists(out), reference) << grid.toStdString();
    }

    static void python(const QString& script, const QStringList& arguments)
    {
        const Outcome o = runProgram("/usr/bin/python3", QStringList{"-c", script} + arguments);
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    }
};

void expectRefused(const Outcome& o, const QString& message)
{
    EXPECT_EQ(o.exitCode, 2) << o.out.toStdString() << o.err.toStdString();
    EXPECT_EQ(o.err.trimmed().count('\n'), 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.startsWith("vqmicro: ") && o.err.contains(message))
        << "expected: " << message.toStdString() << "\n     got: " << o.err.toStdString();
}

// A raster of two bands over the sample's grid: band 1 a plane named
// elevation, band 2 the sample's depths stored as (z - 1000) * 4 with
// scale 0.25, offset 1000 and a nodata value of its own, named depth. The
// stored values are doubles, so that the band's values are the sample's
// floats exactly. A VRT over a GeoTIFF, since a GeoTIFF holds one nodata
// value for all its bands.
void writeTwoBandSample(const QString& surface, const QString& stored, const QString& vrt)
{
    Dataset source(GDALDataset::FromHandle(GDALOpenEx(QFile::encodeName(surface).constData(),
                                                      GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
    ASSERT_TRUE(source);
    const int columns = source->GetRasterXSize(), rows = source->GetRasterYSize();
    GDALRasterBand* band = source->GetRasterBand(1);
    int hasNoData = 0;
    const double noData = band->GetNoDataValue(&hasNoData);
    ASSERT_TRUE(hasNoData);
    std::vector<float> depths(size_t(columns) * rows);
    ASSERT_EQ(band->RasterIO(GF_Read, 0, 0, columns, rows, depths.data(), columns, rows, GDT_Float32, 0, 0), CE_None);
    std::vector<double> plane(depths.size()), scaled(depths.size());
    int blanks = 0;
    for (size_t k = 0; k < depths.size(); ++k) {
        plane[k] = 100.0 + 0.5 * double(k % columns);
        const bool blank = double(depths[k]) == noData;
        blanks += blank;
        scaled[k] = blank ? -99999.0 : (double(depths[k]) - 1000.0) * 4.0;
    }
    ASSERT_GT(blanks, 0);
    double gt[6];
    ASSERT_EQ(source->GetGeoTransform(gt), CE_None);
    {
        GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
        Dataset out(gtiff->Create(QFile::encodeName(stored).constData(), columns, rows, 2, GDT_Float64, nullptr));
        ASSERT_TRUE(out);
        out->SetGeoTransform(gt);
        out->SetSpatialRef(source->GetSpatialRef());
        ASSERT_EQ(out->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, columns, rows, plane.data(), columns, rows,
                                                  GDT_Float64, 0, 0), CE_None);
        ASSERT_EQ(out->GetRasterBand(2)->RasterIO(GF_Write, 0, 0, columns, rows, scaled.data(), columns, rows,
                                                  GDT_Float64, 0, 0), CE_None);
    }
    const struct
    {
        int number;
        const char* description;
        const char* own;
    } bandItems[] = {{1, "elevation", ""},
                     {2, "depth", "<NoDataValue>-99999</NoDataValue><Offset>1000</Offset><Scale>0.25</Scale>"}};
    QString bands;
    for (const auto& [number, description, own] : bandItems)
        bands += QString("<VRTRasterBand dataType=\"Float64\" band=\"%1\"><Description>%2</Description>%3"
                         "<SimpleSource><SourceFilename relativeToVRT=\"1\">%4</SourceFilename>"
                         "<SourceBand>%1</SourceBand></SimpleSource></VRTRasterBand>\n")
                     .arg(number).arg(description, own, QFileInfo(stored).fileName());
    writeText(vrt, QString("<VRTDataset rasterXSize=\"%1\" rasterYSize=\"%2\"><SRS>EPSG:32631</SRS>"
                           "<GeoTransform>%3, %4, 0, %5, 0, %6</GeoTransform>\n%7</VRTDataset>\n")
                       .arg(columns).arg(rows).arg(gt[0], 0, 'f', 6).arg(gt[1], 0, 'f', 6).arg(gt[3], 0, 'f', 6)
                       .arg(gt[5], 0, 'f', 6).arg(bands).toUtf8());
}

TEST_F(ToolGdalHabits, BandChoosesTheSurfaceOfAMultiBandRasterWithItsOwnNodataScaleAndOffset)
{
    const QString vrt = path("bands.vrt");
    writeTwoBandSample(sample("surface.tif"), path("stored.tif"), vrt);

    // Band 2 is the sample's surface: its scale, offset and nodata apply,
    // and its name says which way z grows.
    expectTheSampleResults(vrt, path("band2"), {"--band", "2"});
    const Outcome named = runOnGrid(vrt, path("band2-console"), {"--band=2"});
    EXPECT_TRUE(named.out.contains("reading grid " + vrt + ", band 2 ...")) << named.out.toStdString();
    EXPECT_TRUE(named.out.contains("z is depth, positive down: highs are the smallest values; --z-positive up for "
                                   "elevations (taken from the band's name \"depth\")"))
        << named.out.toStdString();
    // Band 1, a plane, is another surface, named as an elevation.
    const Outcome plane = runOnGrid(vrt, path("band1"), {"--band", "1"});
    ASSERT_EQ(plane.exitCode, 0) << plane.err.toStdString();
    EXPECT_TRUE(plane.out.contains("(taken from the band's name \"elevation\")")) << plane.out.toStdString();
    EXPECT_NE(listCounts(path("band1")), listCounts(path("band2")));

    // A single-band raster and the other grid formats read with --band 1
    // as without it.
    expectTheSampleResults(sample("surface.tif"), path("tif-band1"), {"--band", "1", "-q"});
    expectTheSampleResults(sample("surface.zgk"), path("zgk-band1"), {"--band", "1", "-q"});

    const struct
    {
        QString grid;
        QStringList band;
        QString message;
    } refused[] = {
        // Which band is the surface is not guessed.
        {vrt, {}, vrt + ": raster has 2 bands; choose the surface's with --band N (1 to 2), or write it out as a "
                        "single-band raster: gdal_translate -b N " + vrt + " band.tif"},
        {vrt, {"--band", "3"}, vrt + ": raster has 2 bands; there is no band 3 (bands count from 1)"},
        {sample("surface.tif"), {"--band", "2"}, "surface.tif: raster has 1 band; there is no band 2"},
        {sample("surface.zgk"), {"--band", "2"}, "surface.zgk: a Zgk grid has 1 band; there is no band 2"},
        {vrt, {"--band", "0"}, "option --band: 0 is out of range; bands count from 1, as GDAL's -b"},
        {vrt, {"--band", "1.5"}, "option --band: \"1.5\" is not a whole number"},
        {vrt, {"--band", "two"}, "option --band: \"two\" is not a number"},
    };
    for (const auto& c : refused) {
        const Outcome o = runOnGrid(c.grid, path("refused"), c.band);
        expectRefused(o, c.message);
        EXPECT_FALSE(QFileInfo::exists(path("refused"))) << c.message.toStdString();
    }
}

TEST_F(ToolGdalHabits, GdalVirtualPathsReachTheGridAndTheLineLayers)
{
    // The sample's GDAL forms in a zip, in a folder of it, and its grid
    // gzipped.
    const QString zip = path("sample.zip");
    python("import sys, zipfile\n"
           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
           "    for f in sys.argv[3:]: z.write(sys.argv[2] + '/' + f, 'map/' + f)\n",
           {zip, sampleDir->path(), "surface.tif", "contours.gpkg", "faults.gpkg", "contours.txt"});
    python("import gzip, shutil, sys\n"
           "with open(sys.argv[1], 'rb') as s, gzip.open(sys.argv[2], 'wb') as g: shutil.copyfileobj(s, g)\n",
           {sample("surface.tif"), path("surface.tif.gz")});
    const QString inZip = "/vsizip/" + zip + "/map/";

    expectTheSampleResults(inZip + "surface.tif", path("zip-grid"), {"-q"});
    expectTheSampleResults("/vsigzip/" + path("surface.tif.gz"), path("gzip-grid"), {"-q"});

    // Contours and faults from the zip give what the local layers give.
    const QStringList local = {"--grid", sample("surface.tif"), "--contours", sample("contours.gpkg"), "--faults",
                               sample("faults.gpkg")};
    const QStringList zipped = {"--grid", inZip + "surface.tif", "--contours", inZip + "contours.gpkg", "--faults",
                                inZip + "faults.gpkg"};
    for (const auto& [arguments, out] : {std::pair{local, path("local-layers")}, std::pair{zipped, path("zip-layers")}}) {
        const Outcome o = runTool(QStringList{"run"} + arguments + QStringList{"--out", out, "-q", "--no-picture"});
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    }
    EXPECT_EQ(lists(path("zip-layers")), lists(path("local-layers")));

    const struct
    {
        QStringList arguments;
        QString message;
    } refused[] = {
        {{"--grid", inZip + "missing.tif", "--interval", "5"},
         inZip + "missing.tif: no such grid file (GDAL finds nothing at this virtual path)"},
        {{"--grid", inZip, "--interval", "5"}, inZip + ": is a directory, not a grid file"},
        {{"--grid", inZip + "surface.tif", "--contours", inZip + "missing.gpkg"},
         inZip + "missing.gpkg: no such contour file"},
        // The polyline text reader reads local files only; it is not taken
        // for something else.
        {{"--grid", inZip + "surface.tif", "--contours", inZip + "contours.txt"},
         inZip + "contours.txt: unknown contour file format: neither a polyline text file nor a vector file OGR "
                 "reads (through a GDAL virtual path only the vector files OGR reads; polyline text files are read "
                 "from local files)"},
    };
    for (const auto& c : refused) {
        const Outcome o = runTool(QStringList{"run"} + c.arguments + QStringList{"--out", path("refused")});
        expectRefused(o, c.message);
        EXPECT_FALSE(QFileInfo::exists(path("refused"))) << c.message.toStdString();
    }
}

TEST_F(ToolGdalHabits, AnOutThatHoldsFilesIsReplacedOnlyWithOverwriteAndOnlyItsResults)
{
    const QString out = path("results");
    const QStringList run = {"run", "--grid", sample("surface.zgk"), "--contours", sample("contours.txt"), "--out", out,
                             "-q"};
    ASSERT_EQ(runTool(run).exitCode, 0);
    ASSERT_TRUE(QFileInfo::exists(out + "/map.png"));
    const QByteArray summary = readAll(out + "/summary.csv");
    writeText(out + "/summary.csv", "an earlier result\n");
    writeText(out + "/notes.txt", "the user's own\n");
    writeText(path("beside.txt"), "next to the results\n");

    // Without --overwrite (or with it false): refused before any work,
    // naming the folder, what it holds and the option.
    for (const QStringList& extra : {QStringList{}, QStringList{"--overwrite=false"}}) {
        const Outcome o = runTool(run + extra);
        expectRefused(o, "--out " + out + ": the folder exists and is not empty (closedNegative.txt, "
                             "closedPositive.txt, faultNegative.txt and 8 more); --overwrite replaces the results in "
                             "it, or give a new folder");
        EXPECT_EQ(readAll(out + "/summary.csv"), "an earlier result\n");
        EXPECT_EQ(countStaging(out), 0);
    }
    // A folder of the user's own files is no less someone's.
    QDir().mkpath(path("notes"));
    writeText(path("notes/todo.txt"), "x\n");
    expectRefused(runTool(QStringList{"run", "--grid", sample("surface.zgk"), "--interval", "5", "--out",
                                      path("notes")}),
                  "--out " + path("notes") + ": the folder exists and is not empty (todo.txt)");
    // An empty folder, or one holding only what an interrupted run left,
    // takes the results.
    QDir().mkpath(path("empty"));
    QDir().mkpath(path("interrupted/.vqmicro-Ab12Cd"));
    for (const char* folder : {"empty", "interrupted"}) {
        const Outcome o = runTool(
            {"run", "--grid", sample("surface.zgk"), "--contours", sample("contours.txt"), "--out", path(folder), "-q"});
        EXPECT_EQ(o.exitCode, 0) << folder << ": " << o.err.toStdString();
        EXPECT_EQ(readAll(path(folder) + "/summary.csv"), summary) << folder;
    }

    // --overwrite replaces the results; the results this run does not write
    // (no pictures) go, so that the folder holds one run's; nothing else
    // in it or beside it is touched.
    const Outcome o = runTool(run + QStringList{"--overwrite", "--no-picture"});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_EQ(readAll(out + "/summary.csv"), summary);
    EXPECT_FALSE(QFileInfo::exists(out + "/map.png"));
    EXPECT_FALSE(QFileInfo::exists(out + "/map.svg"));
    EXPECT_EQ(readAll(out + "/notes.txt"), "the user's own\n");
    EXPECT_EQ(readAll(path("beside.txt")), "next to the results\n");
    EXPECT_EQ(countStaging(out), 0);
    QStringList left = QDir(out).entryList(QDir::Files);
    left.sort();
    QStringList expected = resultFiles.filter(".txt") + QStringList{"notes.txt", "structures.gpkg", "summary.csv"};
    expected.sort();
    EXPECT_EQ(left, expected);

    // The batch writes each job's folder itself: a manifest cannot ask for it.
    writeText(path("jobs.csv"), "name,grid,interval,overwrite\nsample," + sample("surface.zgk").toUtf8() + ",5,true\n");
    expectRefused(runTool({"batch", path("jobs.csv"), "--out", path("batch")}),
                  path("jobs.csv") + ": unknown column \"overwrite\" (the columns are name and the options of vqmicro "
                                     "run without the dashes, but out and overwrite)");
}

TEST_F(ToolGdalHabits, MistypedAndCarriedOverOptionsGetTheRightSuggestion)
{
    // Refused before any work, each with the one message.
    const struct
    {
        QStringList arguments; // after "run --grid ... --interval 5 --out ..."
        const char* message;
    } cases[] = {
        {{"--bnad", "2"}, "unknown option --bnad; did you mean --band? (see --help)"},
        {{"--bands", "2"}, "unknown option --bands; did you mean --band? (see --help)"},
        {{"--ban", "2"}, "unknown option --ban; did you mean --band? (see --help)"},
        {{"-b", "2"}, "unexpected argument \"-b\"; did you mean --band?"},
        {{"--overwite"}, "unknown option --overwite; did you mean --overwrite? (see --help)"},
        {{"-overwrite"}, "unexpected argument \"-overwrite\"; did you mean --overwrite?"},
        {{"--force"}, "unknown option --force; did you mean --overwrite? (see --help)"},
        // Booleans take true/false, yes/no, on/off, 1/0: a word near one of
        // them is named, a flag negated GNU's way is the flag =false.
        {{"--traps=of"}, "option --traps: \"of\" is not true or false; did you mean --traps=off?"},
        {{"--traps", "of"}, "unexpected argument \"of\" after --traps; did you mean --traps=off?"},
        {{"--traps=flase"}, "option --traps: \"flase\" is not true or false; did you mean --traps=false?"},
        {{"--faults-seal", "ye"}, "unexpected argument \"ye\" after --faults-seal; did you mean --faults-seal=yes?"},
        {{"--no-traps"}, "unknown option --no-traps; did you mean --traps=false? (see --help)"},
        {{"--notraps"}, "unknown option --notraps; did you mean --traps=false? (see --help)"},
        {{"--no-overwrite"}, "unknown option --no-overwrite; did you mean --overwrite=false? (see --help)"},
        // Nothing near: nothing offered.
        {{"--traps=2"}, "option --traps: \"2\" is not true or false"},
        {{"--traps", "x"}, "unexpected argument \"x\" after --traps"},
        {{"--traps", "-x"}, "unexpected argument \"-x\""},
    };
    for (const auto& c : cases) {
        const Outcome o = runTool(QStringList{"run", "--grid", sample("surface.zgk"), "--interval", "5", "--out",
                                              path("typo")} + c.arguments);
        EXPECT_EQ(o.exitCode, 2) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(o.err.trimmed().toStdString(), std::string("vqmicro: ") + c.message);
    }
    EXPECT_FALSE(QFileInfo::exists(path("typo")));

    // The batch's own rule: --force reruns the jobs.
    writeText(path("jobs.csv"), "name,grid,interval\nsample," + sample("surface.zgk").toUtf8() + ",5\n");
    const Outcome batch = runTool({"batch", path("jobs.csv"), "--out", path("batch"), "--overwrite"});
    EXPECT_EQ(batch.exitCode, 2);
    EXPECT_EQ(batch.err.trimmed(), "vqmicro: unknown option --overwrite; did you mean --force? (see --help)");
    EXPECT_FALSE(QFileInfo::exists(path("batch")));
}

} // namespace
