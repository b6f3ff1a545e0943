#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <vector>

// What the value-field rules need to know of one attribute field of a
// contour layer (an OGR layer, a data-frame column): its name, its type and,
// for integer fields, how its values are spread.
struct FieldSummary
{
    enum class Type { Integer, Real, Text, Other };
    QString name;
    Type type = Type::Other;
    bool isFidColumn = false;     // the layer's own feature-id column
    bool isSequence = false;      // integers 0..n-1 or 1..n, each once
    bool allDistinct = false;     // integers that all differ
};

// Fills isSequence and allDistinct from the field's values (the set ones).
void summarizeIntegers(std::vector<int64_t> values, FieldSummary& field);

// Where the contour values come from.
struct ValueSource
{
    int field = -1;    // index into the summaries; -1: the z of the lines
    QString reason;    // for the console: "named like a level", "the only numeric field" ...
    bool fromZ() const { return field < 0; }
};

// The field of a contour layer that holds the contour values. A requested
// field is taken as it is when it exists and holds numbers or text. Without
// one, identifiers are never taken (ID, FID, OBJECTID and the like, the
// layer's FID column, integers 0..n-1, and integers all distinct when the
// lines have z); a numeric field named like a level (elev, value, level,
// depth, z, height, time, twt, contour) comes first, then the z of 3D lines,
// then the one numeric field left. Throws InputError, its message starting
// with `context` ("contours.gpkg: layer \"contours\""), when the field asked
// for is missing or no single candidate is left; the message lists the
// candidates.
ValueSource chooseValueField(const QVector<FieldSummary>& fields, bool linesHaveZ, const QString& requested,
                             const QString& context);

// Whether a field name reads as an identifier ("ID", "FID", "line_id") or
// as a level ("elev", "Depth_m", "TWT").
bool isIdentifierName(const QString& name);
bool isLevelName(const QString& name);
