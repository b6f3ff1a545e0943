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

// The refinements of the results, each on by default in the tool; --plain
// turns them all off before the ones given are applied.
struct RefinementOption
{
    const char* option;
    bool VqRefinements::*flag;
    double VqRefinements::*value;
    const char* unit;
    const char* help;
};

const RefinementOption refinementOptions[] = {
    {"drop-contour-ends", &VqRefinements::dropContourEnds, nullptr, "",
     "no open structure that only a contour's end makes, at the grid's edge or at blank nodes"},
    {"join-nose-bends", &VqRefinements::joinNoseBends, nullptr, "",
     "the bends of one nose on neighbouring contours become one structure"},
    {"nose-join-distance", nullptr, &VqRefinements::noseJoinDistance, "map units",
     "open structures of one class at most this far apart, one down the slope of the other, are joined"},
    {"drop-closure-shoulders", &VqRefinements::dropClosureShoulders, nullptr, "",
     "drop the open structures of the opposite class on a closure's shoulders; name the closure a same-class "
     "nose plunges from (plunge_of)"},
    {"shoulder-distance", nullptr, &VqRefinements::shoulderDistance, "map units",
     "how far from a closure its shoulders and plunge reach"},
    {"keep-nested-opposite", &VqRefinements::keepNestedOpposite, nullptr, "",
     "keep closures nested in one of the opposite class (a sag on a dome's crest) as structures of their own"},
    {"min-closure-height", nullptr, &VqRefinements::minClosureHeight, "contour intervals",
     "drop closures whose crest lies less than this beyond their closing contour; 0 keeps all"},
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

} // namespace

RunOptions parseRunArguments(const QStringList& arguments, VqMicroStructure& analyser)
{
    QHash<QString, OptionKind> known;
    for (const char* name : {"grid", "contours", "faults", "out", "interval", "base", "value-field", "contour-layer",
                             "fault-layer", "srs"})
        known.insert(QLatin1String(name), OptionKind::Value);
    for (const AnalyserParameter& p : analyserParameters)
        known.insert(QLatin1String(p.option), p.type == P::Flag ? OptionKind::Flag : OptionKind::Value);
    known.insert(QStringLiteral("plain"), OptionKind::Flag);
    for (const RefinementOption& r : refinementOptions)
        known.insert(QLatin1String(r.option), r.flag ? OptionKind::Flag : OptionKind::Value);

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
        } else if (name == QLatin1String("plain")) {
            if (parseFlag(name, value))
                run.refinements = VqRefinements();
        } else {
            for (const AnalyserParameter& p : analyserParameters)
                if (name == QLatin1String(p.option))
                    setParameter(p, value, analyser);
        }
    }
    for (const auto& [name, value] : options)
        for (const RefinementOption& r : refinementOptions) {
            if (name != QLatin1String(r.option))
                continue;
            if (r.flag) {
                run.refinements.*r.flag = parseFlag(name, value);
                continue;
            }
            const double v = parseNumber(name, value);
            if (v < 0.0)
                throw InputError(QStringLiteral("option --%1: %2 is out of range; it must be at least 0").arg(name, value));
            run.refinements.*r.value = v;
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
        "\n"
        "  vqmicro run --help       the options of a run\n"
        "  vqmicro sample --help    the options of the sample\n"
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
    text += QStringLiteral(
        "\nRefinements of the results (all on by default; --plain turns them all off, and the\n"
        "analyser's own results come out, before the refinement options given apply):\n");
    text += optionLine(QStringLiteral("--plain[=BOOL]"), QStringLiteral("no refinement: the analyser's results as they stand"));
    const VqRefinements refined = VqRefinements::all();
    for (const RefinementOption& r : refinementOptions) {
        const QString left = QStringLiteral("--") + QLatin1String(r.option)
            + (r.flag ? QStringLiteral("[=BOOL]") : QStringLiteral(" X"));
        QString tail = QStringLiteral("(default ")
            + (r.flag ? QLatin1String(refined.*r.flag ? "true" : "false") : QString::number(refined.*r.value, 'g', 12));
        if (*r.unit)
            tail += QLatin1Char(' ') + QLatin1String(r.unit);
        text += optionLine(left, QString::fromUtf8(r.help), tail + QLatin1Char(')'));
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
