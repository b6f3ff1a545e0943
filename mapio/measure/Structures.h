#pragma once

#include "analysis/VqMicroStructure.h"
#include "analysis/VqRunOptions.h"

#include <QByteArray>
#include <QRgb>
#include <QString>
#include <QVariant>
#include <QVector>

#include <limits>

struct SurfaceGrid;

// Which way the grid's values grow: Down on depth maps (the default: a larger
// value lies deeper), Up on elevation maps.
enum class ZPositive { Down, Up };

// How a list's structures are drawn, in the picture and in the GeoPackage's
// layer styles: a translucent fill, an outline, dashed for the noses.
struct ListStyle
{
    QRgb fill; // with alpha
    QRgb line;
    bool dashed;
};

// The six output lists of the analyser, in the order it fills them.
struct ResultList
{
    const char* name;   // "closedPositive": layer and file name
    const char* prefix; // "cp": the front of each result's name
    const char* kind;   // "closed", "fault" or "open"
    const char* cls;    // the library's class: "positive" or "negative"
    VqPlineList VqMicroStructure::*list;
    ListStyle style;
};
extern const ResultList resultLists[6];

constexpr double noValue = std::numeric_limits<double>::quiet_NaN();

// One structure with all its measures: those the analyser wrote into its
// name, "cp=0,10.000000,0.00,141.42,100.00" (position in the list when it
// was named, area / 1000, relief, bounding and inscribed diameter), and those
// measured on the grid and the contours afterwards. A measure a structure
// does not have is NaN.
struct Structure
{
    const ResultList* list = nullptr;
    const VqPline* outline = nullptr;
    QString name;
    bool parsed = false; // the name read as the analyser's measures
    int listIndex = -1;
    double area = 0.0; // square map units
    double relief = 0.0;
    double boundingDiameter = 0.0;
    double inscribedDiameter = 0.0;

    // Geologically high or low: from the library's class, the sign of the
    // reference value the class was decided on, and the z direction.
    bool high = false;
    // Closed contours and fault closures: the value of the contour that
    // closes the structure, and the height of the crest above it (below it
    // for a low), positive for a proper closure. NaN for noses.
    double closingLevel = noValue;
    double closureHeight = noValue;
    // The grid node inside the outline that lies highest for a high (lowest
    // for a low), geologically: the smallest value of a high on a depth map.
    // NaN when no grid node with a value lies inside.
    double crestX = noValue;
    double crestY = noValue;
    double crestZ = noValue;
    // Noses: the mean grid value along the outline. NaN for closures.
    double outlineLevel = noValue;
    // Noses that are the plunge of a closure: the closure's name up to its
    // first measure ("cp=3"); empty otherwise (see namePlungedClosures).
    QString plungeOf;

    bool isNose() const { return list && list->kind[0] == 'o'; }
};

// Reads the analyser's measures from a result's name; `parsed` says whether
// the name held them.
Structure parseStructure(const ResultList& list, const VqPline& outline);

// Every structure of the analyser's six lists, in list order, with the
// measures its name holds (parseStructure). The records point into the
// analyser's lists.
QVector<Structure> collectStructures(const VqMicroStructure& analyser);

// Every structure of the analyser's six lists, in list order, with all
// measures. `contours` are the contours the analysis was given (the host's
// own list: run() consumes the analyser's copy) and `grid` the grid it was
// given (run() releases the analyser's values); they give the closing level,
// the crest and the level along nose outlines. The records point into the
// analyser's lists.
QVector<Structure> measureStructures(const VqMicroStructure& analyser, const VqPlineList& contours,
                                     const SurfaceGrid& grid, ZPositive zPositive);

// Fills plungeOf of each nose that is the plunge of a closure: the nearest
// closure within `distance` is of its own class (VqClosureNeighbours::plungedClosure).
void namePlungedClosures(QVector<Structure>& structures, const VqMicroStructure& analyser, double distance);

// The measures of a run with `refinements`, as the hosts give them: with the
// closures' shoulders dropped, each nose that is a closure's plunge names it.
QVector<Structure> measureStructures(const VqMicroStructure& analyser, const VqPlineList& contours,
                                     const SurfaceGrid& grid, ZPositive zPositive, const VqRefinements& refinements);

// Removes, and deletes, the structures of the analyser's six lists whose
// area exceeds `maxArea`: a filter of the host's on finished results.
// Returns how many went.
int dropStructuresLargerThan(VqMicroStructure& analyser, double maxArea);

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

// The value as text outputs write it: numbers with the field's decimals and
// a point, text unchanged, the empty string for null. The second form takes
// the value the field gave.
QString fieldText(const StructureField& field, const Structure& s);
QString fieldText(const StructureField& field, const QVariant& value);

// The QGIS style (QML) of a list's layer: one symbol in the picture's fill
// and outline. structures.gpkg holds it as each layer's default style.
QString layerStyleQml(const ResultList& list);

// structures.gpkg: one polygon layer per list, always all six, with every
// field typed, in the grid's spatial reference when there is one, and a
// layer style for each in the table QGIS reads (layer_styles).
void writeStructureGeoPackage(const QString& path, const QVector<Structure>& structures, const QByteArray& srsWkt);
// summary.csv: a header of the field names and one row per structure.
void writeSummaryCsv(const QString& path, const QVector<Structure>& structures);
// A CSV cell: the text as it is, or quoted (quotes doubled) when it holds a
// comma, a quote or a line break.
QString csvCell(const QString& text);
// The structures of each list in brief, in list order, empty lists too.
struct ListSummary
{
    const ResultList* list;
    int count;
    double largestArea; // 0 for an empty list
    double maxRelief;
    double maxDiameter; // bounding diameter
};
QVector<ListSummary> summarizeLists(const QVector<Structure>& structures);

// The same tables as JSON: {"lists": [{"list", "count", "largest_area",
// "max_relief", "max_diameter"}, ...], "structures": [{field: value, ...},
// ...]}, with null for missing values.
QByteArray structuresJson(const QVector<Structure>& structures);
