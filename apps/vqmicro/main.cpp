// vqmicro: finds micro-structures on a structure map from the command line.
//
//   vqmicro run --grid surface.tif --contours contours.gpkg --faults faults.gpkg --out results/
//   vqmicro run --grid surface.zgk --interval 5 --out results/
//   vqmicro sample --out sample/
//   vqmicro sample --size 2000 --out big/

#include "Batch.h"
#include "CommandLine.h"
#include "Console.h"
#include "MapPicture.h"
#include "OutputStage.h"

#include "mapio/GdalSupport.h"
#include "mapio/InputError.h"
#include "mapio/MapExtent.h"
#include "mapio/MapRun.h"
#include "mapio/SampleMap.h"
#include "mapio/grid/Contouring.h"
#include "mapio/grid/SurfaceGrid.h"
#include "mapio/measure/ListSummary.h"
#include "mapio/measure/RunReport.h"
#include "mapio/measure/Structures.h"
#include "mapio/read/GridReader.h"
#include "mapio/read/LineFiles.h"
#include "mapio/read/ZDirection.h"
#include "mapio/write/GridFiles.h"
#include "mapio/write/LineGeoPackage.h"
#include "mapio/write/StructureGeoPackage.h"
#include "mapio/write/StructuresJson.h"
#include "mapio/write/SummaryCsv.h"

#include "analysis/VqMicroStructure.h"
#include "analysis/VqRunOptions.h"
#include "polyline/VqPlineList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>
#include <QScopeGuard>
#include <QThread>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

// How much the console says: everything; only warnings and errors (--quiet,
// on stderr); or the JSON table on stdout with notes and warnings on stderr.
enum class ConsoleMode { Normal, Quiet, Json };
// Set once, by runCommand after its arguments are parsed. The sample command leaves it at Normal,
// so its steps are always shown.
ConsoleMode consoleMode = ConsoleMode::Normal;

// One stream for the whole process, built at first use. Text stays in its buffer until a flush, so
// callers end each message with Qt::endl.
QTextStream& errorConsole()
{
    static QTextStream err(stderr);
    return err;
}

// Where a remark goes: with the steps normally, out of the way of a JSON
// table, nowhere in a quiet run (warnings then go to stderr).
QTextStream& note()
{
    // Serves only the quiet run. Clearing the string at each call keeps the dropped remarks from
    // piling up in memory.
    static QString discarded;
    static QTextStream nowhere(&discarded);
    discarded.clear();
    switch (consoleMode) {
    case ConsoleMode::Normal:
        return console();
    case ConsoleMode::Quiet:
        return nowhere;
    case ConsoleMode::Json:
        break;
    }
    return errorConsole();
}

// Unlike a note, a warning is never dropped. In the quiet and JSON modes it goes to stderr, so
// stdout carries nothing but the table.
QTextStream& warning()
{
    return consoleMode == ConsoleMode::Normal ? console() : errorConsole();
}

// One line per step: what is being done, then what came of it and how long
// it took. Only on the normal console.
class Step
{
public:
    explicit Step(const QString& what)
    {
        // True only while a begun line waits for its ending. In the other modes it stays false, so
        // done() and endFailedStep() print nothing without checking the mode again.
        pending = consoleMode == ConsoleMode::Normal;
        if (pending)
            console() << what << " ... " << Qt::flush;
        m_timer.start();
    }
    // Completes the line that the constructor began, for example "reading contours a.txt ... 12
    // contours (txt) (8 ms)". No other console text may go out between the two, or it lands in the
    // middle of the line.
    void done(const QString& result = QString())
    {
        if (pending)
            console() << (result.isEmpty() ? QString() : result + QLatin1Char(' ')) << "("
                      << QString::number(m_timer.elapsed()) << " ms)" << Qt::endl;
        pending = false;
    }
    // Ends the line of a step that failed, before the message goes out.
    static void endFailedStep()
    {
        // Does nothing when no line is open, so main can call it for every exception, including
        // those thrown before the first step or between two steps.
        if (pending)
            console() << "failed" << Qt::endl;
        pending = false;
    }

private:
    // Static because the Step object is already destroyed by stack unwinding when main's handlers
    // call endFailedStep(). It also means that just one step can be open at a time: a step must be
    // done before the next is made.
    static inline bool pending = false;
    QElapsedTimer m_timer;
};

// GDAL's progress manner on stderr, "0...10...20...30 ... 100 - done.", one
// tick per 2.5 %, fed by the analyser's stage reports. Each stage has its
// share of the line; the merging of the bend pieces, the long one, most of it.
// GDALTermProgress draws the same line, but on stdout, which holds the
// console's steps and --json's document alone.
class ConsoleProgress
{
public:
    bool report(const char* stage, int done, int total)
    {
        struct Share
        {
            const char* stage;
            double from, to;
        };
        static const Share shares[] = {
            {"filtering", 0.0, 0.05},       {"closed contours", 0.05, 0.1},        {"fault closures", 0.1, 0.15},
            {"open contours", 0.15, 0.25},  {"outlines", 0.25, 0.55},              {"rounded noses", 0.55, 0.6},
            {"rounded nose outlines", 0.6, 0.9}, {"naming", 0.9, 1.0}};
        for (const Share& s : shares)
            if (std::strcmp(stage, s.stage) == 0)
                advanceTo(s.from + (s.to - s.from) * (total > 0 ? double(done) / total : 0.0));
        return true;
    }
    void finish()
    {
        advanceTo(1.0);
        std::fputs(" - done.\n", stderr);
        std::fflush(stderr);
    }

private:
    void advanceTo(double fraction)
    {
        // The small addend keeps a product that rounding left just under a whole number, such as
        // 22.9999999999, from losing its tick. The minimum stops the line at tick 40.
        const int ticks = int(std::floor(std::min(fraction, 1.0) * 40.0 + 1e-9));
        // m_ticks is the next tick to write. A report that jumps ahead writes all the ticks in
        // between, and one that repeats or falls back writes none, since written ticks can't be
        // taken back.
        for (; m_ticks <= ticks; ++m_ticks) {
            // Every fourth tick is a number: tick 8 prints 8 / 4 * 10 = 20. The three between two
            // numbers are dots.
            if (m_ticks % 4 == 0)
                std::fprintf(stderr, "%d", m_ticks / 4 * 10);
            else
                std::fputc('.', stderr);
        }
        std::fflush(stderr);
    }

    int m_ticks = 0; // ticks written: 0 is "0", 4 is "10", 40 is "100"
};

// Qt's own chatter (runtime directory notices and the like) is no concern
// of the tool's user; only fatal messages go out.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Critical messages pass as well as fatal ones; debug, info and warning messages are dropped.
    if (type == QtFatalMsg || type == QtCriticalMsg)
        QTextStream(stderr) << "vqmicro: " << message << Qt::endl;
}

// Only exactly one takes the singular, so zero reads "0 contours".
QString countText(int n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// Gives the unit for the map's scale bar. Without a projected, readable spatial reference the
// result is empty, which MapScene takes as unknown; degrees are never passed off as a length.
QString linearUnit(const QByteArray& wkt)
{
    OGRSpatialReference srs;
    if (wkt.isEmpty() || srs.importFromWkt(wkt.constData()) != OGRERR_NONE || !srs.IsProjected())
        return QString();
    const char* name = nullptr;
    const double toMetre = srs.GetLinearUnits(&name);
    // A unit of exactly one metre is always called "m", however the reference spells it. Other
    // units keep the name GDAL gives. That name belongs to srs, so it is copied into the QString
    // before srs goes out of scope.
    return toMetre == 1.0 ? QStringLiteral("m") : QString::fromUtf8(name ? name : "");
}

// For messages only: a reference that cannot be read and one without a name both come out as
// "unnamed", so the text can't serve to compare references.
QString srsName(const QByteArray& wkt)
{
    OGRSpatialReference srs;
    if (srs.importFromWkt(wkt.constData()) != OGRERR_NONE || !srs.GetName())
        return QStringLiteral("unnamed");
    return QString::fromUtf8(srs.GetName());
}

// The spatial reference of the results: the grid's own, or the one --srs
// gives when the grid has none.
QByteArray resultSrs(const SurfaceGrid& grid, const QString& option)
{
    if (option.isEmpty()) {
        // Printed directly, as runCommand calls this between two steps, when no step line is open.
        if (grid.srsWkt.isEmpty())
            note() << "note: the grid has no spatial reference, nor will the results; --srs EPSG:<code> sets one"
                   << Qt::endl;
        return grid.srsWkt;
    }
    OGRSpatialReference given;
    // The option is checked before the grid's own reference is looked at, so a mistyped or
    // geographic --srs stops the run even when the grid's reference would have been kept.
    if (given.SetFromUserInput(option.toUtf8().constData()) != OGRERR_NONE)
        throw InputError(QStringLiteral("option --srs: \"%1\" is not a spatial reference GDAL knows").arg(option));
    if (given.IsGeographic())
        throw InputError(QStringLiteral("option --srs: %1 is geographic, in degrees; the analysis needs a projected "
                                        "spatial reference in map units of length").arg(option));
    // From here on the option can only fill a gap. It never replaces a reference the grid already
    // has, nor does it reproject the grid.
    if (grid.srsWkt.isEmpty())
        return wktOf(given);
    OGRSpatialReference own;
    // The warning needs both references readable. If GDAL cannot parse the grid's own, there is
    // nothing to compare and the grid's text is kept silently.
    if (own.importFromWkt(grid.srsWkt.constData()) == OGRERR_NONE && !own.IsSame(&given))
        warning() << "warning: --srs " << option << " differs from the grid's own spatial reference ("
                  << srsName(grid.srsWkt) << "); the grid's is kept" << Qt::endl;
    return grid.srsWkt;
}

// The extent of the grid's nodes.
MapExtent gridExtent(const SurfaceGrid& grid)
{
    MapExtent extent;
    extent.include(grid.xMin, grid.yMin);
    extent.include(grid.xMaxNode(), grid.yMaxNode());
    return extent;
}

// Reads a contour or fault file and checks that its lines lie on the grid;
// `notes` receives what the console should say about spatial references.
LineFileInfo readLines(const QString& path, const QString& layer, bool contours, const QString& valueField,
                       const SurfaceGrid& grid, const QByteArray& srs, VqPlineList& out, QStringList& notes)
{
    const char* what = contours ? "contours" : "faults";
    // The reader receives the result reference, so the extent in info is compared with the grid
    // after any reprojection.
    const LineFileInfo info = readLineFile(path, layer, contours, valueField, srs, out);
    const MapExtent onGrid = gridExtent(grid);
    // Lines that lie partly outside the grid are accepted; only a file whose extent misses the
    // grid altogether is refused.
    if (!info.extent.overlaps(onGrid)) {
        QString why;
        // True when exactly one side has a spatial reference: the file has one and the grid has
        // none, or the reverse. Only then is a missing reprojection a likely cause worth adding to
        // the message.
        if (info.hasSrs != !srs.isEmpty())
            why = info.hasSrs ? QStringLiteral("; the grid has no spatial reference to reproject them to")
                              : QStringLiteral("; the %1 carry no spatial reference to reproject them from").arg(what);
        throw InputError(QStringLiteral("%1: the %2 (%3) do not overlap the grid (%4)%5")
                             .arg(path, QLatin1String(what), info.extent.text(), onGrid.text(), why));
    }
    // Notes are collected, not printed, because the caller's step line is still open here.
    // runCommand prints them once the step is done.
    if (!info.reprojectedFrom.isEmpty())
        notes << QStringLiteral("the %1 were reprojected from %2 to the grid's %3")
                     .arg(QLatin1String(what), info.reprojectedFrom, srsName(srs));
    else if (!info.layer.isEmpty() && info.hasSrs != !srs.isEmpty())
        notes << (info.hasSrs ? QStringLiteral("the grid has no spatial reference; the %1 are taken to be in its "
                                               "coordinates").arg(QLatin1String(what))
                              : QStringLiteral("the %1 carry no spatial reference; they are taken to be in the "
                                               "grid's").arg(QLatin1String(what)));
    return info;
}

// GDAL's contour generator follows at most this many levels.
constexpr double maxContourLevels = 100000;

// Counts the levels before any contouring starts, so a far too small interval fails at once and
// not after a long computation.
void checkContourLevels(const SurfaceGrid& grid, const RunOptions& options)
{
    double lowest = 0.0, highest = 0.0;
    grid.valueRange(lowest, highest);
    // Counts the multiples of the interval, shifted by the base, within the value range. For
    // values 12 to 47, interval 10 and base 0 this is floor(4.7) - ceil(1.2) + 1 = 4 - 2 + 1 = 3,
    // the levels 20, 30 and 40. Values 12 to 18 give 0, which passes here; runCommand then reports
    // that no contour crosses the grid.
    const double levels = std::floor((highest - options.base) / options.interval)
                          - std::ceil((lowest - options.base) / options.interval) + 1;
    // Written as a negated comparison so that a count that is not a number is refused too; a plain
    // "greater than" would let it through.
    if (!(levels <= maxContourLevels))
        throw InputError(QStringLiteral("option --interval: %1 makes %2 levels over the grid's values %3 to %4; at "
                                        "most %5 can be contoured")
                             .arg(options.interval).arg(levels, 0, 'g', 3).arg(lowest).arg(highest)
                             .arg(maxContourLevels));
}

// Which way z grows: --z-positive, else what the grid says (its vertical
// CRS or metadata), else down; stated on every run, with where it came from.
ZPositive zDirection(const RunOptions& options, const QByteArray& srs)
{
    std::optional<ZDirectionHint> hint = zDirectionOfGrid(options.grid, options.band);
    if (!hint)
        hint = zDirectionOfSrs(srs);
    const auto word = [](ZPositive z) { return QLatin1String(z == ZPositive::Up ? "up" : "down"); };
    ZPositive z = options.zPositive;
    QString from = QStringLiteral("--z-positive %1").arg(word(z));
    if (!options.zPositiveGiven) {
        from = QStringLiteral("the default");
        if (hint) {
            z = hint->zPositive;
            from = QStringLiteral("taken from %1").arg(hint->source);
        }
    } else if (hint && hint->zPositive != z) {
        warning() << "warning: --z-positive " << word(z) << " is taken, but " << hint->source << " says "
                  << word(hint->zPositive) << Qt::endl;
    }
    note() << zConventionText(z) << " (" << from << ")" << Qt::endl;
    return z;
}

// ", band N" after the grid's name when --band chose one.
QString bandText(int band)
{
    return band > 0 ? QStringLiteral(", band %1").arg(band) : QString();
}

// Each result list goes to a polyline text file named after it.
QString listFile(const ResultList& list)
{
    return QLatin1String(list.name()) + QStringLiteral(".txt");
}

// These names are the contract with OutputStage: commit() throws when a listed file was not
// written, and a file written but not listed is deleted with the staging directory. A new result
// must be added both here and in the writing step of runCommand.
QStringList resultFiles(bool pictures)
{
    QStringList files;
    for (const ResultList& list : resultLists)
        files << listFile(list);
    files << QStringLiteral("structures.gpkg") << QStringLiteral("summary.csv");
    if (pictures)
        files << QStringLiteral("map.svg") << QStringLiteral("map.png");
    return files;
}

void printTable(const QVector<Structure>& structures)
{
    QTextStream& out = console();
    out << Qt::endl
        << QStringLiteral("%1 %2 %3 %4 %5").arg(QStringLiteral("list"), -16).arg(QStringLiteral("count"), 6)
               .arg(QStringLiteral("largest area"), 14).arg(QStringLiteral("max relief"), 11)
               .arg(QStringLiteral("max diameter"), 13)
        << Qt::endl;
    for (const ListSummary& l : summarizeLists(structures))
        out << QStringLiteral("%1 %2 %3 %4 %5").arg(QLatin1String(l.list->name()), -16).arg(l.count, 6)
                   .arg(l.largestArea, 14, 'f', 0).arg(l.maxRelief, 11, 'f', 2).arg(l.maxDiameter, 13, 'f', 0)
            << Qt::endl;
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
    consoleMode = options.json ? ConsoleMode::Json : options.quiet ? ConsoleMode::Quiet : ConsoleMode::Normal;
    checkOutputDirectory(options.out, options.overwrite);

    // Every input is read and checked before anything is written.
    Step readingGrid(QStringLiteral("reading grid %1%2").arg(options.grid, bandText(options.band)));
    const SurfaceGrid grid = readSurfaceGrid(options.grid, options.band);
    readingGrid.done(QStringLiteral("%1 x %2 nodes, spacing %3 x %4, %5")
                         .arg(grid.columns).arg(grid.rows).arg(grid.dx).arg(grid.dy)
                         .arg(countText(grid.blankCount(), "blank node", "blank nodes")));
    const QByteArray srs = resultSrs(grid, options.srs);
    const ZPositive zPositive = zDirection(options, srs);

    VqPlineList contours;
    if (options.contourGrid) {
        checkContourLevels(grid, options);
        Step contouring(QStringLiteral("contouring the grid every %1 from %2").arg(options.interval).arg(options.base));
        contourGrid(grid, options.interval, options.base, contours);
        if (contours.getCount() == 0)
            throw InputError(QStringLiteral("%1: no contour at interval %2 from base %3 crosses the grid")
                                 .arg(options.grid).arg(options.interval).arg(options.base));
        contouring.done(countText(contours.getCount(), "contour", "contours"));
    } else {
        Step reading(QStringLiteral("reading contours %1").arg(options.contours));
        QStringList notes;
        const LineFileInfo info =
            readLines(options.contours, options.contourLayer, true, options.valueField, grid, srs, contours, notes);
        QString result = countText(contours.getCount(), "contour", "contours") + QStringLiteral(" (") + info.format;
        if (!info.layer.isEmpty())
            result += QStringLiteral(", layer %1, values from %2: %3")
                          .arg(info.layer, info.valuesFromZ ? QStringLiteral("the lines' z")
                                                            : QStringLiteral("field ") + info.valueField,
                               info.valueReason);
        if (info.skipped > 0)
            result += QStringLiteral(", %1 skipped").arg(info.skipped);
        reading.done(result + QLatin1Char(')'));
        for (const QString& text : notes)
            note() << "note: " << text << Qt::endl;
    }
    VqPlineList faults;
    if (!options.faults.isEmpty()) {
        Step reading(QStringLiteral("reading faults %1").arg(options.faults));
        QStringList notes;
        const LineFileInfo info =
            readLines(options.faults, options.faultLayer, false, QString(), grid, srs, faults, notes);
        reading.done(countText(faults.getCount(), "fault", "faults") + QStringLiteral(" (") + info.format
                     + (info.layer.isEmpty() ? QString() : QStringLiteral(", layer ") + info.layer) + QLatin1Char(')'));
        for (const QString& text : notes)
            note() << "note: " << text << Qt::endl;
    }
    const QStringList files = resultFiles(options.pictures);
    QStringList superseded;
    for (const QString& name : resultFiles(true))
        if (!files.contains(name))
            superseded << name;
    OutputStage stage(options.out, files, superseded);

    Step analysing(QStringLiteral("analysing %1 and %2").arg(countText(contours.getCount(), "contour", "contours"),
                                                            countText(faults.getCount(), "fault", "faults")));
    MapRunInputs inputs;
    inputs.grid = &grid;
    inputs.contours = &contours;
    inputs.faults = &faults;
    inputs.refinements = options.refinements;
    inputs.zPositive = zPositive;
    inputs.maxArea = options.maxArea;
    inputs.threads = options.threads;
    inputs.traps.on = options.traps;
    inputs.traps.faultsSeal = options.faultsSeal;
    ConsoleProgress progress;
    const bool showProgress = options.progress.value_or(!options.quiet && ::isatty(STDERR_FILENO));
    if (showProgress)
        inputs.progress = [&progress](const char* stage, int done, int total) {
            return progress.report(stage, done, total);
        };

    // The pictures take about as long as the files and the measures of the
    // structures together: once the lists are final they are drawn meanwhile
    // on a thread of their own (not the pool's, whose threads they use
    // themselves) from what the names say, and nothing leaves this scope
    // before they are done. The files are all written in the writing step,
    // in order.
    MapScene scene;
    scene.grid = &grid;
    scene.contours = &contours;
    scene.faults = &faults;
    scene.title =
        QStringLiteral("Micro-structures of %1%2").arg(QFileInfo(options.grid).fileName(), bandText(options.band));
    scene.unit = linearUnit(srs);
    scene.zPositive = zPositive;
    MapPictures drawn;
    std::exception_ptr drawingError;
    std::unique_ptr<QThread> drawing;
    // With traps, the pictures are painted once the traps are known: the
    // shading is made meanwhile.
    std::mutex trapsMutex;
    std::condition_variable trapsKnown;
    bool trapsDone = false;
    const auto tellTrapsKnown = [&] {
        {
            const std::lock_guard<std::mutex> lock(trapsMutex);
            trapsDone = true;
        }
        trapsKnown.notify_all();
    };
    scene.traps = options.traps;
    if (options.traps)
        scene.awaitTraps = [&] {
            std::unique_lock<std::mutex> lock(trapsMutex);
            trapsKnown.wait(lock, [&] { return trapsDone; });
        };
    const auto waitForPictures = qScopeGuard([&drawing, &tellTrapsKnown] {
        if (drawing) {
            // A run that failed tells the drawing to go on without traps.
            tellTrapsKnown();
            drawing->wait();
        }
    });
    inputs.listsReady = [&](const VqMicroStructure& finished) {
        if (showProgress)
            progress.finish();
        scene.structures = collectStructures(finished);
        if (!options.pictures)
            return;
        drawing.reset(QThread::create([&scene, &drawn, &drawingError] {
            try {
                classifyRelief(scene.structures, *scene.contours, *scene.grid, scene.zPositive);
                drawn = drawMapPictures(scene);
            } catch (...) {
                drawingError = std::current_exception();
            }
        }));
        drawing->start();
    };

    MapRunResults results;
    try {
        results = runMap(analyser, inputs);
    } catch (const GeometryEngineError& e) {
        // The geometry engine gave up on these lines: a bad input, not a
        // failure to write.
        throw InputError(QStringLiteral("the analysis of %1%2 failed in the geometry engine: %3")
                             .arg(options.contourGrid ? options.grid : options.contours,
                                  options.faults.isEmpty() ? QString() : QStringLiteral(" with ") + options.faults,
                                  QString::fromUtf8(e.what())));
    }
    const QVector<Structure>& structures = results.structures;
    if (options.traps) {
        {
            const std::lock_guard<std::mutex> lock(trapsMutex);
            scene.trapShapes = results.traps.shapes;
            for (const Structure& s : structures)
                if (!std::isnan(s.trap.spillX))
                    scene.spillPoints << QPointF(s.trap.spillX, s.trap.spillY);
        }
        tellTrapsKnown();
    }
    analysing.done(countText(structures.size(), "structure", "structures")
                   + (results.dropped ? QStringLiteral(" (%1 above --max-area dropped)").arg(results.dropped)
                                      : QString()));
    const QVector<RunReportEntry> report = runReportEntries(results.report, results.dropped, results.insignificant, options.refinements, analyser);
    if (consoleMode == ConsoleMode::Normal)
        for (const RunReportEntry& entry : report)
            if (entry.count > 0)
                console() << QStringLiteral("  %1 %2").arg(entry.count, 5).arg(entry.what) << Qt::endl;

    Step writing(QStringLiteral("writing results to %1").arg(options.out));
    for (const ResultList& list : resultLists)
        if (!(analyser.*list.list()).writePline(stage.stagedPath(listFile(list))))
            throw OutputError(QStringLiteral("%1: cannot write").arg(stage.finalPath(listFile(list))));
    writeStructureGeoPackage(stage.stagedPath(QStringLiteral("structures.gpkg")), structures, srs, results.traps);
    writeSummaryCsv(stage.stagedPath(QStringLiteral("summary.csv")), structures, results.traps.measured);
    if (drawing) {
        drawing->wait();
        if (drawingError)
            std::rethrow_exception(drawingError);
        writeFile(drawn.svg, stage.stagedPath(QStringLiteral("map.svg")));
        writeFile(drawn.png, stage.stagedPath(QStringLiteral("map.png")));
    }
    stage.commit();
    writing.done(countText(files.size(), "file", "files"));

    for (const Structure& s : structures)
        if (!s.parsed)
            warning() << "warning: structure name \"" << s.name << "\" in " << s.list->name()
                      << " does not read as measures" << Qt::endl;
    if (options.json) {
        const QByteArray json = structuresJson(structures, results.traps.measured, runReportJson(report));
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (options.quiet)
        return 0;
    printTable(structures);
    console() << Qt::endl;
    if (options.pictures)
        console() << "picture: " << QDir::cleanPath(stage.finalPath(QStringLiteral("map.png"))) << " (and map.svg), ";
    console() << QString::number(total.elapsed()) << " ms in all" << Qt::endl;
    return 0;
}

int sampleCommand(const QStringList& arguments)
{
    const SampleOptions options = parseSampleArguments(arguments);
    if (options.help) {
        console() << sampleHelp() << Qt::flush;
        return 0;
    }
    // The writes below pick these by index: 0 and 1 are the surface, 2 and 3 the contours, 4 and 5
    // the faults. Reordering the list would write the wrong format under a name.
    const QStringList files = {QStringLiteral("surface.zgk"),  QStringLiteral("surface.tif"),
                               QStringLiteral("contours.txt"), QStringLiteral("contours.gpkg"),
                               QStringLiteral("faults.txt"),   QStringLiteral("faults.gpkg")};
    OutputStage stage(options.out, files);

    // A single argument fills both places of %1, so 2000 reads "2000 x 2000".
    Step making(options.size > 0 ? QStringLiteral("making a sample map of %1 x %1 nodes").arg(options.size)
                                 : QStringLiteral("making the sample map"));
    const SampleMap map = options.size > 0 ? makeLargeSampleMap(options.size) : makeSampleMap();
    VqPlineList generated;
    // Contoured from base 0, so the levels are whole multiples of the map's interval.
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
    // Reads the staged text files, so it must come after they are written and before commit()
    // moves them away.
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

    // GDAL reports through the tool's messages. Side files (.aux.xml) next
    // to the inputs are read, as GDAL and QGIS read them (a grid's spatial
    // reference may be there); the inputs are opened read-only and nothing
    // the tool asks of them changes what a side file would hold, so none is
    // written.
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
