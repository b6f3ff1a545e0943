#pragma once

#include "analysis/VqMicroStructure.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// The six output lists of the analyser, in the order it fills them.
struct ResultList
{
    const char* name;   // "closedPositive": layer and file name
    const char* prefix; // "cp": the front of each result's name
    const char* kind;   // "closed", "fault" or "open"
    const char* cls;    // "positive" or "negative"
    VqPlineList VqMicroStructure::*list;
};
extern const ResultList resultLists[6];

// One structure with the measures the analyser wrote into its name,
// "cp=0,10.000000,0.00,141.42,100.00": position in the list when it was
// named, area / 1000, relief, bounding and inscribed diameter.
struct Structure
{
    const ResultList* list = nullptr;
    const VqPline* outline = nullptr;
    QString name;
    bool parsed = false;
    int index = -1;
    double area = 0.0; // square map units
    double relief = 0.0;
    double boundingDiameter = 0.0;
    double inscribedDiameter = 0.0;
};

Structure parseStructure(const ResultList& list, const VqPline& outline);
QVector<Structure> collectStructures(const VqMicroStructure& analyser);

// structures.gpkg: one polygon layer per non-empty list with the measures as
// typed fields, in the grid's spatial reference when there is one.
void writeStructureGeoPackage(const QString& path, const QVector<Structure>& structures, const QByteArray& srsWkt);
// summary.csv: one row per structure, the same fields.
void writeSummaryCsv(const QString& path, const QVector<Structure>& structures);
