/*
 * Picks the source of the contour values of a line layer, either one attribute field or the z of
 * the lines, from summaries of the fields instead of the layer itself. Field names are cut into
 * words and matched against identifier and level lists; chooseValueField combines those verdicts
 * with the type and value spread to sort the numeric fields into groups, then takes a lone
 * candidate or throws InputError. summarizeIntegers has to run on an integer field before the
 * choice, since a summary left at its defaults counts as neither sequence nor distinct.
 */
#include "mapio/read/ValueField.h"

#include "mapio/InputError.h"

#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace {

// The words of a field name, lower case: "Depth_m" -> depth, m;
// "lineId" -> line, id.
QStringList nameWords(const QString& name)
{
    QString spaced;
    for (int i = 0; i < name.size(); ++i) {
        // Only a step from lower to upper case splits a word, so "OBJECTID" stays whole, which is
        // why the identifier list holds "objectid" beside "id".
        if (i > 0 && name[i].isUpper() && name[i - 1].isLower())
            spaced += QLatin1Char(' ');
        spaced += name[i];
    }
    static const QRegularExpression separators(QStringLiteral("[^a-z0-9]+"));
    return spaced.toLower().split(separators, Qt::SkipEmptyParts);
}

bool isNumeric(const FieldSummary& f)
{
    return f.type == FieldSummary::Type::Integer || f.type == FieldSummary::Type::Real;
}

QString quotedNames(const QVector<FieldSummary>& fields, const QVector<int>& indices)
{
    QStringList names;
    for (int i : indices)
        names << QLatin1Char('"') + fields[i].name + QLatin1Char('"');
    return names.join(QLatin1String(", "));
}

} // namespace

bool isIdentifierName(const QString& name)
{
    const QStringList words = nameWords(name);
    static const QStringList identifiers = {QStringLiteral("id"),  QStringLiteral("fid"), QStringLiteral("oid"),
                                            QStringLiteral("gid"), QStringLiteral("uid"), QStringLiteral("objectid")};
    // The last word decides: "line_id" is an identifier, "id_depth" is not and can still pass as a
    // level.
    return !words.isEmpty() && identifiers.contains(words.last());
}

bool isLevelName(const QString& name)
{
    // Tested first so that "level_id" does not become a level through its first word.
    if (isIdentifierName(name))
        return false;
    // These must match a whole word, as prefixes they would also take "zone" or "timestamp"; the
    // stems below match beginnings, so "elevation" and "depths" pass.
    static const QStringList whole = {QStringLiteral("z"), QStringLiteral("twt"), QStringLiteral("time")};
    static const QStringList stems = {QStringLiteral("elev"),   QStringLiteral("level"),   QStringLiteral("depth"),
                                      QStringLiteral("height"), QStringLiteral("contour"), QStringLiteral("value")};
    for (const QString& word : nameWords(name)) {
        if (whole.contains(word))
            return true;
        for (const QString& stem : stems)
            if (word.startsWith(stem))
                return true;
    }
    return false;
}

void summarizeIntegers(std::vector<int64_t> values, FieldSummary& field)
{
    std::sort(values.begin(), values.end());
    // Equal values are neighbours after the sort. A single value is not called distinct, so a
    // layer with one contour does not lose its value field as an identifier.
    const bool distinct = values.size() >= 2 && std::adjacent_find(values.begin(), values.end()) == values.end();
    field.allDistinct = distinct;
    // With distinct sorted values, a span of count - 1 leaves no gaps: 1, 2, 3, 4 gives 4 - 1 = 3,
    // while 0, 10, 20 spans 20 against 2. `distinct` comes first because front() and back() need a
    // vector that is not empty.
    field.isSequence = distinct && (values.front() == 0 || values.front() == 1)
                       && values.back() - values.front() == int64_t(values.size()) - 1;
}

ValueSource chooseValueField(const QVector<FieldSummary>& fields, bool linesHaveZ, const QString& requested,
                             const QString& context)
{
    QVector<int> all(fields.size());
    std::iota(all.begin(), all.end(), 0);
    // A requested field skips the identifier rules, so even "ID" can be asked for. Case is
    // ignored, and of names differing only in case the first is taken.
    if (!requested.isEmpty()) {
        const auto match = std::find_if(fields.begin(), fields.end(), [&](const FieldSummary& f) {
            return f.name.compare(requested, Qt::CaseInsensitive) == 0;
        });
        if (match == fields.end())
            throw InputError(QStringLiteral("%1 has no field \"%2\" (fields: %3)")
                                 .arg(context, requested, quotedNames(fields, all)));
        if (!isNumeric(*match) && match->type != FieldSummary::Type::Text)
            throw InputError(QStringLiteral("%1: field \"%2\" does not hold numbers").arg(context, match->name));
        return {int(match - fields.begin()), QStringLiteral("as asked")};
    }

    // All-distinct integers count as identifiers only when z offers another source; without z,
    // contours 100, 250 and 300 with one line each would otherwise lose their field. This test
    // runs before the level names, so it also holds for a field named like a level.
    auto isIdentifier = [&](const FieldSummary& f) {
        return f.isFidColumn || isIdentifierName(f.name)
               || (f.type == FieldSummary::Type::Integer && (f.isSequence || (f.allDistinct && linesHaveZ)));
    };
    QVector<int> levels, others, identifiers;
    for (int i = 0; i < fields.size(); ++i) {
        if (!isNumeric(fields[i]))
            continue;
        if (isIdentifier(fields[i]))
            identifiers << i;
        else
            (isLevelName(fields[i].name) ? levels : others) << i;
    }
    const QString leftOut = identifiers.isEmpty() ? QString()
                                                  : QStringLiteral("; identifiers left out: %1")
                                                        .arg(quotedNames(fields, identifiers));
    if (levels.size() == 1)
        return {levels[0], QStringLiteral("named like a level") + leftOut};
    if (levels.size() > 1)
        throw InputError(QStringLiteral("%1: more than one field is named like a contour level (%2); name the one "
                                        "holding the contour values with --value-field")
                             .arg(context, quotedNames(fields, levels)));
    // The order of these checks is the ranking: one level name beats z, and z beats other numeric
    // fields. Index -1 is what makes fromZ() true.
    if (linesHaveZ)
        return {-1, QStringLiteral("no field named like a level") + leftOut};
    if (others.size() == 1)
        return {others[0], QStringLiteral("the only numeric field that is no identifier") + leftOut};
    if (others.size() > 1)
        throw InputError(QStringLiteral("%1: cannot tell which field holds the contour values (candidates: %2; none "
                                        "is named like a level and the lines have no z); name it with --value-field")
                             .arg(context, quotedNames(fields, others)));
    throw InputError(QStringLiteral("%1 has no numeric field for the contour values (fields: %2%3) and no z on its "
                                    "lines; name a field with --value-field")
                         .arg(context, fields.isEmpty() ? QStringLiteral("none") : quotedNames(fields, all),
                              identifiers.isEmpty() ? QString()
                                                    : QStringLiteral("; %1 taken for identifiers")
                                                          .arg(quotedNames(fields, identifiers))));
}
