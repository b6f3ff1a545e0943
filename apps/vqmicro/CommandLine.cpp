/*
 * Turns command line words into the option structs of the run, sample and batch commands, and
 * builds their help texts. Each parser hands its table of known options to splitArguments, gets
 * name/value pairs back, converts each value and then checks the options against one another.
 * Analysis parameters of a run go straight into the analyser passed in, so after an exception it
 * may already hold some of them. Bad input leaves as an InputError, with a suggestion where a
 * known word is near. The parser and the help of a run both read analyserParameters and
 * refinementOptions.
 */
#include "CommandLine.h"

#include "mapio/InputError.h"
#include "mapio/options/AnalyserParameters.h"
#include "mapio/options/RefinementOptions.h"

#include "analysis/VqMicroStructure.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using P = AnalyserParameter;

// A Value option must have a value and takes the next word whatever it looks like; a Flag may
// stand alone and takes the next word only when that is a flag word.
enum class OptionKind { Value, Flag };

// The words a flag's value may be, true ones first.
const char* const trueWords[] = {"true", "1", "yes", "on"};
const char* const falseWords[] = {"false", "0", "no", "off"};

// Returns 1 for a true word, 0 for a false one and -1 for anything else, so callers must compare
// with 0 and not use the result as a bool. Case and outer spaces do not count: " Yes " gives 1,
// "2" gives -1.
int flagWord(const QString& text)
{
    const QString t = text.trimmed().toLower();
    for (const char* w : trueWords)
        if (t == QLatin1String(w))
            return 1;
    for (const char* w : falseWords)
        if (t == QLatin1String(w))
            return 0;
    return -1;
}

// Edits (insertions, deletions, substitutions, swaps of neighbours) that
// turn a into b.
int editDistance(const QString& a, const QString& b)
{
    // d[i][j] is the number of edits from the first i letters of a to the first j letters of b.
    // The first row and column stand for an empty word, where each letter is one insertion or
    // deletion; the answer ends up in the last cell.
    QVector<QVector<int>> d(a.size() + 1, QVector<int>(b.size() + 1));
    for (int i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (int j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (int i = 1; i <= a.size(); ++i)
        for (int j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // Two neighbours in swapped order cost one edit instead of two substitutions: "badn"
            // is 1 away from "band", by way of d[2][2] + 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The known word nearest to a mistyped one, when it is near enough to be
// what was meant: the start of exactly one word, else a few edits off.
QString nearestWord(const QString& name, const QStringList& candidates)
{
    // An abbreviation can be many edits away from its word, so beginnings are tried first: "gr" is
    // two edits from "grid" but "contour-l" is four from "contour-layer". If several words start
    // this way, the edit distance decides.
    QStringList extending;
    for (const QString& c : candidates)
        if (!name.isEmpty() && c.startsWith(name))
            extending << c;
    if (extending.size() == 1)
        return extending.first();
    QString best;
    // The comparison below is strict, so the + 1 makes the limit itself acceptable: names of up to
    // 8 letters may be 2 edits off, 9 letters 3 and 12 letters 4. With nothing inside the limit
    // the result stays empty.
    int bestDistance = std::max(2, int(name.size()) / 3) + 1;
    for (const QString& c : candidates) {
        const int d = editDistance(name, c);
        // Among equally near words the first candidate wins, so the order of `candidates` can
        // change the suggestion.
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    return best;
}

// The flag word a mistyped value meant: the one it is the start of, else
// one a single edit away from a word of three letters or more (so that a
// stray "2" or "x" is not taken for "1" or "0").
QString nearestFlagWord(const QString& text)
{
    QStringList words;
    for (const char* w : trueWords)
        words << QLatin1String(w);
    for (const char* w : falseWords)
        words << QLatin1String(w);
    const QString t = text.trimmed().toLower();
    if (t.isEmpty())
        return QString();
    // nearestWord allows two edits, too many for words this short, so its answer is tested again.
    // "fals" passes as the start of "false" and "flase" as one swap away from it; "2" is one edit
    // from "1", but that word has fewer than three letters and nothing is suggested.
    const QString nearest = nearestWord(t, words);
    if (nearest.startsWith(t) || (nearest.size() >= 3 && editDistance(t, nearest) == 1))
        return nearest;
    return QString();
}

// An option users bring from GDAL, GRASS or the other command, with the
// option of ours that does what they mean.
struct OptionHint
{
    const char* word;
    const char* option;
};
// Looked up for one dash as well as two, so both -b and --b lead to --band.
const OptionHint runHints[] = {{"b", "band"}, {"force", "overwrite"}};
const OptionHint batchHints[] = {{"overwrite", "force"}};

QString hintFor(const QString& name, const QList<OptionHint>& hints)
{
    for (const OptionHint& h : hints)
        if (name == QLatin1String(h.word))
            return QStringLiteral("--") + QLatin1String(h.option);
    return QString();
}

// What a mistyped option `name` (without the dashes) most likely meant, as
// it is to be written ("--band", "--traps=false"); empty when nothing is
// near. A flag negated GNU's way (--no-traps, --notraps) is the flag =false.
QString suggestionFor(const QString& name, const QHash<QString, OptionKind>& known, const QStringList& suggested,
                      const QList<OptionHint>& hints)
{
    // Hints go first because spelling alone can miss them: "b" is the start of both band and base,
    // so the rule of the single beginning could not settle on band.
    if (const QString hint = hintFor(name, hints); !hint.isEmpty())
        return hint;
    // Both "no-traps" and "notraps" are cut down to "traps" and answered with --traps=false. The
    // rest must be a flag among the suggested words; for an option that takes a value, "=false"
    // would make no sense, and the search goes on by spelling.
    for (const char* no : {"no-", "no"}) {
        const QString flag = name.mid(int(std::strlen(no)));
        if (name.startsWith(QLatin1String(no)) && suggested.contains(flag) && known.value(flag) == OptionKind::Flag)
            return QStringLiteral("--%1=false").arg(flag);
    }
    const QString nearest = nearestWord(name, suggested);
    return nearest.isEmpty() ? QString() : QStringLiteral("--") + nearest;
}

QString withSuggestion(const QString& message, const QString& suggestion)
{
    return suggestion.isEmpty() ? message : message + QStringLiteral("; did you mean %1?").arg(suggestion);
}

// Splits "--name=value", "--name value", "--flag" and "--flag false" into
// name/value pairs, refusing unknown options (suggesting the nearest of
// `suggested`, or the one of `hints`), repeated options and stray arguments
// (an option with one dash is suggested with two). "-q" is "--quiet".
QList<QPair<QString, QString>> splitArguments(const QStringList& arguments, const QHash<QString, OptionKind>& known,
                                              const QStringList& suggested, const QList<OptionHint>& hints,
                                              bool& help)
{
    // The pairs keep the order of the command line. Values are not converted or checked here, so
    // an empty one from "--grid=" is passed on to the caller.
    QList<QPair<QString, QString>> options;
    QSet<QString> seen;
    QString bareFlag; // the flag just given without a value
    for (int i = 0; i < arguments.size(); ++i) {
        // Rewritten before the other tests, and only for a command that knows --quiet; elsewhere
        // "-q" ends up as an unexpected argument.
        const bool shortQuiet = arguments[i] == QLatin1String("-q") && known.contains(QStringLiteral("quiet"));
        const QString arg = shortQuiet ? QStringLiteral("--quiet") : arguments[i];
        // Help does not end the loop, so an unknown option further on still throws. Words taken as
        // an option's value never come past here: "--out --help" sets out to "--help".
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            help = true;
            continue;
        }
        // Catches plain words, options with one dash and a lone "--".
        if (!arg.startsWith(QLatin1String("--")) || arg.size() == 2) {
            const QString unexpected = QStringLiteral("unexpected argument \"%1\"").arg(arg);
            // A plain word right after a flag without a value was probably meant as that value.
            // "--traps flase" therefore ends in the suggestion --traps=false, where the general
            // message below would only call the word unexpected.
            if (!bareFlag.isEmpty() && !arg.startsWith(QLatin1Char('-'))) {
                const QString word = nearestFlagWord(arg);
                throw InputError(withSuggestion(unexpected + QStringLiteral(" after --%1").arg(bareFlag),
                                                word.isEmpty() ? QString() : QStringLiteral("--%1=%2").arg(bareFlag, word)));
            }
            // GDAL's manner: one dash (-b 2, -overwrite).
            const QString single = arg.startsWith(QLatin1Char('-')) && !arg.startsWith(QLatin1String("--"))
                                       ? arg.mid(1).section(QLatin1Char('='), 0, 0) : QString();
            // `single` is the name without its dash and without any "=value", so "-b=2" is looked
            // up as "b". A name known as it stands is offered with two dashes, otherwise the hints
            // are asked; for a plain word `single` is empty and nothing is suggested.
            throw InputError(withSuggestion(unexpected, !single.isEmpty() && known.contains(single)
                                                            ? QStringLiteral("--") + single
                                                            : hintFor(single, hints)));
        }
        // A new option has begun, so a stray word later on must no longer be blamed on the earlier
        // flag.
        bareFlag.clear();
        const int eq = arg.indexOf(QLatin1Char('='));
        // Only the first "=" separates. In "--band=2" it stands at 6, which gives mid(2, 4),
        // "band", and the value "2"; a value may hold further "=" signs. Without one, the length
        // -1 takes everything after the dashes.
        const QString name = arg.mid(2, eq < 0 ? -1 : eq - 2);
        const auto kind = known.constFind(name);
        if (kind == known.constEnd())
            throw InputError(withSuggestion(QStringLiteral("unknown option --%1").arg(name),
                                            suggestionFor(name, known, suggested, hints))
                             + QStringLiteral(" (see --help)"));
        // Refused for flags too, and "-q" counts as --quiet, so the two together are a repetition.
        // The parsers can therefore handle the pairs without a rule for which of two values wins.
        if (seen.contains(name))
            throw InputError(QStringLiteral("option --%1 given twice").arg(name));
        seen.insert(name);
        QString value;
        if (eq >= 0) {
            value = arg.mid(eq + 1);
        } else if (*kind == OptionKind::Flag) {
            // A separate true or false belongs to the flag.
            if (i + 1 < arguments.size() && flagWord(arguments[i + 1]) >= 0) {
                // Stepping i over the word keeps the loop from meeting it again as a stray
                // argument. In "--traps 0 --out d" the 0 is consumed; in "--traps --out d" the
                // next word is left for its own turn.
                value = arguments[++i];
            } else {
                value = QStringLiteral("true");
                bareFlag = name;
            }
        } else {
            if (i + 1 >= arguments.size())
                throw InputError(QStringLiteral("option --%1 needs a value").arg(name));
            // Taken without a look at its first character, which is what lets negative numbers
            // through, as in "--base -5".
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

// A whole number from `lowest` to `highest`.
int parseCount(const QString& option, const QString& text, int lowest, int highest)
{
    // Read as a double, so "4.0" and "1e3" pass as whole numbers while "2.5" does not. The range
    // is tested before the cast, because converting a double outside int's range is undefined.
    const double v = parseNumber(option, text);
    if (v != std::floor(v))
        throw InputError(QStringLiteral("option --%1: \"%2\" is not a whole number").arg(option, text));
    if (v < lowest || v > highest)
        throw InputError(QStringLiteral("option --%1: %2 is out of range; it must be from %3 to %4")
                             .arg(option, text).arg(lowest).arg(highest));
    return int(v);
}

// Throws for anything flagWord does not know, an empty text included, so "--traps=" is an error
// and not a bare flag.
bool parseFlag(const QString& option, const QString& text)
{
    const int word = flagWord(text);
    if (word >= 0)
        return word == 1;
    const QString meant = nearestFlagWord(text);
    throw InputError(withSuggestion(QStringLiteral("option --%1: \"%2\" is not true or false").arg(option, text),
                                    meant.isEmpty() ? QString() : QStringLiteral("--%1=%2").arg(option, meant)));
}

void setParameter(const AnalyserParameter& p, const QString& text, VqMicroStructure& analyser)
{
    const QString option = QLatin1String(p.option);
    // Flags and numbers travel on as one double, a flag as 1 or 0, since accepts and setIn take a
    // single number for every type.
    const double v = p.type == P::Flag ? parseFlag(option, text) : parseNumber(option, text);
    if (!p.accepts(v)) {
        // accepts has already refused the value; this only chooses the message. With a lowest
        // value of 0 that is not included, 0 itself is reported as "must be greater than 0". A
        // refused value that is not too low is reported as not whole.
        if (v < p.lowest || (v == p.lowest && !p.lowestIncluded))
            throw InputError(QStringLiteral("option --%1: %2 is out of range; it must be %3 %4")
                                 .arg(option, text, QLatin1String(p.lowestIncluded ? "at least" : "greater than"))
                                 .arg(p.lowest));
        throw InputError(QStringLiteral("option --%1: \"%2\" is not a whole number").arg(option, text));
    }
    // Writes into the caller's analyser at once. An error in a later option does not undo it.
    p.setIn(analyser, v);
}

// "  --option VALUE   help text (default ...)", wrapped into a column from
// 44 on; the default's text stays on one line.
QString optionLine(const QString& left, const QString& help, const QString& tail = QString())
{
    constexpr int column = 44;
    constexpr int width = 104;
    QStringList words = help.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Appended as a single word, spaces and all, which is why the loop below cannot break inside
    // it.
    if (!tail.isEmpty())
        words << tail;
    QString text;
    QString line = QStringLiteral("  ") + left;
    // "  --grid FILE" is padded to 44 characters. A left part that already fills the column gets
    // one space instead, so the help text starts further right on that line.
    line = line.size() < column ? line.leftJustified(column) : line + QLatin1Char(' ');
    bool lineHasWord = false;
    for (const QString& word : words) {
        // `line` ends in a space here, so a word may fill the line up to exactly `width`. The test
        // of lineHasWord stops a break before the first word, which would leave the option alone
        // on its line; a word longer than the room left after a break simply runs over.
        if (lineHasWord && line.size() + word.size() > width) {
            text += line.left(line.size() - 1) + QLatin1Char('\n');
            line = QString(column, QLatin1Char(' '));
        }
        line += word + QLatin1Char(' ');
        lineHasWord = true;
    }
    return text + line.left(line.size() - 1) + QLatin1Char('\n');
}

// The options of vqmicro run; `suggested` gets those offered for a mistyped
// one (the hidden parameters are not).
QHash<QString, OptionKind> runOptionKinds(QStringList* suggested = nullptr)
{
    // The names are without dashes. A new fixed option must be entered here and also be given a
    // branch in parseRunArguments and a line in runHelp; entries of the two tables are picked up
    // from there.
    QHash<QString, OptionKind> known;
    for (const char* name : {"grid", "band", "contours", "faults", "out", "interval", "base", "value-field",
                             "contour-layer", "fault-layer", "srs", "z-positive", "max-area", "threads"})
        known.insert(QLatin1String(name), OptionKind::Value);
    for (const char* name : {"quiet", "json", "progress", "plain", "no-picture", "traps", "faults-seal", "overwrite"})
        known.insert(QLatin1String(name), OptionKind::Flag);
    for (const RefinementOption& r : refinementOptions)
        known.insert(QLatin1String(r.option), r.flag ? OptionKind::Flag : OptionKind::Value);
    // Copied before the analyser's parameters are added, so that the loop below can decide for
    // each of them: a hidden one is accepted when typed but not offered as a suggestion.
    if (suggested)
        *suggested = known.keys();
    for (const AnalyserParameter& p : analyserParameters) {
        known.insert(QLatin1String(p.option), p.type == P::Flag ? OptionKind::Flag : OptionKind::Value);
        if (suggested && !p.hidden)
            *suggested << QLatin1String(p.option);
    }
    // The order of QHash keys is arbitrary and may differ from one process to the next. As
    // nearestWord settles ties by order, sorting keeps the suggestion for a given typing error the
    // same.
    if (suggested)
        suggested->sort();
    return known;
}

} // namespace

// Expects the name without dashes. Hidden parameters count as well, and the table is built anew on
// each call.
bool isRunOption(const QString& name)
{
    return runOptionKinds().contains(name);
}

// Works in three steps: a first pass over the pairs stores the plain options and sets the
// analyser's parameters, a second applies the refinement options, and the checks between options
// come last. The outcome therefore does not depend on the order in which the options were typed.
// The analyser's current values serve as defaults in the last checks.
RunOptions parseRunArguments(const QStringList& arguments, VqMicroStructure& analyser)
{
    QStringList suggested;
    const QHash<QString, OptionKind> known = runOptionKinds(&suggested);
    RunOptions run;
    const auto options =
        splitArguments(arguments, known, suggested, QList<OptionHint>(std::begin(runHints), std::end(runHints)), run.help);
    // Leaves before any value is converted, so help works without --grid or --out and the analyser
    // stays as it was.
    if (run.help)
        return run;
    bool hasBase = false;
    for (const auto& [name, value] : options) {
        // An option taking a value can still be empty here, from "--grid=" or an empty next word.
        // Empty flags are left to parseFlag, which refuses them.
        if (value.isEmpty() && known.value(name) == OptionKind::Value)
            throw InputError(QStringLiteral("option --%1 needs a value").arg(name));
        if (name == QLatin1String("grid"))
            run.grid = value;
        else if (name == QLatin1String("band")) {
            // Checked here and not by parseCount so that the message can say where bands start
            // counting. The upper limit comes before the cast for the same reason as there.
            const double band = parseNumber(name, value);
            if (band != std::floor(band))
                throw InputError(QStringLiteral("option --band: \"%1\" is not a whole number").arg(value));
            if (band < 1 || band > std::numeric_limits<int>::max())
                throw InputError(QStringLiteral("option --band: %1 is out of range; bands count from 1, as GDAL's -b")
                                     .arg(value));
            run.band = int(band);
        } else if (name == QLatin1String("contours"))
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
        else if (name == QLatin1String("z-positive")) {
            // Records that a direction was given at all, so that an explicit "down" can be told
            // from the default. The words must match exactly; "Down" is refused.
            run.zPositiveGiven = true;
            if (value == QLatin1String("down"))
                run.zPositive = ZPositive::Down;
            else if (value == QLatin1String("up"))
                run.zPositive = ZPositive::Up;
            else
                throw InputError(QStringLiteral("option --z-positive: \"%1\" is neither down nor up").arg(value));
        } else if (name == QLatin1String("max-area")) {
            run.maxArea = parseNumber(name, value);
            if (run.maxArea <= 0.0)
                throw InputError(
                    QStringLiteral("option --max-area: %1 is out of range; it must be greater than 0").arg(value));
        } else if (name == QLatin1String("quiet"))
            run.quiet = parseFlag(name, value);
        else if (name == QLatin1String("json"))
            run.json = parseFlag(name, value);
        else if (name == QLatin1String("progress"))
            run.progress = parseFlag(name, value);
        else if (name == QLatin1String("plain")) {
            // Replaces the refinements with a default-constructed set, while the single refinement
            // options wait for the second pass. Applied in this pass they would be lost whenever
            // --plain came after them. --plain=false changes nothing.
            if (parseFlag(name, value))
                run.refinements = MapRefinements();
        }
        else if (name == QLatin1String("interval")) {
            // The presence of --interval is what selects contouring the grid; the checks at the
            // end go by this flag and not by the interval's value.
            run.contourGrid = true;
            run.interval = parseNumber(name, value);
            if (run.interval <= 0.0)
                throw InputError(QStringLiteral("option --interval: %1 is out of range; it must be greater than 0").arg(value));
        } else if (name == QLatin1String("base")) {
            // The value cannot show whether --base was given, since 0 is an ordinary level. With
            // this flag, even "--base 0" is refused when there is no --interval.
            hasBase = true;
            run.base = parseNumber(name, value);
        } else if (name == QLatin1String("threads")) {
            run.threads = parseCount(name, value, 1, 4096);
        } else if (name == QLatin1String("no-picture")) {
            // The option is worded in the negative and the field in the positive, so
            // "--no-picture=false" keeps the pictures.
            run.pictures = !parseFlag(name, value);
        } else if (name == QLatin1String("traps")) {
            run.traps = parseFlag(name, value);
        } else if (name == QLatin1String("faults-seal")) {
            run.faultsSeal = parseFlag(name, value);
        } else if (name == QLatin1String("overwrite")) {
            run.overwrite = parseFlag(name, value);
        } else {
            // Unknown names were refused by splitArguments, so what arrives here is an analyser
            // parameter or a refinement option. The latter matches nothing in this loop and is
            // dealt with in the next pass.
            for (const AnalyserParameter& p : analyserParameters)
                if (name == QLatin1String(p.option))
                    setParameter(p, value, analyser);
        }
    }
    // Goes over the same pairs again, now that --plain has had its effect: "--plain" with one
    // refinement option gives that refinement alone, whichever was typed first.
    for (const auto& [name, value] : options)
        for (const RefinementOption& r : refinementOptions) {
            if (name != QLatin1String(r.option))
                continue;
            if (r.flag) {
                // r.flag is a pointer to a member of MapRefinements, so the table entry itself
                // names the field to write. It is null for a refinement with a number, which goes
                // through r.value further down.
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
    // Together with the next check this leaves exactly one source of contours: a file or the grid
    // itself.
    if (run.contours.isEmpty() && !run.contourGrid)
        throw InputError(QStringLiteral("give the contours with --contours, or --interval to contour the grid"));
    if (!run.contours.isEmpty() && run.contourGrid)
        throw InputError(QStringLiteral("options --contours and --interval exclude each other"));
    if (hasBase && !run.contourGrid)
        throw InputError(QStringLiteral("option --base needs --interval"));
    // Both options describe the contour file, which does not exist when the contours are made from
    // the grid.
    if (run.contourGrid && (!run.valueField.isEmpty() || !run.contourLayer.isEmpty()))
        throw InputError(QStringLiteral("options --value-field and --contour-layer need --contours"));
    if (run.faults.isEmpty() && !run.faultLayer.isEmpty())
        throw InputError(QStringLiteral("option --fault-layer needs --faults"));
    // minArea is read from the analyser, so its default counts when --min-area was not given.
    // --max-area 50 against a minimum of 100 is refused, since no structure could pass both; equal
    // values are allowed.
    if (run.maxArea < analyser.minArea)
        throw InputError(
            QStringLiteral("option --max-area: %1 is below --min-area %2").arg(run.maxArea).arg(analyser.minArea));
    // Either side may be the analyser's own default, so giving just one of the two options can
    // already lead here.
    if (analyser.minRelief > analyser.maxRelief)
        throw InputError(QStringLiteral("option --min-relief: %1 is above --max-relief %2")
                             .arg(analyser.minRelief).arg(analyser.maxRelief));
    return run;
}

SampleOptions parseSampleArguments(const QStringList& arguments)
{
    SampleOptions sample;
    // The table has no "quiet", so -q is an unexpected argument for this command.
    const auto options = splitArguments(arguments,
                                        {{QStringLiteral("out"), OptionKind::Value},
                                         {QStringLiteral("size"), OptionKind::Value}},
                                        {QStringLiteral("out"), QStringLiteral("size")}, {}, sample.help);
    for (const auto& [name, value] : options) {
        if (name == QLatin1String("size"))
            sample.size = parseCount(name, value, 100, 20000);
        else
            sample.out = value;
    }
    // Tested only now, after the loop, because --help alone must be accepted without an output
    // directory.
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
    // What remains after the manifest has been taken out, in the original order, so that
    // splitArguments sees options and values only.
    QStringList rest;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // A word is a value when the one before it is an option that needs one. In "--jobs 4
        // maps.csv --out d" this covers 4 and d, leaving maps.csv as the manifest. "--jobs=4"
        // already carries its value: "jobs=4" is not in the table, falls back to Flag, and the
        // next word stays free.
        const bool isValue = i > 0 && arguments[i - 1].startsWith(QLatin1String("--"))
                             && known.value(arguments[i - 1].mid(2), OptionKind::Flag) == OptionKind::Value;
        // Only the first free word becomes the manifest. A second one goes into `rest`, where
        // splitArguments refuses it as unexpected.
        if (batch.manifest.isEmpty() && !isValue && !arg.startsWith(QLatin1Char('-')))
            batch.manifest = arg;
        else
            rest << arg;
    }
    for (const auto& [name, value] : splitArguments(rest, known, known.keys(),
                                                    QList<OptionHint>(std::begin(batchHints), std::end(batchHints)),
                                                    batch.help)) {
        if (name == QLatin1String("out")) {
            batch.out = value;
        } else if (name == QLatin1String("jobs")) {
            const double n = parseNumber(name, value);
            // Zero is refused because batchCommand treats any count that is not positive as no
            // choice and works out its own.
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
    // Comes before the checks for required options, but after the values were converted, so a bad
    // --jobs is reported even next to --help.
    if (batch.help)
        return batch;
    if (batch.manifest.isEmpty())
        throw InputError(QStringLiteral("give the manifest: vqmicro batch MANIFEST --out DIR (see vqmicro batch --help)"));
    if (batch.out.isEmpty())
        throw InputError(QStringLiteral("option --out is required (see vqmicro batch --help)"));
    // Each bool counts as 0 or 1, so the sum is the number of special forms chosen; --plan with
    // --job gives 2 and is refused. A sum of 0 is the ordinary batch.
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

// The lines for files, results and traps are written by hand, with defaults stated in words that
// must be kept in step with RunOptions. The two later sections are generated from the tables the
// parser uses, so a new analysis parameter or refinement shows up here without an edit.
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
                       QStringLiteral("Zgk binary grid, IRAP classic or CPS-3 ASCII grid, or a raster GDAL reads (a "
                                      "/vsizip/, /vsigzip/, /vsicurl/ ... path too); nodata and NaN are blank"));
    text += optionLine(QStringLiteral("--band N"),
                       QStringLiteral("the band of a multi-band raster that is the surface, from 1 as GDAL's -b, "
                                      "with its own nodata, scale and offset (default: the only band; a raster of "
                                      "several is refused without it)"));
    text += optionLine(QStringLiteral("--contours FILE"),
                       QStringLiteral("polyline text file (values in the names) or a line layer OGR reads, a /vsi "
                                      "path too"));
    text += optionLine(QStringLiteral("--value-field NAME"),
                       QStringLiteral("field of the contour values (default: a numeric field named like a level, else the z of 3D lines, else the one numeric field; never an identifier)"));
    text += optionLine(QStringLiteral("--contour-layer NAME"), QStringLiteral("layer of the contours (default: the first)"));
    text += optionLine(QStringLiteral("--interval Z"),
                       QStringLiteral("contour the grid at this interval [grid units] instead of --contours"));
    text += optionLine(QStringLiteral("--base Z"), QStringLiteral("a level the contours pass through [grid units] (default 0)"));
    text += optionLine(QStringLiteral("--faults FILE"),
                       QStringLiteral("fault lines: polyline text file or a line layer OGR reads, a /vsi path "
                                      "too (optional)"));
    text += optionLine(QStringLiteral("--fault-layer NAME"), QStringLiteral("layer of the faults (default: the first)"));
    text += optionLine(QStringLiteral("--srs TEXT"),
                       QStringLiteral("spatial reference (EPSG:code, WKT...) of the grid and the results when the grid has none"));
    text += optionLine(QStringLiteral("--z-positive down|up"),
                       QStringLiteral("which way the grid's values grow: down on depth maps, up on elevation maps; "
                                      "decides relief_type (high or low) and the crest (default: what the grid's vertical CRS or metadata "
                                      "says, else down)"));
    text += optionLine(QStringLiteral("--out DIR"),
                       QStringLiteral("directory of the results; created when missing; one that holds anything is "
                                      "refused unless --overwrite"));
    text += optionLine(QStringLiteral("--overwrite[=BOOL]"),
                       QStringLiteral("replace the results in an --out that holds files: the result files of a run "
                                      "are written over, those this run does not write removed, other files left "
                                      "alone"),
                       QStringLiteral("(default false)"));
    text += QStringLiteral("\nResults and console:\n");
    text += optionLine(QStringLiteral("--max-area X"),
                       QStringLiteral("drop structures enclosing more than this [map units²]: the tool's own filter on "
                                      "the analyser's results, applied to every output (default none)"));
    text += optionLine(QStringLiteral("-q, --quiet"), QStringLiteral("print nothing but errors and warnings"));
    text += optionLine(QStringLiteral("--json"),
                       QStringLiteral("print the table per list and the table of summary.csv as JSON on stdout "
                                      "instead of the steps"));
    text += optionLine(QStringLiteral("--progress"),
                       QStringLiteral("report the analysis's progress on stderr even when it is not a terminal "
                                      "(shown on a terminal unless --quiet; --progress=false hides it)"));
    text += optionLine(QStringLiteral("--threads N"),
                       QStringLiteral("threads of the analysis (default: one per core); the results are the same"));
    text += optionLine(QStringLiteral("--no-picture"), QStringLiteral("write no map.svg and map.png"));
    text += QStringLiteral("\nTraps of the closures (docs/traps.md):\n");
    text += optionLine(QStringLiteral("--traps[=BOOL]"),
                       QStringLiteral("measure each closed and fault structure's trap: spill level and point, column "
                                      "height, trap area and volume, where it spills; the layers traps and "
                                      "spill_paths; --traps=false leaves the outputs without them"),
                       QStringLiteral("(default true)"));
    text += optionLine(QStringLiteral("--faults-seal[=BOOL]"),
                       QStringLiteral("faults are barriers to the spill and the missing data along them (within "
                                      "--fault-search-distance) seals; false: the spill crosses faults"),
                       QStringLiteral("(default true)"));
    text += QStringLiteral("\nParameters of the analysis (the analyser's own defaults; flags take =true or =false,\n"
                           "=yes or =no, =on or =off, =1 or =0, or one of these as the next word):\n");
    // A freshly constructed analyser supplies the defaults, so the help follows any change to them
    // and no second copy has to be maintained.
    const VqMicroStructure defaults;
    for (const AnalyserParameter& p : analyserParameters) {
        // Hidden parameters still work when typed; they are only kept out of the help and the
        // suggestions.
        if (p.hidden)
            continue;
        QString left = QStringLiteral("--") + QLatin1String(p.option);
        if (p.type == P::Flag)
            left += QStringLiteral("[=BOOL]");
        else
            left += p.type == P::Integer ? QStringLiteral(" N") : QStringLiteral(" X");
        QString tail = QStringLiteral("(default ") + p.valueText(defaults);
        // Tests the first character, so an entry without a unit must hold an empty string and not
        // a null pointer.
        if (*p.unit)
            tail += QLatin1Char(' ') + QString::fromUtf8(p.unit);
        text += optionLine(left, QString::fromUtf8(p.help), tail + QLatin1Char(')'));
    }
    text += QStringLiteral(
        "\nRefinements of the results (all on by default; --plain turns them all off, so that\n"
        "the analyser's own results come out, before the refinement options given apply):\n");
    text += optionLine(QStringLiteral("--plain[=BOOL]"), QStringLiteral("no refinement: the analyser's results as they stand"));
    // The defaults shown come from all(), not from a default-constructed MapRefinements, which is
    // the set that --plain puts in place.
    const MapRefinements refined = MapRefinements::all();
    for (const RefinementOption& r : refinementOptions) {
        const QString left = QStringLiteral("--") + QLatin1String(r.option)
            + (r.flag ? QStringLiteral("[=BOOL]") : QStringLiteral(" X"));
        // A number is printed with up to 12 significant digits and no trailing zeros: 25 appears
        // as "25" and 0.25 as "0.25".
        QString tail = QStringLiteral("(default ")
            + (r.flag ? QLatin1String(refined.*r.flag ? "true" : "false") : QString::number(refined.*r.value, 'g', 12));
        if (*r.unit)
            tail += QLatin1Char(' ') + QLatin1String(r.unit);
        text += optionLine(left, QString::fromUtf8(r.help), tail + QLatin1Char(')'));
    }
    text += QStringLiteral("\nExit status: 0 done; 2 bad input or option, among them an --out found unwritable before\n"
                           "any work (nothing written); 1 a write failed later (the earlier results untouched).\n");
    return text;
}

// Fixed text: the range of N repeats the limits in parseSampleArguments, and the two have to be
// changed together.
QString sampleHelp()
{
    return QStringLiteral(
        "Usage: vqmicro sample --out DIR [--size N]\n"
        "\n"
        "Writes the bundled synthetic depth map into DIR: surface.zgk and surface.tif\n"
        "(the grid), contours.txt and contours.gpkg (5 m contours), faults.txt and\n"
        "faults.gpkg. The map is the same on every call.\n"
        "\n"
        "  --size N   instead, a map of N x N nodes (25 m apart, N from 100 to 20000) of\n"
        "             the same character, with domes, basins, noses and faults as many\n"
        "             per square kilometre at every size: a map to measure speed on.\n"
        "             The same map for the same N on every call.\n");
}

// Written by hand, apart from the table in parseBatchArguments, so a new option needs an entry in
// both. The default described for --jobs is worked out in batchCommand as the smaller of the
// thread count and the number of jobs: 16 cores and 5 jobs give 5.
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
