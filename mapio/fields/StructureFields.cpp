/*
 * Holds the column tables from which structure outputs are written. Each row pairs a name, type,
 * unit and description with a capture-free function that reads one value from a Structure and
 * gives a null QVariant where there is none. Writers take a table from outputFields or
 * trapLayerFields, call each row's value function and, for text, pass the result to fieldText,
 * where null becomes the empty string. The combined tables are copies made on first use, so
 * outputFields and trapLayerFields must not be called while other static objects are still being
 * set up.
 */
#include "mapio/fields/StructureFields.h"

#include <cmath>

namespace {

// For measures that carry their own absence as NaN: null goes out in its place, so no text output
// shows "nan" as if it were a number.
QVariant real(double v)
{
    return std::isnan(v) ? QVariant() : QVariant(v);
}

// For measures whose presence hangs on the parsed flag: the number itself is not looked at, so
// whatever an unparsed structure holds in the field is never written as measured.
QVariant measure(const Structure& s, double v)
{
    return s.parsed ? QVariant(v) : QVariant();
}

} // namespace

// The order of the rows is the order of the columns. trapLayerFields finds "list", "list_index"
// and "name" by their text, so a renamed row would drop out of the trap layers without an error.
// Integers have no NaN, hence the other tests for null: nose_contours asks isNose, list_index asks
// parsed, and significance_rank takes a rank of 0 as not ranked. The decimals count in text output
// for Real rows alone.
const QVector<StructureField> structureFields = {
    {"list", StructureField::Text, "", "the result list: closedPositive ... openNegative", 0,
     [](const Structure& s) { return QVariant(QString::fromLatin1(s.list->name())); }},
    {"kind", StructureField::Text, "", "closed (a closed contour), fault (a contour closed against a fault) or "
                                       "open (a nose on open contours)", 0,
     [](const Structure& s) { return QVariant(QString::fromLatin1(s.list->kindText())); }},
    {"library_class", StructureField::Text, "", "the analyser's class, positive or negative", 0,
     [](const Structure& s) { return QVariant(QString::fromLatin1(s.list->classText())); }},
    {"relief_type", StructureField::Text, "", "high or low, geologically, on depth and elevation maps alike", 0,
     [](const Structure& s) { return QVariant(QString::fromLatin1(s.high ? "high" : "low")); }},
    {"list_index", StructureField::Integer, "", "position in its list when the analyser named it", 0,
     [](const Structure& s) { return s.parsed ? QVariant(s.listIndex) : QVariant(); }},
    {"area", StructureField::Real, "square map units", "area enclosed by the outline", 3,
     [](const Structure& s) { return measure(s, s.area); }},
    {"relief", StructureField::Real, "grid units", "highest minus lowest grid value inside", 2,
     [](const Structure& s) { return measure(s, s.relief); }},
    {"bounding_diameter", StructureField::Real, "map units", "diameter of the smallest enclosing circle", 2,
     [](const Structure& s) { return measure(s, s.boundingDiameter); }},
    {"inscribed_diameter", StructureField::Real, "map units", "diameter of the largest circle inside", 2,
     [](const Structure& s) { return measure(s, s.inscribedDiameter); }},
    {"closing_level", StructureField::Real, "grid units",
     "value of the contour that closes the structure; null for noses", 3,
     [](const Structure& s) { return real(s.closingLevel); }},
    {"crest_x", StructureField::Real, "map units", "x of the crest: the highest grid node inside for a high, the "
                                                   "lowest for a low", 3,
     [](const Structure& s) { return real(s.crestX); }},
    {"crest_y", StructureField::Real, "map units", "y of the crest", 3,
     [](const Structure& s) { return real(s.crestY); }},
    {"crest_z", StructureField::Real, "grid units", "grid value at the crest", 3,
     [](const Structure& s) { return real(s.crestZ); }},
    {"closure_height", StructureField::Real, "grid units",
     "from the closing level to the crest, positive for a proper closure; null for noses", 3,
     [](const Structure& s) { return real(s.closureHeight); }},
    {"outline_level", StructureField::Real, "grid units",
     "noses: mean grid value along the outline; null for closures", 3,
     [](const Structure& s) { return real(s.outlineLevel); }},
    {"plunge_of", StructureField::Text, "",
     "noses: the closure (cp=3) the nose is the plunge of, when the shoulder refinement is on; empty otherwise", 0,
     [](const Structure& s) { return s.plungeOf.isEmpty() ? QVariant() : QVariant(s.plungeOf); }},
    {"nose_amplitude", StructureField::Real, "grid units",
     "noses: how far the surface along the axis stands out from its flanks, positive for a nose of its relief; "
     "null for closures", 3,
     [](const Structure& s) { return real(s.noseAmplitude); }},
    {"nose_contours", StructureField::Integer, "",
     "noses: how many contours' bends lie in the outline; null for closures", 0,
     [](const Structure& s) { return s.isNose() ? QVariant(s.noseContours) : QVariant(); }},
    {"nose_length", StructureField::Real, "map units", "noses: the outline's length along the plunge; null for closures",
     2, [](const Structure& s) { return real(s.noseLength); }},
    {"significance_rank", StructureField::Integer, "",
     "1 for the most significant structure of its list: closures by column height (closure height without one), "
     "noses by amplitude times contours", 0,
     [](const Structure& s) { return s.rank > 0 ? QVariant(s.rank) : QVariant(); }},
    {"name", StructureField::Text, "", "the analyser's name of the structure", 0,
     [](const Structure& s) { return QVariant(s.name); }},
};

// Except for spills_into, where an empty string means null, a row here is null when its number is
// NaN. column_intervals comes from the structure and not from its trap: rankStructures computes
// it, so the ranking has to run before these columns are written. trapLayerFields leaves out
// spill_x and spill_y by name.
const QVector<StructureField> trapFields = {
    {"spill_level", StructureField::Real, "grid units",
     "level at which the closure's trap spills (a grid value); null when it never spills, and for noses", 3,
     [](const Structure& s) { return real(s.trap.spillLevel); }},
    {"spill_x", StructureField::Real, "map units", "x of the spill point, the grid node where the trap spills", 3,
     [](const Structure& s) { return real(s.trap.spillX); }},
    {"spill_y", StructureField::Real, "map units", "y of the spill point", 3,
     [](const Structure& s) { return real(s.trap.spillY); }},
    {"column_height", StructureField::Real, "grid units",
     "from the crest to the spill level: the highest column the trap can hold", 3,
     [](const Structure& s) { return real(s.trap.columnHeight); }},
    {"column_intervals", StructureField::Real, "contour intervals",
     "the column height in contour intervals; null when the trap never spills, and for noses", 3,
     [](const Structure& s) { return real(s.columnIntervals); }},
    {"trap_area", StructureField::Real, "square map units",
     "area of the trap at its spill level (of a trap that never spills, all it floods)", 3,
     [](const Structure& s) { return real(s.trap.area); }},
    {"trap_volume", StructureField::Real, "square map units x grid units",
     "volume between the spill level and the surface over the trap; null when it never spills", 3,
     [](const Structure& s) { return real(s.trap.volume); }},
    {"spills_into", StructureField::Text, "",
     "the closure whose trap receives the spill (cp=3), edge when it spills off the map or into missing data, "
     "unmapped when into a basin no closure outlines; empty when the trap never spills, and for noses", 0,
     [](const Structure& s) { return s.trap.spillsInto.isEmpty() ? QVariant() : QVariant(s.trap.spillsInto); }},
};

// Both results live until the program ends, so callers may keep the reference.
const QVector<StructureField>& outputFields(bool traps)
{
    // Joined once, on the first call whatever the flag, and reused after that.
    static const QVector<StructureField> withTraps = structureFields + trapFields;
    return traps ? withTraps : structureFields;
}

const QVector<StructureField>& trapLayerFields()
{
    // The lambda runs on the first call only; later calls return the same vector.
    static const QVector<StructureField> fields = [] {
        QVector<StructureField> out;
        // The names drive the outer loop so that their order here decides the columns: "name"
        // comes third although it is the last row of structureFields. qstrcmp compares the text,
        // as equal literals need not share an address.
        for (const char* name : {"list", "list_index", "name"})
            for (const StructureField& f : structureFields)
                if (qstrcmp(f.name, name) == 0)
                    out << f;
        // Six of the eight trap rows pass, in their own order, which with the three above makes
        // nine columns.
        for (const StructureField& f : trapFields)
            if (qstrcmp(f.name, "spill_x") != 0 && qstrcmp(f.name, "spill_y") != 0)
                out << f;
        return out;
    }();
    return fields;
}

// Asks the field for its value and leaves the formatting to the other form, so both write the same
// text.
QString fieldText(const StructureField& field, const Structure& s)
{
    return fieldText(field, field.value(s));
}

// For callers that already hold the value. It must come from the same field, since the field's
// type decides how the variant is read.
QString fieldText(const StructureField& field, const QVariant& v)
{
    if (v.isNull())
        return QString();
    switch (field.type) {
    case StructureField::Text:
        return v.toString();
    case StructureField::Integer:
        return QString::number(v.toInt());
    // Real numbers leave the switch for the return at the end.
    case StructureField::Real:
        break;
    }
    // Fixed notation in the C locale: 1234.5678 with two decimals becomes "1234.57", with a point
    // and no group separators whatever the user's language.
    return QString::number(v.toDouble(), 'f', field.decimals);
}
