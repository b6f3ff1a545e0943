#pragma once

#include "mapio/measure/Structures.h"

#include <QString>
#include <QVariant>
#include <QVector>

// One column of every structure output (GeoPackage layers, summary.csv,
// JSON): its name, its type, its unit and meaning, and its value. Names are
// neither SQL nor Python keywords.
struct StructureField
{
    enum Type { Text, Integer, Real };
    const char* name;
    Type type;
    const char* unit; // "" for text and counts
    const char* description;
    int decimals; // of Real values in text outputs
    // The structure's value: QString, int or double; a null QVariant when the
    // structure has none (NaN measures, the unparsed name's measures).
    QVariant (*value)(const Structure&);
};
extern const QVector<StructureField> structureFields;

// The trap columns, after the others when a run measures traps: spill_level,
// spill_x, spill_y, column_height, trap_area, trap_volume, spills_into; null
// for noses, for closures without a crest, and (but for trap_area) for traps
// that never spill.
extern const QVector<StructureField> trapFields;

// The columns of a run's outputs: structureFields, and trapFields after them
// when the run measured traps. Without traps the outputs are as they always were.
const QVector<StructureField>& outputFields(bool traps);

// The fields of the layers traps and spill_paths: the structure's list,
// list_index and name, then its trap's but the spill point's coordinates.
const QVector<StructureField>& trapLayerFields();

// The value as text outputs write it: numbers with the field's decimals and
// a point, text unchanged, the empty string for null. The second form takes
// the value the field gave.
QString fieldText(const StructureField& field, const Structure& s);
QString fieldText(const StructureField& field, const QVariant& value);
