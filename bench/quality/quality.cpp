// The planted-structure benchmark: generates seeded maps with known
// structures, runs the analyser on each with its plain results and with
// every refinement, and prints recall, precision, split and wrong-class
// rates per kind and noise level, and where the open outlines lie.
//
//   vq_quality [--seeds N] [--noise 0,0.5,1.5] [--only ends,rounded,joins,faults,shoulders,nested,height] [--misses]
//              [--closures-only]
//              [--nose-join-distance X] [--rounded-nose-tolerance X] [--shoulder-distance X] [--min-closure-height X]
//   vq_quality --write DIR THEME NOISE SEED   writes one map (surface.zgk,
//                                             contours.txt, faults.txt, planted.csv) to look at

#include "PlantedMap.h"
#include "QualityScore.h"
#include "ToolRun.h"

#include "mapio/options/RefinementOptions.h"

#include "analysis/VqMicroStructure.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <gdal_priv.h>

#include <exception>
#include <map>
#include <tuple>

namespace {

// The refinement value the tool's option `arg` (--nose-join-distance ...)
// sets, or null.
const RefinementOption* refinementValueOption(const QString& arg)
{
    for (const RefinementOption& r : refinementOptions)
        if (r.value && arg == QLatin1String("--") + QLatin1String(r.option))
            return &r;
    return nullptr;
}

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

struct Configuration
{
    const char* name;
    VqRefinements refinements;
};

// Without the open stage: the closures alone, quickly (--closures-only).
bool closuresOnly = false;

Tally runOnce(const PlantedMap& map, const VqPlineList& contours, const VqRefinements& refinements)
{
    VqMicroStructure analyser;
    analyser.findOpenStructures = !closuresOnly;
    runAsTheTool(analyser, map, contours, refinements);
    return scoreRun(map, analyser);
}

using Key = std::tuple<int, double>; // theme, noise

void printTables(const char* title, const std::map<Key, Tally>& tallies)
{
    QTextStream& o = out();
    o << "\n== " << title << " ==\n\n";
    o << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
             .arg("theme", -9).arg("noise", 5).arg("kind", -16).arg("planted", 7).arg("recall", 8)
             .arg("split", 8).arg("wrong class", 11);
    for (const auto& [key, t] : tallies)
        for (int k = 0; k < plantedKindCount; ++k) {
            const KindTally& kt = t.kinds[k];
            if (kt.planted == 0)
                continue;
            o << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                     .arg(themeName(MapTheme(std::get<0>(key))), -9).arg(std::get<1>(key), 5, 'f', 1)
                     .arg(kindName(PlantedKind(k)), -16).arg(kt.planted, 7).arg(percent(kt.found, kt.planted), 8)
                     .arg(isNose(PlantedKind(k)) ? percent(kt.split, kt.found) : QStringLiteral("-"), 8)
                     .arg(percent(kt.wrongClass, kt.atResults), 11);
        }
    o << "\n"
      << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10\n")
             .arg("theme", -9).arg("noise", 5).arg("closed", 7).arg("precision", 9).arg("fault", 6)
             .arg("precision", 9).arg("open", 5).arg("precision", 9).arg("at edge", 8).arg("end-made", 8);
    for (const auto& [key, t] : tallies)
        o << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10\n")
                 .arg(themeName(MapTheme(std::get<0>(key))), -9).arg(std::get<1>(key), 5, 'f', 1)
                 .arg(t.closed.results, 7).arg(percent(t.closed.matched, t.closed.results), 9)
                 .arg(t.fault.results, 6).arg(percent(t.fault.matched, t.fault.results), 9)
                 .arg(t.open.results, 5).arg(percent(t.open.matched, t.open.results), 9)
                 .arg(percent(t.outlines.atEdge, t.outlines.outlines), 8).arg(t.outlines.endMade, 8);
    o << "\n"
      << QStringLiteral("%1 %2 %3 %4 %5\n")
             .arg("theme", -9).arg("noise", 5).arg("open", 5).arg("beside closures", 15)
             .arg("opposite beside (share of open)", 31);
    for (const auto& [key, t] : tallies) {
        if (MapTheme(std::get<0>(key)) == MapTheme::Noses)
            continue;
        o << QStringLiteral("%1 %2 %3 %4 %5\n")
                 .arg(themeName(MapTheme(std::get<0>(key))), -9).arg(std::get<1>(key), 5, 'f', 1)
                 .arg(t.outlines.outlines, 5).arg(t.outlines.besideClosure, 15)
                 .arg(QStringLiteral("%1 (%2)").arg(t.outlines.oppositeBeside)
                          .arg(percent(t.outlines.oppositeBeside, t.outlines.outlines)), 31);
    }
    o.flush();
}

MapTheme themeNamed(const QString& name)
{
    for (MapTheme theme : {MapTheme::Faults, MapTheme::Noses})
        if (name == QLatin1String(themeName(theme)))
            return theme;
    return MapTheme::Closures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    GDALAllRegister();
    int seeds = 4;
    bool misses = false;
    VqRefinements refined = VqRefinements::all();
    QList<double> noises = {0.0, 0.5, 1.5};
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 5 && args[0] == QLatin1String("--write"))
        return writePlantedMap(makePlantedMap({themeNamed(args[2]), args[3].toDouble(), args[4].toUInt()}), args[1]) ? 0 : 1;
    for (int i = 0; i < args.size(); i += 2) {
        if (args[i] == QLatin1String("--misses")) {
            misses = true;
            --i;
        } else if (args[i] == QLatin1String("--closures-only")) {
            closuresOnly = true;
            --i;
        } else if (i + 1 >= args.size()) {
            break;
        } else if (args[i] == QLatin1String("--seeds")) {
            seeds = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--only")) {
            // A subset of the refinements, for weighing each on its own.
            const QStringList names = args[i + 1].split(QLatin1Char(','));
            const VqRefinements all = VqRefinements::all();
            refined.dropContourEnds = names.contains(QLatin1String("ends"));
            refined.findRoundedNoses = names.contains(QLatin1String("rounded"));
            refined.joinNoseBends = names.contains(QLatin1String("joins"));
            refined.closeAgainstNearbyFaults = names.contains(QLatin1String("faults"));
            refined.dropClosureShoulders = names.contains(QLatin1String("shoulders"));
            refined.keepNestedOpposite = names.contains(QLatin1String("nested"));
            refined.minClosureHeight = names.contains(QLatin1String("height")) ? all.minClosureHeight : 0.0;
        } else if (const RefinementOption* value = refinementValueOption(args[i])) {
            refined.*value->value = args[i + 1].toDouble();
        } else if (args[i] == QLatin1String("--noise")) {
            noises.clear();
            for (const QString& n : args[i + 1].split(QLatin1Char(',')))
                noises << n.toDouble();
        } else {
            QTextStream(stderr) << "usage: vq_quality [--seeds N] [--noise 0,0.5,1.5] [--only ends,rounded,joins,faults,shoulders,nested,height] [--misses] [--closures-only]\n"
                                   "       [--nose-join-distance X] [--rounded-nose-tolerance X] [--shoulder-distance X] [--min-closure-height X]\n";
            return 2;
        }
    }

    const Configuration configurations[] = {{"plain: run() as the analyser's stages define it", VqRefinements()},
                                            {"refined: every refinement at its default (or those of --only)", refined}};
    std::map<Key, Tally> tallies[2];
    int failed[2] = {0, 0};
    for (int theme = 0; theme < 3; ++theme)
        for (double noise : noises)
            for (int seed = 1; seed <= seeds; ++seed) {
                const PlantedMap map = makePlantedMap({MapTheme(theme), noise, std::uint32_t(seed)});
                const VqPlineList contours = plantedContours(map);
                for (int c = 0; c < 2; ++c) {
                    // A run the geometry engine gives up on scores nothing; it
                    // is named, so that the map can be written and looked at.
                    try {
                        Tally t = runOnce(map, contours, configurations[c].refinements);
                        const QString where = QStringLiteral("seed %1: ").arg(seed);
                        for (QStringList* l : {&t.missedNoses, &t.splitNoses, &t.endMadeOutlines})
                            for (QString& line : *l)
                                line.prepend(where);
                        tallies[c][{theme, noise}] += t;
                    } catch (const std::exception& e) {
                        ++failed[c];
                        out() << "run failed (" << (c ? "refined" : "plain") << ", --write DIR "
                              << themeName(MapTheme(theme)) << ' ' << noise << ' ' << seed << "): " << e.what()
                              << "\n";
                    }
                }
            }
    out() << seeds << " seeds per theme and noise level; 16 planted cells per map (faults: 8 structures)\n";
    for (int c = 0; c < 2; ++c) {
        printTables(configurations[c].name, tallies[c]);
        if (failed[c] > 0)
            out() << "\n" << failed[c] << " run(s) failed and are not scored (see above)\n";
        if (!misses)
            continue;
        for (const auto& [key, t] : tallies[c]) {
            const QString at = QStringLiteral("%1 %2, ").arg(themeName(MapTheme(std::get<0>(key)))).arg(std::get<1>(key));
            for (const QString& m : t.missedNoses)
                out() << "missed: " << at << m << "\n";
            for (const QString& m : t.splitNoses)
                out() << "split: " << at << m << "\n";
            for (const QString& m : t.endMadeOutlines)
                out() << "end-made: " << at << m << "\n";
        }
    }
    return 0;
}
