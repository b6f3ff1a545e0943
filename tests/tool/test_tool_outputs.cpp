// What vqmicro reports and how it is told, run as a process on the sample
// map: the z direction and relief types, the --max-area filter, the quiet,
// JSON and progress forms of the console, the layer styles of the
// GeoPackage, and the manners of the option parser.

#include "toolProcess.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QRegularExpression>

#include "polyline/VqPlineList.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

// Runs the tool as a process on the sample map and holds its exit code, console text and written
// files against one another. The helpers turn summary.csv into rows of fields, the header being
// row 0, and find a column by its header name; that table is then the reference for the text
// files, the GeoPackage layers and the JSON. Runs that are to be compared write to separate
// directories. Command lines the tool refuses must end with exit code 2 and a message on stderr. A
// derived fixture repeats some runs in a pseudo-terminal, where progress appears without being
// asked for.
class ToolOutputs : public Tool
{
protected:
    // summary.csv as rows of fields; a quoted field (the name) may hold commas.
    static QList<QStringList> summaryRows(const QString& out)
    {
        QList<QStringList> rows;
        // Trimming removes the final line end, which would otherwise give an extra row with one
        // empty field. Lines are split before quotes are looked at, so a quoted field must not
        // hold a line break.
        for (const QByteArray& line : readAll(out + "/summary.csv").trimmed().split('\n')) {
            QStringList fields;
            QString field;
            bool quoted = false;
            for (const QChar c : QString::fromUtf8(line)) {
                // Quotes only switch the state and are not kept: "a, b",5 gives the two fields a,
                // b and 5.
                if (c == '"')
                    quoted = !quoted;
                else if (c == ',' && !quoted)
                    fields << std::exchange(field, QString());
                else
                    field += c;
            }
            // No comma follows the last field, so it is added here. A line ending in a comma thus
            // still gets its empty last field, and the row keeps the header's width.
            rows << (fields << field);
        }
        return rows;
    }
    static int column(const QList<QStringList>& rows, const char* name)
    {
        // value(0) gives an empty row when there is none, so a missing table ends as a failed
        // expectation with index -1 and not as an access out of range. A function that returns a
        // value cannot use ASSERT_GE, so the caller goes on.
        const int i = rows.value(0).indexOf(name);
        EXPECT_GE(i, 0) << name;
        return i;
    }
};

// The complete bar as one string: the quiet run compares stderr with exactly this text and a line
// end, the terminal run only looks for it within the output.
const char* const gdalProgress = "0...10...20...30...40...50...60...70...80...90...100 - done.";

TEST_F(ToolOutputs, ZPositiveUpTurnsHighsIntoLowsAndKeepsEveryMeasure)
{
    // The analyser's own results, which hold more structures than refined.
    const Outcome down = runOnSample(path("down"), {"--plain"});
    ASSERT_EQ(down.exitCode, 0) << down.err.toStdString();
    // stderr is no terminal here: no progress unless asked for.
    EXPECT_FALSE(down.err.contains("0...10")) << down.err.toStdString();
    const Outcome up = runOnSample(path("up"), {"--z-positive", "up", "--plain"});
    ASSERT_EQ(up.exitCode, 0) << up.err.toStdString();

    const QList<QStringList> depth = summaryRows(path("down")), elevation = summaryRows(path("up"));
    // The loop below reads both tables by the same row number, so equal sizes must be certain
    // first. It also relies on both runs listing the structures in the same order.
    ASSERT_EQ(depth.size(), elevation.size());
    // Without a fair number of rows the loop could pass having checked next to nothing.
    ASSERT_GT(depth.size(), 10);
    // Looked up in the depth table only and used for both, so the two tables must have their
    // columns in the same order.
    const int type = column(depth, "relief_type"), cls = column(depth, "library_class"),
              kind = column(depth, "kind"), crestZ = column(depth, "crest_z"),
              closing = column(depth, "closing_level"), height = column(depth, "closure_height");
    for (int i = 1; i < depth.size(); ++i) {
        SCOPED_TRACE(depth[i].join(',').toStdString());
        // The sample is a depth map with positive values: the library's
        // positive class is the high; read as elevations, it is the low.
        EXPECT_EQ(depth[i][type], depth[i][cls] == "positive" ? "high" : "low");
        EXPECT_EQ(elevation[i][type], depth[i][cls] == "positive" ? "low" : "high");
        // The crest is the extreme on the structure's own side either way.
        for (int f = 0; f < depth[i].size(); ++f)
            if (f != type)
                EXPECT_EQ(depth[i][f], elevation[i][f]) << depth[0][f].toStdString();
        // An open structure has no closing contour. Its two fields must be empty, and the
        // comparison below is skipped because an empty text would read as 0.
        if (depth[i][kind] == "open") {
            EXPECT_TRUE(depth[i][closing].isEmpty());
            EXPECT_TRUE(depth[i][height].isEmpty());
            continue;
        }
        // A high on a depth map: the crest is the shallowest node, above
        // (smaller than) the closing contour.
        const double z = depth[i][crestZ].toDouble(), level = depth[i][closing].toDouble();
        // Checks both directions at once: a crest at 900 inside a contour at 910 must be a high,
        // one at 920 inside the same contour must not.
        EXPECT_EQ(z < level, depth[i][type] == "high");
        // The height is worked out again from values read as text, so the tolerance leaves room
        // for their rounding.
        EXPECT_NEAR(depth[i][height].toDouble(), std::fabs(level - z), 0.0015);
    }

    const Outcome bad = runOnSample(path("bad"), {"--z-positive", "sideways"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains("--z-positive: \"sideways\" is neither down nor up")) << bad.err.toStdString();
}

TEST_F(ToolOutputs, MaxAreaDropsTheLargerStructuresFromEveryOutput)
{
    const Outcome o = runOnSample(path("small"), {"--max-area", "600000"});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    // The doubled backslashes make the outer parentheses literal; the inner pair captures the
    // number of structures dropped.
    const QRegularExpressionMatch dropped = QRegularExpression("\\((\\d+) above --max-area dropped\\)").match(o.out);
    ASSERT_TRUE(dropped.hasMatch()) << o.out.toStdString();
    // At least one structure must go, or the limit would not have been put to the test.
    EXPECT_GT(dropped.captured(1).toInt(), 0);

    const QList<QStringList> rows = summaryRows(path("small"));
    const int area = column(rows, "area");
    for (int i = 1; i < rows.size(); ++i)
        EXPECT_LE(rows[i][area].toDouble(), 600000.0) << rows[i].join(',').toStdString();
    // The text files, the GeoPackage and the table agree.
    int inFiles = 0;
    Dataset gpkg = openVector(path("small/structures.gpkg"));
    ASSERT_TRUE(gpkg);
    // Each name serves both as a text file and as a layer, so the two counts can be compared list
    // by list before their sum is held against the table.
    for (const char* list : listNames) {
        VqPlineList results;
        ASSERT_TRUE(results.readPline(path(QString("small/") + list + ".txt")));
        inFiles += results.getCount();
        EXPECT_EQ(gpkg->GetLayerByName(list)->GetFeatureCount(), results.getCount()) << list;
    }
    // One less than the rows, as row 0 is the header.
    EXPECT_EQ(inFiles, rows.size() - 1);

    const Outcome below = runOnSample(path("below"), {"--max-area", "10", "--min-area", "100"});
    EXPECT_EQ(below.exitCode, 2);
    EXPECT_TRUE(below.err.contains("--max-area: 10 is below --min-area 100")) << below.err.toStdString();
}

TEST_F(ToolOutputs, JsonPrintsTheSummaryTableAndNothingElse)
{
    const Outcome o = runOnSample(path("json"), {"--json"});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    QJsonParseError error;
    // The whole of stdout goes to the parser, so any message before or after the document is a
    // parse error.
    const QJsonDocument json = QJsonDocument::fromJson(o.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << o.out.toStdString();
    const QJsonArray structures = json.object().value("structures").toArray();
    const QList<QStringList> rows = summaryRows(path("json"));
    ASSERT_EQ(structures.size(), rows.size() - 1);
    for (int i = 1; i < rows.size(); ++i) {
        const QJsonObject s = structures[i - 1].toObject();
        // With as many members as there are columns, and each column looked up by name below, no
        // surplus member can go unnoticed.
        ASSERT_EQ(s.size(), rows[0].size());
        for (int f = 0; f < rows[0].size(); ++f) {
            const QJsonValue v = s.value(rows[0][f]);
            SCOPED_TRACE(rows[0][f].toStdString());
            // An empty cell must be an explicit null: a missing member reads as undefined, for
            // which isNull() is false.
            if (rows[i][f].isEmpty())
                EXPECT_TRUE(v.isNull());
            else if (v.isString())
                EXPECT_EQ(v.toString(), rows[i][f]);
            else
                EXPECT_EQ(v.toDouble(), rows[i][f].toDouble());
        }
    }
    // The console's table per list: every list, with its count and largest area.
    const QJsonArray lists = json.object().value("lists").toArray();
    ASSERT_EQ(lists.size(), 6);
    const int list = column(rows, "list"), area = column(rows, "area");
    // Recomputes each list's figures from the table, and expects the lists in the order of
    // listNames. Rows with areas 5 and 9 give count 2 and largest 9; a list without rows must
    // still be there, with 0 for both.
    for (int k = 0; k < 6; ++k) {
        const QJsonObject l = lists[k].toObject();
        EXPECT_EQ(l.value("list").toString(), listNames[k]);
        int count = 0;
        double largest = 0.0;
        for (int i = 1; i < rows.size(); ++i)
            if (rows[i][list] == listNames[k]) {
                ++count;
                largest = std::max(largest, rows[i][area].toDouble());
            }
        EXPECT_EQ(l.value("count").toInt(), count) << listNames[k];
        EXPECT_EQ(l.value("largest_area").toDouble(), largest) << listNames[k];
    }
}

TEST_F(ToolOutputs, QuietSaysNothingAndProgressIsForcedOnStderr)
{
    const Outcome quiet = runOnSample(path("quiet"), {"-q"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err.toStdString();
    EXPECT_TRUE(quiet.out.isEmpty()) << quiet.out.toStdString();
    EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.toStdString();
    for (const QString& f : resultFiles)
        EXPECT_TRUE(QFileInfo::exists(path("quiet/" + f))) << f.toStdString();

    // An explicit --progress outweighs --quiet for the bar alone: stdout stays empty and stderr
    // holds nothing but the bar.
    const Outcome progress = runOnSample(path("progress"), {"--quiet", "--progress"});
    ASSERT_EQ(progress.exitCode, 0) << progress.err.toStdString();
    EXPECT_TRUE(progress.out.isEmpty()) << progress.out.toStdString();
    EXPECT_EQ(progress.err, QString(gdalProgress) + "\n");
    // The report changes nothing in the results.
    for (const QString& f : resultFiles.mid(0, 6) + QStringList{"summary.csv"})
        EXPECT_EQ(readAll(path("quiet/" + f)), readAll(path("progress/" + f))) << f.toStdString();
}

// The tool on a terminal: `script` (util-linux) runs it in a pseudo-terminal
// and passes on what it prints there.
Outcome runOnTerminal(const QStringList& arguments)
{
    QStringList quoted{QStringLiteral(VQMICRO_PATH)};
    // The command reaches `script` as one string that a shell splits again, so each argument is
    // put in single quotes. A quote inside closes them, adds an escaped quote and reopens them:
    // it's becomes 'it'\''s'.
    for (const QString& a : arguments)
        quoted << "'" + QString(a).replace("'", "'\\''") + "'";
    QProcess process;
    // -e hands on the tool's own exit code, without which the checks on it would mean nothing; -q
    // leaves out the start and end messages of `script`, and the typescript goes to /dev/null.
    process.start("script", {"-qec", quoted.join(' '), "/dev/null"});
    EXPECT_TRUE(process.waitForFinished(240000));
    Outcome o;
    // A run that crashed gets -1, so it cannot pass for a success.
    o.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // The pseudo-terminal merges the tool's stdout and stderr, so both are in `out` and `err`
    // stays empty.
    o.out = QString::fromUtf8(process.readAllStandardOutput());
    return o;
}

class ToolOnATerminal : public ToolOutputs
{
protected:
    // The list ends with --out, so the first argument a test appends must be the output directory.
    QStringList run() const
    {
        return {"run", "--grid", sample("surface.zgk"), "--contours", sample("contours.txt"), "--faults",
                sample("faults.txt"), "--out"};
    }
};

TEST_F(ToolOnATerminal, ShowsTheProgress)
{
    const Outcome shown = runOnTerminal(run() + QStringList{path("shown")});
    ASSERT_EQ(shown.exitCode, 0) << shown.out.toStdString();
    EXPECT_TRUE(shown.out.contains(gdalProgress)) << shown.out.toStdString();
    EXPECT_TRUE(shown.out.contains("analysing")) << shown.out.toStdString();
}

TEST_F(ToolOnATerminal, HidesTheProgressWhenQuietOrAskedTo)
{
    const QStringList run = this->run();
    const Outcome quiet = runOnTerminal(run + QStringList{path("quiet"), "-q"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.out.toStdString();
    EXPECT_TRUE(quiet.out.trimmed().isEmpty()) << quiet.out.toStdString();
    // Turning the progress off hides only the bar; the ordinary messages must still come, unlike
    // with -q.
    const Outcome hidden = runOnTerminal(run + QStringList{path("hidden"), "--progress", "false"});
    ASSERT_EQ(hidden.exitCode, 0) << hidden.out.toStdString();
    EXPECT_FALSE(hidden.out.contains("0...10")) << hidden.out.toStdString();
    EXPECT_TRUE(hidden.out.contains("analysing")) << hidden.out.toStdString();
}

TEST_F(ToolOutputs, GeoPackageHoldsEveryLayerWithItsDefaultStyle)
{
    // Gives the value as a separate word, once as false and once as no; both must count as off.
    const Outcome o = runOnSample(path("closed"), {"--find-open-structures", "false", "--find-fault-structures", "no"});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    Dataset gpkg = openVector(path("closed/structures.gpkg"));
    ASSERT_TRUE(gpkg);
    for (const char* list : listNames) {
        OGRLayer* layer = gpkg->GetLayerByName(list);
        // The layers of the kinds switched off must still exist, only without features.
        ASSERT_NE(layer, nullptr) << list;
        // A flag followed by a separate false is switched off.
        EXPECT_EQ(layer->GetFeatureCount() > 0, QByteArray(list).startsWith("closed")) << list;
    }
    OGRLayer* styles = gpkg->GetLayerByName("layer_styles");
    ASSERT_NE(styles, nullptr);
    QStringList styled;
    for (auto& style : *styles) {
        const QString table = style->GetFieldAsString("f_table_name");
        styled << table;
        EXPECT_EQ(style->GetFieldAsInteger("useAsDefault"), 1);
        // Polygons filled, but the spill paths: lines.
        EXPECT_TRUE(QByteArray(style->GetFieldAsString("styleQML"))
                        .contains(table == "spill_paths" ? "SimpleLine" : "SimpleFill"))
            << table.toStdString();
        EXPECT_NE(gpkg->GetLayerByName(table.toUtf8().constData()), nullptr) << table.toStdString();
    }
    // Both lists are sorted because the order of the style rows does not matter. Comparing whole
    // lists finds a layer without a style as well as one styled twice.
    styled.sort();
    QStringList layers(std::begin(listNames), std::end(listNames));
    layers << "traps" << "spill_paths";
    layers.sort();
    EXPECT_EQ(styled, layers);
}

TEST_F(ToolOutputs, MistypedOptionsSuggestTheNearestVisibleOne)
{
    struct Case
    {
        QStringList options;
        const char* message;
    };
    const Case cases[] = {
        {{"--min-aera", "5"}, "unknown option --min-aera; did you mean --min-area? (see --help)"},
        {{"--z-postive", "up"}, "unknown option --z-postive; did you mean --z-positive? (see --help)"},
        {{"--contour", "x"}, "unknown option --contour; did you mean --contours? (see --help)"},
        {{"--smooth"}, "unknown option --smooth; did you mean --smooth-outlines? (see --help)"},
        {{"--jsno"}, "unknown option --jsno; did you mean --json? (see --help)"},
        // The hidden option is accepted but never offered.
        {{"--spare-flg"}, "unknown option --spare-flg (see --help)"},
        {{"--colour-ramp", "viridis"}, "unknown option --colour-ramp (see --help)"},
    };
    for (const Case& c : cases) {
        const Outcome o = runOnSample(path("typo"), c.options);
        EXPECT_EQ(o.exitCode, 2) << c.options.join(' ').toStdString();
        // The whole message is compared, not a part of it, so a suggestion where none is expected
        // fails too.
        EXPECT_EQ(o.err.trimmed().toStdString(), std::string("vqmicro: ") + c.message);
    }
    // No case may have created the output directory they all name: the options are refused before
    // anything is written.
    EXPECT_FALSE(QFileInfo::exists(path("typo")));

    const Outcome spare = runOnSample(path("spare"), {"--spare-flag", "true", "-q"});
    EXPECT_EQ(spare.exitCode, 0) << spare.err.toStdString();

    // The help offers the tool's own options.
    const Outcome help = runTool({"run", "--help"});
    // The line break and two spaces before the name require the option to begin a line of the
    // help; a mention within a sentence does not count.
    for (const char* option : {"--z-positive down|up", "--max-area X", "-q, --quiet", "--json", "--progress",
                               "--band N", "--overwrite[=BOOL]"})
        EXPECT_TRUE(help.out.contains(QString("\n  ") + option)) << option;
}

} // namespace
