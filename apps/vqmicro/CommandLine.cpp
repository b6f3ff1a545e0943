#include "CommandLine.h"

#include "InputError.h"

#include "analysis/VqMicroStructure.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <cstdint>

namespace {

// One of the analyser's twenty parameters as a long option named after its
// member in kebab case.
struct AnalyserParameter
{
    enum Type { Real, Integer, Flag };
    const char* option;
    Type type;
    double VqMicroStructure::*real;
    int32_t VqMicroStructure::*integer;
    bool VqMicroStructure::*flag;
    const char* unit;
    const char* help;
    double lowest;       // smallest accepted value
    bool lowestIncluded; // whether `lowest` itself is accepted
};
using P = AnalyserParameter;

const AnalyserParameter analyserParameters[20] = {
    {"min-area", P::Real, &VqMicroStructure::minArea, nullptr, nullptr, "map units²",
     "contours enclosing less are dropped; also the least area of a contour closed against a fault", 0.0, true},
    {"min-point-count", P::Integer, nullptr, &VqMicroStructure::minPointCount, nullptr, "nodes",
     "contours with fewer nodes are dropped", 0.0, true},
    {"remove-contours-in-closed-faults", P::Flag, nullptr, nullptr,
     &VqMicroStructure::removeContoursInClosedFaults, "", "drop the contours that lie inside a closed fault", 0.0, true},
    {"fault-close-distance", P::Real, &VqMicroStructure::faultCloseDistance, nullptr, nullptr,
     "map units", "a fault whose ends lie at most this far apart counts as closed", 0.0, true},
    {"find-closed-structures", P::Flag, nullptr, nullptr,
     &VqMicroStructure::findClosedStructures, "", "find structures outlined by closed contours", 0.0, true},
    {"contour-close-distance", P::Real, &VqMicroStructure::contourCloseDistance, nullptr,
     nullptr, "map units", "a contour whose ends lie at most this far apart counts as closed", 0.0, true},
    {"find-fault-structures", P::Flag, nullptr, nullptr,
     &VqMicroStructure::findFaultStructures, "", "find contours closed against a fault", 0.0, true},
    {"fault-search-distance", P::Real, &VqMicroStructure::faultSearchDistance, nullptr,
     nullptr, "map units", "how far beyond its end a contour may be joined to a fault", 0.0, true},
    {"find-open-structures", P::Flag, nullptr, nullptr, &VqMicroStructure::findOpenStructures,
     "", "find structures where open contours bend sharply (noses)", 0.0, true},
    {"offset-distance", P::Real, &VqMicroStructure::offsetDistance, nullptr, nullptr, "map units",
     "distance of the offset curves drawn on both sides of an open contour", 0.0, false},
    {"bend-angle", P::Real, &VqMicroStructure::bendAngle, nullptr, nullptr, "degrees",
     "offset-curve nodes with a smaller angle are bends", 0.0, false},
    {"offset-tolerance", P::Real, &VqMicroStructure::offsetTolerance, nullptr, nullptr,
     "map units", "tolerance with which the offset curves are thinned", 0.0, true},
    {"ellipse-size", P::Real, &VqMicroStructure::ellipseSize, nullptr, nullptr, "map units",
     "radius of the circle placed on each bend; the contour inside it is the structure", 0.0, false},
    {"smooth-outlines", P::Flag, nullptr, nullptr, &VqMicroStructure::smoothOutlines, "",
     "spline-smooth the outlines of open structures", 0.0, true},
    {"buffer-distance", P::Real, &VqMicroStructure::bufferDistance, nullptr, nullptr, "map units",
     "buffer around each open-structure outline; 0 switches it off", 0.0, true},
    {"overlap-ratio", P::Real, &VqMicroStructure::overlapRatio, nullptr, nullptr, "",
     "of a positive and a negative open structure overlapping by this share of the smaller, the smaller is dropped",
     0.0, true},
    {"spare-flag", P::Flag, nullptr, nullptr, &VqMicroStructure::spareFlag, "",
     "handed to the open-contour search; changes nothing", 0.0, true},
    {"max-elongation", P::Real, &VqMicroStructure::maxElongation, nullptr, nullptr, "",
     "largest bounding over inscribed diameter of a structure", 0.0, true},
    {"min-relief", P::Real, &VqMicroStructure::minRelief, nullptr, nullptr, "grid units",
     "least relief (highest minus lowest grid value inside) of a structure", 0.0, true},
    {"max-relief", P::Real, &VqMicroStructure::maxRelief, nullptr, nullptr, "grid units",
     "largest relief of a structure", 0.0, true},
};

enum class OptionKind { Value, Flag };

// Splits "--name=value", "--name value" and "--flag" into name/value pairs,
// refusing unknown options, repeated options and stray arguments.
QList<QPair<QString, QString>> splitArguments(const QStringList& arguments, const QHash<QString, OptionKind>& known,
                                              bool& help)
{
    QList<QPair<QString, QString>> options;
    QSet<QString> seen;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            help = true;
            continue;
        }
        if (!arg.startsWith(QLatin1String("--")) || arg.size() == 2)
            throw InputError(QStringLiteral("unexpected argument \"%1\"").arg(arg));
        const int eq = arg.indexOf(QLatin1Char('='));
        const QString name = arg.mid(2, eq < 0 ? -1 : eq - 2);
        const auto kind = known.constFind(name);
        if (kind == known.constEnd())
            throw InputError(QStringLiteral("unknown option --%1 (see --help)").arg(name));
        if (seen.contains(name))
            throw InputError(QStringLiteral("option --%1 given twice").arg(name));
        seen.insert(name);
        QString value;
        if (eq >= 0) {
            value = arg.mid(eq + 1);
        } else if (*kind == OptionKind::Flag) {
            value = QStringLiteral("true");
        } else {
            if (i + 1 >= arguments.size())
                throw InputError(QStringLiteral("option --%1 needs a value").arg(name));
            value = arguments[++i];
        }
        options.append({name, value});
    }
    return options;
}

double parseNumber(const QString& option, const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        throw InputError(QStringLiteral("option --%1: \"%2\" is not a number").arg(option, text));
    return v;
}

bool parseFlag(const QString& option, const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes") || t == QLatin1String("on"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("no") || t == QLatin1String("off"))
        return false;
    throw InputError(QStringLiteral("option --%1: \"%2\" is not true or false").arg(option, text));
}

void setParameter(const AnalyserParameter& p, const QString& text, VqMicroStructure& analyser)
{
    const QString option = QLatin1String(p.option);
    if (p.type == P::Flag) {
        analyser.*p.flag = parseFlag(option, text);
        return;
    }
    const double v = parseNumber(option, text);
    if (v < p.lowest || (v == p.lowest && !p.lowestIncluded))
        throw InputError(QStringLiteral("option --%1: %2 is out of range; it must be %3 %4")
                             .arg(option, text, QLatin1String(p.lowestIncluded ? "at least" : "greater than"))
                             .arg(p.lowest));
    if (p.type == P::Integer) {
        if (v != std::floor(v) || v > 2147483647.0)
            throw InputError(QStringLiteral("option --%1: \"%2\" is not a whole number").arg(option, text));
        analyser.*p.integer = int32_t(v);
    } else {
        analyser.*p.real = v;
    }
}

QString valueText(const AnalyserParameter& p, const VqMicroStructure& a)
{
    switch (p.type) {
    case P::Flag:
        return QLatin1String(a.*p.flag ? "true" : "false");
    case P::Integer:
        return QString::number(a.*p.integer);
    case P::Real:
        break;
    }
    return QString::number(a.*p.real, 'g', 12);
}

// "  --option VALUE   help text (default ...)", wrapped into a column from
// 44 on; the default's text stays on one line.
QString optionLine(const QString& left, const QString& help, const QString& tail = QString())
{
    constexpr int column = 44;
    constexpr int width = 104;
    QStringList words = help.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!tail.isEmpty())
        words << tail;
    QString text;
    QString line = QStringLiteral("  ") + left;
    line = line.size() < column ? line.leftJustified(column) : line + QLatin1Char(' ');
    bool lineHasWord = false;
    for (const QString& word : words) {
        if (lineHasWord && line.size() + word.size() > width) {
            text += line.left(line.size() - 1) + QLatin1Char('\n');
            line = QString(column, QLatin1Char(' '));
        }
        line += word + QLatin1Char(' ');
        lineHasWord = true;
    }
    return text + line.left(line.size() - 1) + QLatin1Char('\n');
}

QHash<QString, OptionKind> runOptionKinds()
{
    QHash<QString, OptionKind> known;
    for (const char* name : {"grid", "contours", "faults", "out", "interval", "base", "value-field", "contour-layer",
                             "fault-layer", "srs"})
        known.insert(QLatin1String(name), OptionKind::Value);
    for (const AnalyserParameter& p : analyserParameters)
        known.insert(QLatin1String(p.option), p.type == P::Flag ? OptionKind::Flag : OptionKind::Value);
    return known;
}

} // namespace

bool isRunOption(const QString& name)
{
    return runOptionKinds().contains(name);
}

RunOptions parseRunArguments(const QStringList& arguments, VqMicroStructure& analyser)
{
    const QHash<QString, OptionKind> known = runOptionKinds();
    RunOptions run;
    const auto options = splitArguments(arguments, known, run.help);
    if (run.help)
        return run;
    bool hasBase = false;
    for (const auto& [name, value] : options) {
        if (value.isEmpty() && known.value(name) == OptionKind::Value)
            throw InputError(QStringLiteral("option --%1 needs a value").arg(name));
        if (name == QLatin1String("grid"))
            run.grid = value;
        else if (name == QLatin1String("contours"))
            run.contours = value;
        else if (name == QLatin1String("faults"))
            run.faults = value;
        else if (name == QLatin1String("out"))
            run.out = value;
        else if (name == QLatin1String("value-field"))
            run.valueField = value;
        else if (name == QLatin1String("contour-layer"))
            run.contourLayer = value;
        else if (name == QLatin1String("fault-layer"))
            run.faultLayer = value;
        else if (name == QLatin1String("srs"))
            run.srs = value;
        else if (name == QLatin1String("interval")) {
            run.contourGrid = true;
            run.interval = parseNumber(name, value);
            if (run.interval <= 0.0)
                throw InputError(QStringLiteral("option --interval: %1 is out of range; it must be greater than 0").arg(value));
        } else if (name == QLatin1String("base")) {
            hasBase = true;
            run.base = parseNumber(name, value);
        } else {
            for (const AnalyserParameter& p : analyserParameters)
                if (name == QLatin1String(p.option))
                    setParameter(p, value, analyser);
        }
    }
    if (run.grid.isEmpty())
        throw InputError(QStringLiteral("option --grid is required (see vqmicro run --help)"));
    if (run.out.isEmpty())
        throw InputError(QStringLiteral("option --out is required (see vqmicro run --help)"));
    if (run.contours.isEmpty() && !run.contourGrid)
        throw InputError(QStringLiteral("give the contours with --contours, or --interval to contour the grid"));
    if (!run.contours.isEmpty() && run.contourGrid)
        throw InputError(QStringLiteral("options --contours and --interval exclude each other"));
    if (hasBase && !run.contourGrid)
        throw InputError(QStringLiteral("option --base needs --interval"));
    if (run.contourGrid && (!run.valueField.isEmpty() || !run.contourLayer.isEmpty()))
        throw InputError(QStringLiteral("options --value-field and --contour-layer need --contours"));
    if (run.faults.isEmpty() && !run.faultLayer.isEmpty())
        throw InputError(QStringLiteral("option --fault-layer needs --faults"));
    if (analyser.minRelief > analyser.maxRelief)
        throw InputError(QStringLiteral("option --min-relief: %1 is above --max-relief %2")
                             .arg(analyser.minRelief).arg(analyser.maxRelief));
    return run;
}

SampleOptions parseSampleArguments(const QStringList& arguments)
{
    SampleOptions sample;
    const auto options = splitArguments(arguments, {{QStringLiteral("out"), OptionKind::Value}}, sample.help);
    for (const auto& option : options)
        sample.out = option.second;
    if (!sample.help && sample.out.isEmpty())
        throw InputError(QStringLiteral("option --out is required (see vqmicro sample --help)"));
    return sample;
}

BatchOptions parseBatchArguments(const QStringList& arguments)
{
    const QHash<QString, OptionKind> known = {{QStringLiteral("out"), OptionKind::Value},
                                              {QStringLiteral("jobs"), OptionKind::Value},
                                              {QStringLiteral("force"), OptionKind::Flag},
                                              {QStringLiteral("plan"), OptionKind::Flag},
                                              {QStringLiteral("job"), OptionKind::Value},
                                              {QStringLiteral("collect"), OptionKind::Value}};
    // The manifest is the one argument that is neither an option nor an
    // option's value.
    BatchOptions batch;
    QStringList rest;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        const bool isValue = i > 0 && arguments[i - 1].startsWith(QLatin1String("--"))
                             && known.value(arguments[i - 1].mid(2), OptionKind::Flag) == OptionKind::Value;
        if (batch.manifest.isEmpty() && !isValue && !arg.startsWith(QLatin1Char('-')))
            batch.manifest = arg;
        else
            rest << arg;
    }
    for (const auto& [name, value] : splitArguments(rest, known, batch.help)) {
        if (name == QLatin1String("out")) {
            batch.out = value;
        } else if (name == QLatin1String("jobs")) {
            const double n = parseNumber(name, value);
            if (n < 1 || n != std::floor(n) || n > 4096)
                throw InputError(QStringLiteral("option --jobs: \"%1\" is not a whole number from 1 to 4096").arg(value));
            batch.jobs = int(n);
        } else if (name == QLatin1String("force")) {
            batch.force = parseFlag(name, value);
        } else if (name == QLatin1String("plan")) {
            batch.plan = parseFlag(name, value);
        } else if (name == QLatin1String("job")) {
            batch.job = value;
        } else if (name == QLatin1String("collect")) {
            batch.collect = value;
        }
    }
    if (batch.help)
        return batch;
    if (batch.manifest.isEmpty())
        throw InputError(QStringLiteral("give the manifest: vqmicro batch MANIFEST --out DIR (see vqmicro batch --help)"));
    if (batch.out.isEmpty())
        throw InputError(QStringLiteral("option --out is required (see vqmicro batch --help)"));
    if (int(batch.plan) + int(!batch.job.isEmpty()) + int(!batch.collect.isEmpty()) > 1)
        throw InputError(QStringLiteral("options --plan, --job and --collect exclude each other"));
    return batch;
}

QString mainHelp()
{
    return QStringLiteral(
        "Usage: vqmicro <command> [options]\n"
        "\n"
        "Finds micro-structures on a structure map: small closed highs and lows, closures\n"
        "against faults and structural noses, each classed positive or negative.\n"
        "\n"
        "Commands:\n"
        "  run      analyse a grid with its contours and faults and write the results\n"
        "  sample   write the bundled synthetic sample map\n"
        "  batch    analyse every map of a manifest, several at once\n"
        "\n"
        "  vqmicro run --help       the options of a run\n"
        "  vqmicro sample --help    the options of the sample\n"
        "  vqmicro batch --help     the options of a batch\n"
        "  vqmicro --version        the version\n");
}

QString runHelp()
{
    QString text = QStringLiteral(
        "Usage: vqmicro run --grid FILE (--contours FILE | --interval Z) [--faults FILE]\n"
        "                   --out DIR [parameters]\n"
        "\n"
        "Reads the grid, the contours and the faults, finds the micro-structures and\n"
        "writes into DIR: closedPositive.txt, closedNegative.txt, faultPositive.txt,\n"
        "faultNegative.txt, openPositive.txt, openNegative.txt (polyline text files),\n"
        "structures.gpkg, summary.csv, map.svg and map.png.\n"
        "\n"
        "Inputs:\n");
    text += optionLine(QStringLiteral("--grid FILE"),
                       QStringLiteral("Zgk binary grid, or a single-band raster GDAL reads; nodata is blank"));
    text += optionLine(QStringLiteral("--contours FILE"),
                       QStringLiteral("polyline text file (values in the names) or a line layer OGR reads"));
    text += optionLine(QStringLiteral("--value-field NAME"),
                       QStringLiteral("field of the contour values (default: the first numeric field; without one, the z of 3D lines)"));
    text += optionLine(QStringLiteral("--contour-layer NAME"), QStringLiteral("layer of the contours (default: the first)"));
    text += optionLine(QStringLiteral("--interval Z"),
                       QStringLiteral("contour the grid at this interval [grid units] instead of --contours"));
    text += optionLine(QStringLiteral("--base Z"), QStringLiteral("a level the contours pass through [grid units] (default 0)"));
    text += optionLine(QStringLiteral("--faults FILE"),
                       QStringLiteral("fault lines: polyline text file or a line layer OGR reads (optional)"));
    text += optionLine(QStringLiteral("--fault-layer NAME"), QStringLiteral("layer of the faults (default: the first)"));
    text += optionLine(QStringLiteral("--srs TEXT"),
                       QStringLiteral("spatial reference (EPSG:code, WKT...) of the results when the grid has none"));
    text += optionLine(QStringLiteral("--out DIR"), QStringLiteral("directory of the results; created when missing"));
    text += QStringLiteral("\nParameters of the analysis (the analyser's own defaults; flags take =true or =false):\n");
    const VqMicroStructure defaults;
    for (const AnalyserParameter& p : analyserParameters) {
        QString left = QStringLiteral("--") + QLatin1String(p.option);
        if (p.type == P::Flag)
            left += QStringLiteral("[=BOOL]");
        else
            left += p.type == P::Integer ? QStringLiteral(" N") : QStringLiteral(" X");
        QString tail = QStringLiteral("(default ") + valueText(p, defaults);
        if (*p.unit)
            tail += QLatin1Char(' ') + QString::fromUtf8(p.unit);
        text += optionLine(left, QString::fromUtf8(p.help), tail + QLatin1Char(')'));
    }
    text += QStringLiteral("\nExit status: 0 done, 2 bad input or option (nothing written), 1 writing failed.\n");
    return text;
}

QString sampleHelp()
{
    return QStringLiteral(
        "Usage: vqmicro sample --out DIR\n"
        "\n"
        "Writes the bundled synthetic depth map into DIR: surface.zgk and surface.tif\n"
        "(the grid), contours.txt and contours.gpkg (5 m contours), faults.txt and\n"
        "faults.gpkg. The map is the same on every call.\n");
}

QString batchHelp()
{
    return QStringLiteral(
        "Usage: vqmicro batch MANIFEST --out DIR [--jobs N] [--force]\n"
        "\n"
        "Runs one vqmicro run per row of MANIFEST (CSV or JSON: the columns name, grid,\n"
        "contours, interval, faults and any option of vqmicro run without the dashes;\n"
        "an empty cell takes the default; relative paths are relative to the manifest),\n"
        "N at once, each into DIR/<name>/ with the files vqmicro run writes and a\n"
        "job.sha256 of its inputs and parameters. A job whose folder is complete and\n"
        "unchanged is skipped. Then writes DIR/structures.gpkg (every job's structures\n"
        "with a field job) and DIR/batch.csv (each job's status, counts, time, error).\n"
        "\n"
        "Options:\n"
        "  --out DIR        directory of the job folders and the merged results\n"
        "  --jobs N         jobs at once (default: the number of cores, at most one per job)\n"
        "  --force          rerun every job, complete or not\n"
        "\n"
        "For schedulers (python3 -m vqmicro.batch runs the jobs on a Dask cluster):\n"
        "  --plan           print the jobs as JSON and run nothing\n"
        "  --job NAME       run only this job and print its record as JSON\n"
        "  --collect FILE   run nothing; write structures.gpkg and batch.csv after the\n"
        "                   job records in FILE (a JSON list, as --job prints them)\n"
        "\n"
        "Exit status: 0 every job done or unchanged, 1 a job failed or the results could\n"
        "not be written, 2 bad manifest or option (nothing run).\n");
}
