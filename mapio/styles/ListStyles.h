#pragma once

#include <QRgb>
#include <QString>
#include <QVector>

struct ResultList;
struct Structure;
struct VqResultList;

// How a list's structures are drawn, in the picture and in the GeoPackage's
// layer styles: a translucent fill, an outline, dashed for the noses.
struct ListStyle
{
    QRgb fill; // with alpha
    QRgb line;
    bool dashed;
};

// The style of a list's structures: warm colours for the positive class,
// cool ones for the negative; the kind (closed, fault, open) shows in the
// shade and in the outline, dashed for the noses.
const ListStyle& listStyle(const VqResultList& list);

// The style of structures of a list's kind that are highs (warm colours)
// or lows (cool ones), whatever the sign of the values and the direction of
// z: the colours of the positive and the negative lists.
const ListStyle& reliefStyle(const VqResultList& list, bool high);

// Whether a list's layer is drawn as highs: as most of its structures are;
// a list without any, as the run's other structures class their lists (the
// positive class as the highs when there are none, as on a depth map).
bool listDrawnHigh(const ResultList& list, const QVector<Structure>& structures);

// The QGIS style (QML) of a list's layer: one symbol in the picture's fill
// and outline. structures.gpkg holds it as each layer's default style, in
// the colours of the relief the layer's structures have (listDrawnHigh).
QString layerStyleQml(const ResultList& list);
QString layerStyleQml(const ListStyle& style);

// The same style as OGC Symbology Encoding, for clients that read SLD: the
// layer `layer` drawn in `style`.
QString sldStyle(const char* layer, const ListStyle& style);

// How the traps are drawn: each closure's trap at its spill level a pale
// green wash inside a thin green outline, the spill paths dark violet lines
// from the spill point (marked by a ring) up the trap they spill into.
struct TrapStyle
{
    QRgb fill; // with alpha
    QRgb line;
    QRgb path;
};
extern const TrapStyle trapStyle;

// The QGIS styles (QML) of the traps layer (polygons) and of the
// spill_paths layer (lines), and the same as SLD.
QString trapLayerStyleQml();
QString spillPathStyleQml();
QString trapSldStyle();
QString spillPathSldStyle();
