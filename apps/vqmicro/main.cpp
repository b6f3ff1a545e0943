// vqmicro: finds micro-structures on a structure map from the command line.
//
//   vqmicro run --grid surface.tif --contours contours.gpkg --faults faults.gpkg --out results/
//   vqmicro run --grid surface.zgk --interval 5 --out results/
//   vqmicro sample --out sample/

#include "Batch.h"
#include "CommandLine.h"
#include "GdalSupport.h"
#include "InputError.h"
#include "LineFiles.h"
#include "MapPicture.h"
#include "OutputStage.h"
#include "SampleMap.h"
#include "Structures.h"
#include "SurfaceGrid.h"

#include "analysis/VqMicroStructure.h"
#include "polyline/VqPlineList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cstdlib>
#include <vector>

namespace {

QTextStream& console()
{
    static QTextStream out(stdout);
    return out;
}

// One line per step: what is being done, then what came of it and how long
// it took.
class Step
{
public:
    explicit Step(const QString& what)
    {
        console() << what << " ... " << Qt::flush;
        pending = true;
        m_timer.start();
    }
    void done(const QString& result = QString())
    {
        console() << (result.isEmpty() ? QString() : result + QLatin1Char(' ')) << "("
                  << QString::number(m_timer.elapsed()) << " ms)" << Qt::endl;
        pending = false;
    }
    // Ends the line of a step that failed, before the message goes out.
    static void endFailedStep()
    {
        if (pending)
            console() << "failed" << Qt::endl;
        pending = false;
    }

private:
    static inline bool pending = false;
    QElapsedTimer m_timer;
};

// Qt's own chatter (runtime directory notices and the like) is no concern
// of the tool's user; only fatal messages go out.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg || type == QtCriticalMsg)
        QTextStream(stderr) << "vqmicro: " << message << Qt::endl;
}

QString countText(int n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QString linearUnit(const QByteArray& wkt)
{
    OGRSpatialReference srs;
    if (wkt.isEmpty() || srs.importFromWkt(wkt.constData()) != OGRERR_NONE || !srs.IsProjected())
        return QString();
    const char* name = nullptr;
    const double toMetre = srs.GetLinearUnits(&name);
    return toMetre == 1.0 ? QStringLiteral("m") : QString::fromUtf8(name ? name : "");
}

QByteArray srsFromUserInput(const QString& text)
{
    OGRSpatialReference srs;
    if (srs.SetFromUserInput(text.toUtf8().constData()) != OGRERR_NONE)
        throw InputError(QStringLiteral("option --srs: \"%1\" is not a spatial reference GDAL knows").arg(text));
    return wktOf(srs);
}

// Each result list goes to a polyline text file named after it.
QString listFile(const ResultList& list)
{
    return QLatin1String(list.name) + QStringLiteral(".txt");
}

QStringList resultFiles()
{
    QStringList files;
    for (const ResultList& list : resultLists)
        files << listFile(list);
    return files << QStringLiteral("structures.gpkg") << QStringLiteral("summary.csv") << QStringLiteral("map.svg")
                 << QStringLiteral("map.png");
}

void printTable(const QVector<Structure>& structures)
{
    QTextStream& out = console();
    out << Qt::endl
        << QStringLiteral("%1 %2 %3 %4 %5").arg(QStringLiteral("list"), -16).arg(QStringLiteral("count"), 6)
               .arg(QStringLiteral("largest area"), 14).arg(QStringLiteral("max relief"), 11)
               .arg(QStringLiteral("max diameter"), 13)
        << Qt::endl;
    for (const ResultList& list : resultLists) {
        int count = 0;
        double area = 0.0, relief = 0.0, diameter = 0.0;
        for (const Structure& s : structures) {
            if (s.list != &list)
                continue;
            ++count;
            area = std::max(area, s.area);
            relief = std::max(relief, s.relief);
            diameter = std::max(diameter, s.boundingDiameter);
        }
        out << QStringLiteral("%1 %2 %3 %4 %5").arg(QLatin1String(list.name), -16).arg(count, 6)
                   .arg(area, 14, 'f', 0).arg(relief, 11, 'f', 2).arg(diameter, 13, 'f', 0)
            << Qt::endl;
    }
}

int runCommand(const QStringList& arguments)
{
    VqMicroStructure analyser;
    const RunOptions options = parseRunArguments(arguments, analyser);
    if (options.help) {
        console() << runHelp() << Qt::flush;
        return 0;
    }
    QElapsedTimer total;
    total.start();

    // Every input is read and checked before anything is written.
    Step readingGrid(QStringLiteral("reading grid %1").arg(options.grid));
    const SurfaceGrid grid = readSurfaceGrid(options.grid);
    readingGrid.done(QStringLiteral("%1 x %2 nodes, spacing %3 x %4, %5")
                         .arg(grid.columns).arg(grid.rows).arg(grid.dx).arg(grid.dy)
                         .arg(countText(grid.blankCount(), "blank node", "blank nodes")));
    const QByteArray srs = options.srs.isEmpty() ? grid.srsWkt : srsFromUserInput(options.srs);

    VqPlineList contours;
    if (options.contourGrid) {
        Step contouring(QStringLiteral("contouring the grid every %1 from %2").arg(options.interval).arg(options.base));
        contourGrid(grid, options.interval, options.base, contours);
        if (contours.getCount() == 0)
            throw InputError(QStringLiteral("%1: no contour at interval %2 from base %3 crosses the grid")
                                 .arg(options.grid).arg(options.interval).arg(options.base));
        contouring.done(countText(contours.getCount(), "contour", "contours"));
    } else {
        Step reading(QStringLiteral("reading contours %1").arg(options.contours));
        const LineFileInfo info = readLineFile(options.contours, options.contourLayer, true, options.valueField, contours);
        QString result = countText(contours.getCount(), "contour", "contours") + QStringLiteral(" (") + info.format;
        if (!info.layer.isEmpty())
            result += QStringLiteral(", layer %1, values from %2")
                          .arg(info.layer, info.valuesFromZ ? QStringLiteral("the lines' z")
                                                            : QStringLiteral("field ") + info.valueField);
        if (info.skipped > 0)
            result += QStringLiteral(", %1 skipped").arg(info.skipped);
        reading.done(result + QLatin1Char(')'));
    }
    VqPlineList faults;
    if (!options.faults.isEmpty()) {
        Step reading(QStringLiteral("reading faults %1").arg(options.faults));
        const LineFileInfo info = readLineFile(options.faults, options.faultLayer, false, QString(), faults);
        reading.done(countText(faults.getCount(), "fault", "faults") + QStringLiteral(" (") + info.format
                     + (info.layer.isEmpty() ? QString() : QStringLiteral(", layer ") + info.layer) + QLatin1Char(')'));
    }
    const QStringList files = resultFiles();
    OutputStage stage(options.out, files);

    Step analysing(QStringLiteral("analysing %1 and %2").arg(countText(contours.getCount(), "contour", "contours"),
                                                            countText(faults.getCount(), "fault", "faults")));
    analyser.setContourList(contours);
    analyser.setFaultList(faults);
    loadGrid(analyser, grid, options.grid);
    analyser.run();
    const QVector<Structure> structures = collectStructures(analyser);
    analysing.done(countText(structures.size(), "structure", "structures"));

    Step writing(QStringLiteral("writing results to %1").arg(options.out));
    for (const ResultList& list : resultLists)
        if (!(analyser.*list.list).writePline(stage.stagedPath(listFile(list))))
            throw OutputError(QStringLiteral("%1: cannot write").arg(stage.finalPath(listFile(list))));
    writeStructureGeoPackage(stage.stagedPath(QStringLiteral("structures.gpkg")), structures, srs);
    writeSummaryCsv(stage.stagedPath(QStringLiteral("summary.csv")), structures);
    MapScene scene;
    scene.grid = &grid;
    scene.contours = &contours;
    scene.faults = &faults;
    scene.structures = structures;
    scene.title = QStringLiteral("Micro-structures of %1").arg(QFileInfo(options.grid).fileName());
    scene.unit = linearUnit(srs);
    saveMapPictures(scene, stage.stagedPath(QStringLiteral("map.svg")), stage.stagedPath(QStringLiteral("map.png")));
    stage.commit();
    writing.done(countText(files.size(), "file", "files"));

    for (const Structure& s : structures)
        if (!s.parsed)
            console() << "warning: structure name \"" << s.name << "\" in " << s.list->name
                      << " does not read as measures" << Qt::endl;
    printTable(structures);
    console() << Qt::endl
              << "picture: " << QDir::cleanPath(stage.finalPath(QStringLiteral("map.png"))) << " (and map.svg), "
              << QString::number(total.elapsed()) << " ms in all" << Qt::endl;
    return 0;
}

int sampleCommand(const QStringList& arguments)
{
    const SampleOptions options = parseSampleArguments(arguments);
    if (options.help) {
        console() << sampleHelp() << Qt::flush;
        return 0;
    }
    const QStringList files = {QStringLiteral("surface.zgk"),  QStringLiteral("surface.tif"),
                               QStringLiteral("contours.txt"), QStringLiteral("contours.gpkg"),
                               QStringLiteral("faults.txt"),   QStringLiteral("faults.gpkg")};
    OutputStage stage(options.out, files);

    Step making(QStringLiteral("making the sample map"));
    const SampleMap map = makeSampleMap();
    VqPlineList generated;
    contourGrid(map.grid, map.contourInterval, 0.0, generated);
    making.done(QStringLiteral("%1 x %2 nodes, %3 every %4 m, %5")
                    .arg(map.grid.columns).arg(map.grid.rows)
                    .arg(countText(generated.getCount(), "contour", "contours")).arg(map.contourInterval)
                    .arg(countText(map.faults.getCount(), "fault", "faults")));

    Step writing(QStringLiteral("writing the sample to %1").arg(options.out));
    writeZgk(map.grid, stage.stagedPath(files[0]));
    writeGeoTiff(map.grid, stage.stagedPath(files[1]));
    if (!generated.writePline(stage.stagedPath(files[2])) || !map.faults.writePline(stage.stagedPath(files[4])))
        throw OutputError(QStringLiteral("%1: cannot write").arg(options.out));
    // The GeoPackages hold exactly what the text files hold (coordinates to
    // three decimals), so both forms of the sample give the same results.
    VqPlineList contours, faults;
    if (!contours.readPline(stage.stagedPath(files[2])) || !faults.readPline(stage.stagedPath(files[4])))
        throw OutputError(QStringLiteral("%1: cannot read back the sample").arg(options.out));
    writeLineGeoPackage(stage.stagedPath(files[3]), QStringLiteral("contours"), contours, map.grid.srsWkt,
                        QStringLiteral("value"));
    writeLineGeoPackage(stage.stagedPath(files[5]), QStringLiteral("faults"), faults, map.grid.srsWkt, QString());
    stage.commit();
    writing.done(countText(files.size(), "file", "files"));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The tool never opens a window: it draws into images on the minimal
    // platform with fonts, whatever display there is. (The offscreen platform
    // of Qt 5.15 does not release its screen at exit.)
    QByteArrayList qtArguments;
    for (int i = 0; i < argc; ++i)
        qtArguments << argv[i];
    qtArguments << "-platform" << "minimal:enable_fonts";
    std::vector<char*> qtArgv;
    for (QByteArray& a : qtArguments)
        qtArgv.push_back(a.data());
    int qtArgc = int(qtArgv.size());
    qInstallMessageHandler(quietMessages);
    QGuiApplication app(qtArgc, qtArgv.data());
    QGuiApplication::setApplicationName(QStringLiteral("vqmicro"));
    QGuiApplication::setApplicationVersion(QStringLiteral(VQMICRO_VERSION));

    // GDAL reports through the tool's messages, and never writes side files
    // (.aux.xml) next to the inputs.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);

    QStringList arguments = QCoreApplication::arguments().mid(1);
    int status = 0;
    try {
        const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
        if (command == QLatin1String("run")) {
            status = runCommand(arguments);
        } else if (command == QLatin1String("sample")) {
            status = sampleCommand(arguments);
        } else if (command == QLatin1String("batch")) {
            const BatchOptions options = parseBatchArguments(arguments);
            if (options.help)
                console() << batchHelp() << Qt::flush;
            else
                status = batchCommand(options);
        } else if (command == QLatin1String("--version") || command == QLatin1String("-v")) {
            console() << "vqmicro " << VQMICRO_VERSION << Qt::endl;
        } else if (command == QLatin1String("--help") || command == QLatin1String("-h")
                   || command == QLatin1String("help")) {
            console() << mainHelp() << Qt::flush;
        } else {
            QTextStream(stderr) << "vqmicro: "
                                << (command.isEmpty() ? QStringLiteral("no command given")
                                                      : QStringLiteral("unknown command \"%1\"").arg(command))
                                << "\n\n" << mainHelp();
            status = 2;
        }
    } catch (const InputError& e) {
        Step::endFailedStep();
        QTextStream(stderr) << "vqmicro: " << e.message() << Qt::endl;
        status = 2;
    } catch (const OutputError& e) {
        Step::endFailedStep();
        QTextStream(stderr) << "vqmicro: " << e.message() << Qt::endl;
        status = 1;
    } catch (const std::exception& e) {
        Step::endFailedStep();
        QTextStream(stderr) << "vqmicro: " << e.what() << Qt::endl;
        status = 1;
    }
    GDALDestroyDriverManager();
    OSRCleanup();
    return status;
}
