// The planted-structure benchmark: generates seeded maps with known
// structures, runs the analyser on each with its plain results and as the
// tool runs it by default, and prints recall and precision per kind and
// noise level, the split noses, the false results by where they lie, and
// the details per theme.
//
//   vq_quality [--seeds N] [--noise 0,0.5,1.5,3] [--noise-length METRES] [--threads N]
//              [--only ends,rounded,joins,faults,shoulders,nested,height,significance] [--misses] [--closures-only]
//              [--nose-join-distance X] [--rounded-nose-tolerance X] [--shoulder-distance X] [--min-closure-height X]
//              [--min-column-height X] [--min-nose-amplitude X] [--min-nose-contours X] [--noise-factor X]
//              [--sweep COLUMNS:AMPLITUDES:CONTOURS:NOISE_FACTORS]   each a list (0.25,0.5): every combination, one run per map
//              [--top N]   with --sweep: score only the first N of each list by significance_rank
//   vq_quality --write DIR THEME NOISE SEED [--noise-length METRES]   writes one map (surface.zgk,
//                                             contours.txt, faults.txt, planted.csv) to look at

#include "PlantedMap.h"
#include "QualityScore.h"
#include "ToolRun.h"

#include "mapio/PoolLoop.h"
#include "mapio/options/RefinementOptions.h"

#include "analysis/VqMicroStructure.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTextStream>
#include <QThreadPool>

#include <gdal_priv.h>

#include <exception>
#include <map>
#include <tuple>
#include <vector>

namespace {

// The refinement value the tool's option `arg` (--nose-join-distance ...)
// sets, or null.
const RefinementOption* refinementValueOption(const QString& arg)
{
    // Entries without a value member are passed over, so an option that exists only as a switch is
    // not matched here.
    for (const RefinementOption& r : refinementOptions)
        if (r.value && arg == QLatin1String("--") + QLatin1String(r.option))
            return &r;
    // Null lets the chain of options in main() go on to the next candidate.
    return nullptr;
}

// One stream for every printer, made on first use. Sharing its buffer keeps the failure lines and
// the tables in the order they were written. It has no lock, so pool threads leave their text in
// their MapJob instead.
QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

// One column of the comparison: the name heads its tables and the refinements go into its runs.
struct Configuration
{
    const char* name;
    MapRefinements refinements;
};

// Without the open stage: the closures alone, quickly (--closures-only).
bool closuresOnly = false;
// A sweep scores only the first this many of each list by significance_rank
// (--top); 0 scores them all.
int top = 0;

// Each call makes a fresh analyser, so nothing carries over from one configuration to the next.
// The map and contours are only read, which lets the two configurations of a map share them.
// Exceptions from the run pass through to the caller, which decides how to report them.
Tally runOnce(const PlantedMap& map, const VqPlineList& contours, const MapRefinements& refinements)
{
    VqMicroStructure analyser;
    analyser.findOpenStructures = !closuresOnly;
    runAsTheTool(analyser, map, contours, refinements);
    return scoreRun(map, analyser);
}

// The significance thresholds of one point of a --sweep.
struct Thresholds
{
    double column, amplitude, contours, noiseFactor;
};

// One run without the significance filters, then each point of the sweep
// applied to a copy of its results: the tallies in the sweep's order.
QVector<Tally> runSweep(const PlantedMap& map, const VqPlineList& contours, MapRefinements refinements,
                        const QVector<Thresholds>& sweep)
{
    // All four significance filters are off for the shared run. The points below can only take
    // structures away from its results, so one dropped here would be lost even to a point with
    // lower thresholds.
    refinements.minColumnHeight = refinements.minNoseAmplitude = refinements.minNoseContours = 0.0;
    refinements.noiseFactor = 0.0;
    VqMicroStructure analyser;
    analyser.findOpenStructures = !closuresOnly;
    MapRunInputs inputs = toolRunInputs(map, contours, refinements);
    // toolRunInputs() switches the traps on only for active significance filters, and those were
    // just set to zero. The filtering of each point still takes the traps, so they are asked for
    // explicitly.
    inputs.traps.on = true;
    const MapRunResults results = runMap(analyser, inputs);
    QVector<Tally> tallies;
    for (const Thresholds& t : sweep) {
        // Filtering removes outlines, so every point works on its own copy and the analyser stays
        // whole for the next one.
        VqMicroStructure copy(analyser);
        QVector<Structure> structures = results.structures;
        const QVector<Structure> copied = collectStructures(copy);
        // The structures still point at the analyser's outlines. They are moved to the copy's by
        // index, which relies on collectStructures() listing the copy in the same order as the
        // run's results. Without this step the filters and the ranking would act on outlines that
        // the copy does not own.
        for (int i = 0; i < structures.size(); ++i)
            structures[i].outline = copied[i].outline;
        TrapResults traps = results.traps;
        MapRefinements filters;
        filters.minColumnHeight = t.column;
        filters.minNoseAmplitude = t.amplitude;
        filters.minNoseContours = t.contours;
        filters.noiseFactor = t.noiseFactor;
        dropInsignificant(copy, structures, traps,
                          significanceThresholds(filters, results.report.contourInterval, map.grid));
        if (top > 0) {
            // Ranking comes after the filters, so the ranks count survivors only. With --top 10
            // the structure ranked 10 stays and the one ranked 11 goes.
            rankStructures(structures, results.report.contourInterval);
            for (const Structure& s : structures)
                if (s.rank > top) {
                    // The outline is taken out of its list before it is deleted, so that scoring
                    // does not meet a dangling pointer. The const_cast is possible because the
                    // structures were pointed at the copy's own outlines above.
                    VqPline* outline = const_cast<VqPline*>(s.outline); // the copy's
                    (copy.*s.list->list()).removePline(outline);
                    delete outline;
                }
        }
        tallies << scoreRun(map, copy);
    }
    return tallies;
}

// The sweep's table: per point, theme and noise level, the recall of each
// kind, the precision of each list, and the split of the noses.
void printSweep(const QVector<Thresholds>& sweep, const QVector<std::map<std::tuple<int, double>, Tally>>& tallies)
{
    // Expects tallies to run parallel to sweep: tallies[i] holds the sums for sweep[i].
    QTextStream& o = out();
    o << "\n== sweep of the significance filters (refined otherwise) ==\n\n";
    o << "column amplitude contours noise× theme     noise  recall by kind (closed / fault / open precision) split\n";
    for (int i = 0; i < sweep.size(); ++i)
        for (const auto& [key, t] : tallies[i]) {
            QString recalls;
            int found = 0, planted = 0, split = 0;
            for (int k = 0; k < plantedKindCount; ++k) {
                const KindTally& kt = t.kinds[k];
                // Kinds that a theme does not plant are left out of the row, as they have no
                // recall.
                if (kt.planted == 0)
                    continue;
                recalls += QStringLiteral("%1 %2  ").arg(kindName(PlantedKind(k))).arg(percent(kt.found, kt.planted));
                // The split share takes all nose kinds together, as split noses over found ones.
                // If no nose was planted, the column shows a dash.
                if (isNose(PlantedKind(k))) {
                    found += kt.found;
                    planted += kt.planted;
                    split += kt.split;
                }
            }
            o << QStringLiteral("%1 %2 %3 %4 %5 %6  %7(%8 / %9 / %10) %11\n")
                     .arg(sweep[i].column, 6).arg(sweep[i].amplitude, 9).arg(sweep[i].contours, 8)
                     .arg(sweep[i].noiseFactor, 6)
                     .arg(themeName(MapTheme(std::get<0>(key))), -9).arg(std::get<1>(key), 5, 'f', 1).arg(recalls)
                     .arg(percent(t.closed().matched, t.closed().results))
                     .arg(percent(t.fault().matched, t.fault().results))
                     .arg(percent(t.open().matched, t.open().results)).arg(planted ? percent(split, found) : "-");
        }
    o.flush();
}

using Key = std::tuple<int, double>; // theme, noise

// The tallies of every theme at each noise level.
std::map<double, Tally> byNoise(const std::map<Key, Tally>& tallies)
{
    std::map<double, Tally> sums;
    // The first tally at a noise level starts from an empty one that the map creates. The map also
    // sorts by noise, so every loop over these sums prints its columns in the same ascending
    // order.
    for (const auto& [key, t] : tallies)
        sums[std::get<1>(key)] += t;
    return sums;
}

// Three significant digits without trailing zeros: 0.5 gives "0.5 m" and 3.0 gives "3 m".
QString noiseText(double noise)
{
    return QString::number(noise, 'g', 3) + QStringLiteral(" m");
}

// The table our users measure with: per kind and noise level, recall and
// precision over every theme's maps; the split noses; the false results by
// where they lie.
void printSummary(const char* title, const std::map<Key, Tally>& tallies)
{
    const std::map<double, Tally> sums = byNoise(tallies);
    QTextStream& o = out();
    o << "\n== " << title << " ==\n\n" << QStringLiteral("%1").arg("recall / precision %", -24);
    for (const auto& [noise, t] : sums)
        o << QStringLiteral("%1").arg(QStringLiteral("noise ") + noiseText(noise), 16);
    o << "\n";
    const struct { PlantedKind kind; const char* row; } rows[] = {
        {PlantedKind::Dome, "domes"},
        {PlantedKind::Basin, "basins"},
        {PlantedKind::SagOnDome, "sags on domes"},
        {PlantedKind::HighInBasin, "highs in basins"},
        {PlantedKind::FaultHigh, "fault highs"},
        {PlantedKind::FaultLow, "fault lows"},
        {PlantedKind::AnticlinalNose, "anticlinal noses"},
        {PlantedKind::SynclinalNose, "synclinal noses"},
    };
    // A share of nothing prints as a dash, not as 0, so "none planted" can be told from "none
    // found". For example, 3 of 8 gives 37.5.
    const auto share = [](int part, int whole) {
        return whole > 0 ? QString::number(100.0 * part / whole, 'f', 1) : QStringLiteral("-");
    };
    for (const auto& r : rows) {
        o << QStringLiteral("%1").arg(r.row, -24);
        // The nested kinds are claimed by the domes' and basins' lists, whose
        // precision their rows show.
        const bool nested = r.kind == PlantedKind::SagOnDome || r.kind == PlantedKind::HighInBasin;
        for (const auto& [noise, t] : sums) {
            // Recall belongs to the kind, but precision belongs to the list that claims it,
            // because a false result has no planted kind to be counted under.
            const KindTally& k = t.kinds[int(r.kind)];
            const ListTally& l = t.lists[claimingList(r.kind)];
            o << QStringLiteral("%1").arg(share(k.found, k.planted) + QStringLiteral(" / ")
                                              + (nested ? QStringLiteral("-") : share(l.matched, l.results)),
                                          16);
        }
        o << "\n";
    }
    o << QStringLiteral("%1").arg("split noses % of found", -24);
    // The counts stand beside the share, so that a high percentage of a few noses is not misread:
    // 2 split of 40 found prints "5.0 (2/40)".
    for (const auto& [noise, t] : sums) {
        const KindTally noses = t.noses();
        o << QStringLiteral("%1").arg(QStringLiteral("%1 (%2/%3)").arg(share(noses.split, noses.found))
                                          .arg(noses.split).arg(noses.found),
                                      16);
    }
    o << "\n\n"
      << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
             .arg("false results", -24).arg("noise", 7).arg("on a structure", 15).arg("at edge or fault", 17)
             .arg("beside a closure", 17).arg("elsewhere", 10);
    // Pointers to members let one loop print both tallies of false results, all noise levels of
    // the closures first and then those of the noses.
    for (const auto& [which, label] : {std::pair{&Tally::falseClosures, "closures"}, {&Tally::falseNoses, "noses"}})
        for (const auto& [noise, t] : sums) {
            const FalseTally& f = t.*which;
            o << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                     .arg(label, -24).arg(noiseText(noise), 7).arg(f.onStructure, 15).arg(f.atEdgeOrFault, 17)
                     .arg(f.besideClosure, 17).arg(f.elsewhere, 10);
        }
    o.flush();
}

// Prints three tables from the same sums: recall per kind, precision per list, and how open
// outlines lie beside closures. Rows follow the key's order, by theme and then by noise.
void printTables(const char* title, const std::map<Key, Tally>& tallies)
{
    QTextStream& o = out();
    o << "\n== " << title << ", per theme ==\n\n";
    o << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
             .arg("theme", -9).arg("noise", 5).arg("kind", -16).arg("planted", 7).arg("recall", 8)
             .arg("split", 8).arg("wrong class", 11);
    for (const auto& [key, t] : tallies)
        for (int k = 0; k < plantedKindCount; ++k) {
            const KindTally& kt = t.kinds[k];
            if (kt.planted == 0)
                continue;
            // The shares in a row have different bases: recall is over the planted structures,
            // split over the found ones, and wrong class over kt.atResults. The split column is a
            // dash for kinds that are not noses.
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
    for (const auto& [key, t] : tallies) {
        const ListTally closed = t.closed(), fault = t.fault(), open = t.open();
        // The last two columns differ in nature: "at edge" is a share of the open outlines, while
        // "end-made" is a plain count of the false noses at an edge or fault.
        o << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10\n")
                 .arg(themeName(MapTheme(std::get<0>(key))), -9).arg(std::get<1>(key), 5, 'f', 1)
                 .arg(closed.results, 7).arg(percent(closed.matched, closed.results), 9)
                 .arg(fault.results, 6).arg(percent(fault.matched, fault.results), 9)
                 .arg(open.results, 5).arg(percent(open.matched, open.results), 9)
                 .arg(percent(t.outlines.atEdge, t.outlines.outlines), 8).arg(t.falseNoses.atEdgeOrFault, 8);
    }
    o << "\n"
      << QStringLiteral("%1 %2 %3 %4 %5\n")
             .arg("theme", -9).arg("noise", 5).arg("open", 5).arg("beside closures", 15)
             .arg("opposite beside (share of open)", 31);
    for (const auto& [key, t] : tallies) {
        // The noses theme has no rows in this table, which is about open outlines beside closures.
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

// Only the names of the faults and noses themes are compared. Any other text gives the closures
// theme, so no name is rejected here.
MapTheme themeNamed(const QString& name)
{
    for (MapTheme theme : {MapTheme::Faults, MapTheme::Noses})
        if (name == QLatin1String(themeName(theme)))
            return theme;
    return MapTheme::Closures;
}

// One map of the run and what its two configurations scored.
struct MapJob
{
    MapRecipe recipe;
    Tally tallies[2];
    bool failed[2] = {false, false};
    QString failures; // the runs the geometry engine gave up on
};

} // namespace

// Reads the options, then takes one of three ways: write a single map, sweep the thresholds, or
// run the full benchmark. Returns 1 if a map could not be written and 2 after the usage text.
// Failed runs are reported in the output but leave the exit code at 0.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    GDALAllRegister();
    int seeds = 4;
    bool misses = false;
    double noiseLength = MapRecipe().noiseLength;
    MapRefinements refined = MapRefinements::all();
    QList<double> noises = {0.0, 0.5, 1.5, 3.0};
    QVector<Thresholds> sweep;
    QStringList args = app.arguments().mid(1);
    // Taken out of the arguments before anything else, because --write is recognised by an exact
    // count of five. `--write DIR faults 0.5 3 --noise-length 400` has seven arguments, and five
    // once this pair is gone.
    for (int i = 0; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String("--noise-length")) {
            noiseLength = args[i + 1].toDouble();
            args.erase(args.begin() + i, args.begin() + i + 2);
            break;
        }
    if (args.size() == 5 && args[0] == QLatin1String("--write")) {
        MapRecipe recipe{themeNamed(args[2]), args[3].toDouble(), args[4].toUInt()};
        recipe.noiseLength = noiseLength;
        return writePlantedMap(makePlantedMap(recipe), args[1]) ? 0 : 1;
    }
    // Steps over an option and its value together. A switch without a value steps back by one
    // first: at index 3, --i and then i += 2 lead to index 4, the next argument.
    for (int i = 0; i < args.size(); i += 2) {
        if (args[i] == QLatin1String("--misses")) {
            misses = true;
            --i;
        } else if (args[i] == QLatin1String("--closures-only")) {
            closuresOnly = true;
            --i;
        } else if (i + 1 >= args.size()) {
            // Every option below reads args[i + 1], so this test has to come before them. An
            // argument standing last without a value ends the reading.
            break;
        } else if (args[i] == QLatin1String("--seeds")) {
            seeds = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--threads")) {
            QThreadPool::globalInstance()->setMaxThreadCount(std::max(args[i + 1].toInt(), 1));
        } else if (args[i] == QLatin1String("--only")) {
            // A subset of the refinements, for weighing each on its own.
            const QStringList names = args[i + 1].split(QLatin1Char(','));
            const MapRefinements all = MapRefinements::all();
            refined.dropContourEnds = names.contains(QLatin1String("ends"));
            refined.findRoundedNoses = names.contains(QLatin1String("rounded"));
            refined.joinNoseBends = names.contains(QLatin1String("joins"));
            refined.closeAgainstNearbyFaults = names.contains(QLatin1String("faults"));
            refined.dropClosureShoulders = names.contains(QLatin1String("shoulders"));
            refined.keepNestedOpposite = names.contains(QLatin1String("nested"));
            // The refinements below are thresholds, not switches, so leaving one out means setting
            // it to 0. The order of options matters: `--only height --min-closure-height 2` keeps
            // the 2, while the reverse order puts the default back.
            refined.minClosureHeight = names.contains(QLatin1String("height")) ? VqRefinements::all().minClosureHeight : 0.0;
            const bool significance = names.contains(QLatin1String("significance"));
            refined.minColumnHeight = significance ? all.minColumnHeight : 0.0;
            refined.minNoseAmplitude = significance ? all.minNoseAmplitude : 0.0;
            refined.minNoseContours = significance ? all.minNoseContours : 0.0;
        } else if (const RefinementOption* value = refinementValueOption(args[i])) {
            // The table entry holds a pointer to a member of the refinements, so this one line
            // serves every option with a value.
            refined.*value->value = args[i + 1].toDouble();
        } else if (args[i] == QLatin1String("--sweep")) {
            // Columns : amplitudes : contour counts : noise factors, each a
            // list; every combination is a point.
            const QStringList axes = args[i + 1].split(QLatin1Char(':'));
            // A list left out counts as the single value 0. `0.25,0.5:2` therefore gives two
            // points, (0.25, 2, 0, 0) and (0.5, 2, 0, 0), while four lists of two values give 16.
            // The last list varies fastest, which is also the order of the printed rows.
            const auto values = [&axes](int a) {
                QList<double> v;
                for (const QString& x : axes.value(a, QStringLiteral("0")).split(QLatin1Char(',')))
                    v << x.toDouble();
                return v;
            };
            for (double c : values(0))
                for (double a : values(1))
                    for (double n : values(2))
                        for (double f : values(3))
                            sweep << Thresholds{c, a, n, f};
        } else if (args[i] == QLatin1String("--top")) {
            top = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--noise")) {
            noises.clear();
            for (const QString& n : args[i + 1].split(QLatin1Char(',')))
                noises << n.toDouble();
        } else {
            QTextStream(stderr)
                << "usage: vq_quality [--seeds N] [--noise 0,0.5,1.5,3] [--noise-length METRES] [--threads N]\n"
                   "                  [--only ends,rounded,joins,faults,shoulders,nested,height,significance]"
                   " [--misses] [--closures-only]\n"
                   "                  [--nose-join-distance X] [--rounded-nose-tolerance X] [--shoulder-distance X]"
                   " [--min-closure-height X]\n"
                   "                  [--min-column-height X] [--min-nose-amplitude X] [--min-nose-contours X]"
                   " [--noise-factor X]\n"
                   "                  [--sweep C,..:A,..:N,..:F,..] [--top N]\n"
                   "       vq_quality --write DIR THEME NOISE SEED [--noise-length METRES]\n";
            return 2;
        }
    }

    // Built only after the options are read, since the second entry copies `refined` as they left
    // it. The loops below rely on there being two entries, plain first.
    const Configuration configurations[] = {
        {"plain: run() as the analyser's stages define it (vqmicro run --plain)", MapRefinements()},
        {"refined: the tool's defaults (vqmicro run), every refinement at its default or those of --only", refined}};
    if (!sweep.isEmpty()) {
        // One map of sums per point, at the same index as the point in `sweep`.
        QVector<std::map<Key, Tally>> swept(sweep.size());
        for (int theme = 0; theme < 3; ++theme)
            for (double noise : noises)
                for (int seed = 1; seed <= seeds; ++seed) {
                    MapRecipe recipe{MapTheme(theme), noise, std::uint32_t(seed)};
                    recipe.noiseLength = noiseLength;
                    const PlantedMap map = makePlantedMap(recipe);
                    const VqPlineList contours = plantedContours(map);
                    try {
                        // The tallies are added only after the whole sweep of a map has returned.
                        // A map whose run throws is thus missing from every point alike, and the
                        // points stay comparable.
                        const QVector<Tally> t = runSweep(map, contours, refined, sweep);
                        for (int i = 0; i < sweep.size(); ++i)
                            swept[i][{theme, noise}] += t[i];
                    } catch (const std::exception& e) {
                        out() << "run failed (--write DIR " << themeName(MapTheme(theme)) << ' ' << noise << ' '
                              << seed << "): " << e.what() << "\n";
                    }
                }
        printSweep(sweep, swept);
        // A sweep prints its own table and ends here, without the plain and refined runs or the
        // lists of --misses.
        return 0;
    }
    // The list is complete before the pool starts and does not grow afterwards, so the references
    // that the pool items take to their jobs stay valid.
    std::vector<MapJob> jobs;
    for (int theme = 0; theme < 3; ++theme)
        for (double noise : noises)
            for (int seed = 1; seed <= seeds; ++seed) {
                MapJob job;
                job.recipe = {MapTheme(theme), noise, std::uint32_t(seed)};
                job.recipe.noiseLength = noiseLength;
                jobs.push_back(job);
            }

    // The maps on the pool, as many at once as it runs; each run's own loops
    // share the pool (a loop called from a pool thread takes its items
    // itself when no thread is free).
    QElapsedTimer clock;
    clock.start();
    // Item j writes to jobs[j] and nothing else that is shared, so no lock is needed and the order
    // in which maps finish does not matter.
    forEachOnPool(int(jobs.size()), [&jobs, &configurations](int j) {
        MapJob& job = jobs[size_t(j)];
        // The map and its contours are made once for both configurations, so a difference between
        // their scores comes from the refinements and not from the input.
        const PlantedMap map = makePlantedMap(job.recipe);
        const VqPlineList contours = plantedContours(map);
        for (int c = 0; c < 2; ++c) {
            // A run the geometry engine gives up on scores nothing; it is
            // named, so that the map can be written and looked at.
            try {
                job.tallies[c] = runOnce(map, contours, configurations[c].refinements);
                // The seed is put before each line now, because the tallies of all seeds are
                // summed later and the lines could no longer be traced to their map.
                const QString where = QStringLiteral("seed %1: ").arg(job.recipe.seed);
                for (QStringList* l : {&job.tallies[c].missedNoses, &job.tallies[c].splitNoses,
                                       &job.tallies[c].endMadeOutlines})
                    for (QString& line : *l)
                        line.prepend(where);
            } catch (const std::exception& e) {
                // Only this configuration is marked as failed. The loop goes on, so a map that
                // fails plain can still be scored refined.
                job.failed[c] = true;
                job.failures += QStringLiteral("run failed (%1, --write DIR %2 %3 %4 --noise-length %5): %6\n")
                                    .arg(c ? "refined" : "plain", themeName(job.recipe.theme))
                                    .arg(job.recipe.noise).arg(job.recipe.seed).arg(job.recipe.noiseLength)
                                    .arg(QString::fromLocal8Bit(e.what()));
            }
        }
    });
    // Covers making the maps, contouring and scoring as well as the analyser's runs, but not the
    // printing below.
    const double seconds = clock.elapsed() / 1000.0;

    // Summed in the order of the maps, so that the lists read the same at
    // every thread count.
    std::map<Key, Tally> tallies[2];
    int failed[2] = {0, 0};
    for (const MapJob& job : jobs) {
        out() << job.failures;
        for (int c = 0; c < 2; ++c) {
            failed[c] += job.failed[c];
            // Without this test a failed run would add its empty tally, and a theme and noise
            // level with nothing but failures would get a row of its own.
            if (!job.failed[c])
                tallies[c][{int(job.recipe.theme), job.recipe.noise}] += job.tallies[c];
        }
    }
    out() << seeds << " seeds per theme and noise level; 16 planted cells per map (faults: 8 structures); noise of "
          << noiseLength << " m correlation length\n";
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
    // The summaries come after all the details of both configurations, so the two stand together
    // near the end of the output.
    for (int c = 0; c < 2; ++c)
        printSummary(configurations[c].name, tallies[c]);
    // Counts maps, not runs: the defaults give 3 themes, 4 noise levels and 4 seeds, so 48 maps
    // and 96 runs.
    out() << "\n" << jobs.size() << " maps, each run plain and refined, in " << QString::number(seconds, 'f', 1)
          << " s on " << QThreadPool::globalInstance()->maxThreadCount() << " threads\n";
    return 0;
}
