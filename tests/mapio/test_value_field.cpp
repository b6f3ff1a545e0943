// The rules that pick a contour layer's value field: identifiers are never
// taken, level names come first, then the lines' z, and anything still
// ambiguous stops with the candidates named.

#include "mapio/InputError.h"
#include "mapio/read/ValueField.h"

#include <gtest/gtest.h>

namespace {

using Type = FieldSummary::Type;

FieldSummary field(const char* name, Type type, std::vector<int64_t> integers = {})
{
    FieldSummary f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    if (!integers.empty())
        summarizeIntegers(integers, f);
    return f;
}

// The chosen field's name, "z" for the lines' z, or "error: <message>".
QString choice(const QVector<FieldSummary>& fields, bool linesHaveZ, const QString& requested = QString())
{
    try {
        const ValueSource s = chooseValueField(fields, linesHaveZ, requested, QStringLiteral("c.gpkg: layer \"c\""));
        return s.fromZ() ? QStringLiteral("z") : fields[s.field].name;
    } catch (const InputError& e) {
        return QStringLiteral("error: ") + e.message();
    }
}

TEST(ValueField, IntegerSummariesTellSequencesAndDistinctValues)
{
    const struct
    {
        std::vector<int64_t> values;
        bool sequence, distinct;
    } cases[] = {
        {{3, 0, 2, 1}, true, true},          // gdal_contour's ID, in any order
        {{1, 2, 3}, true, true},             // numbered from 1
        {{1200, 1210, 1190}, false, true},   // one line per level
        {{1200, 1210, 1200}, false, false},  // levels repeat
        {{0, 1, 1, 2}, false, false},
        {{7}, false, false},                 // one value says nothing
    };
    for (const auto& c : cases) {
        FieldSummary f;
        summarizeIntegers(c.values, f);
        EXPECT_EQ(f.isSequence, c.sequence) << c.values.size() << " values from " << c.values.front();
        EXPECT_EQ(f.allDistinct, c.distinct) << c.values.size() << " values from " << c.values.front();
    }
}

TEST(ValueField, NamesReadAsIdentifiersOrLevels)
{
    for (const char* name : {"ID", "fid", "OBJECTID", "ogc_fid", "contour_id", "LineId", "GID"})
        EXPECT_TRUE(isIdentifierName(name)) << name;
    for (const char* name : {"elev", "ELEVATION", "Value", "level", "depth_m", "Z", "Height", "TIME", "twt_ms",
                             "contour", "CONTOUR_VALUE", "zValue"})
        EXPECT_TRUE(isLevelName(name)) << name;
    for (const char* name : {"name", "zone", "timestamp_id", "contour_id", "valid", "owner", "kind"})
        EXPECT_FALSE(isLevelName(name)) << name;
}

TEST(ValueField, IdentifiersAreNeverTakenByDefault)
{
    const std::vector<int64_t> ids = {0, 1, 2, 3, 4};
    const std::vector<int64_t> levels = {1200, 1205, 1200, 1210, 1215};
    const struct
    {
        const char* what;
        QVector<FieldSummary> fields;
        bool z;
        QString expected;
    } cases[] = {
        // gdal_contour -a elev: ID first, then the level.
        {"gdal_contour", {field("ID", Type::Integer, ids), field("elev", Type::Real)}, false, "elev"},
        // gdal_contour -3d without -a: ID and z; the z wins.
        {"gdal_contour -3d", {field("ID", Type::Integer, ids)}, true, "z"},
        // A level-named field beats z.
        {"3d with level", {field("ID", Type::Integer, ids), field("depth", Type::Real)}, true, "depth"},
        // An unnamed integer 0..n-1 is an identifier whatever its name.
        {"sequence", {field("n", Type::Integer, ids), field("kote", Type::Real)}, false, "kote"},
        // All-distinct integers with z beside them are an identifier too.
        {"distinct with z", {field("seg", Type::Integer, {5, 9, 17, 21})}, true, "z"},
        // Without z, distinct integers may well be one line per level.
        {"distinct without z", {field("iso", Type::Integer, {1200, 1210, 1220})}, false, "iso"},
        {"repeating integers", {field("FID", Type::Integer, ids), field("kote", Type::Integer, levels)}, false, "kote"},
        {"text is no default", {field("name", Type::Text), field("zval", Type::Real)}, false, "zval"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choice(c.fields, c.z), c.expected) << c.what;

    // The layer's FID column, whatever it is called.
    FieldSummary fidColumn = field("nummer", Type::Integer, levels);
    fidColumn.isFidColumn = true;
    EXPECT_EQ(choice({fidColumn, field("wert", Type::Real)}, false), "wert");
}

TEST(ValueField, AmbiguousOrMissingValuesStopWithTheCandidates)
{
    const std::vector<int64_t> ids = {0, 1, 2};
    const QString twoLevels = choice({field("elev", Type::Real), field("depth", Type::Real)}, true);
    EXPECT_TRUE(twoLevels.startsWith("error: c.gpkg: layer \"c\": more than one field is named like a contour level"))
        << twoLevels.toStdString();
    EXPECT_TRUE(twoLevels.contains("\"elev\", \"depth\""));

    const QString twoOthers = choice({field("ID", Type::Integer, ids), field("a", Type::Real), field("b", Type::Real)}, false);
    EXPECT_TRUE(twoOthers.contains("cannot tell which field holds the contour values (candidates: \"a\", \"b\""))
        << twoOthers.toStdString();

    const QString onlyIds = choice({field("ID", Type::Integer, ids)}, false);
    EXPECT_TRUE(onlyIds.startsWith("error: c.gpkg: layer \"c\" has no numeric field for the contour values"))
        << onlyIds.toStdString();
    EXPECT_TRUE(onlyIds.contains("\"ID\" taken for identifiers"));
}

TEST(ValueField, ARequestedFieldIsTakenAsItIs)
{
    const QVector<FieldSummary> fields = {field("ID", Type::Integer, {0, 1, 2}), field("label", Type::Text),
                                          field("when", Type::Other)};
    EXPECT_EQ(choice(fields, true, "id"), "ID"); // even an identifier, in any case
    EXPECT_EQ(choice(fields, false, "label"), "label");
    EXPECT_TRUE(choice(fields, false, "when").contains("field \"when\" does not hold numbers"));
    EXPECT_TRUE(choice(fields, false, "elev").contains("has no field \"elev\" (fields: \"ID\", \"label\", \"when\")"));
}

} // namespace
