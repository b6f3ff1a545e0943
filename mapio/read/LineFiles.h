#pragma once

#include "mapio/MapExtent.h"

#include <QByteArray>
#include <QString>

class OGRGeometry;
class VqPlineList;

// Contour value as the library reads it back from a polyline's name.
QByteArray contourValueText(double value);

// Appends the lines of one geometry: line strings and the parts of
// multi-lines as they are, polygon rings as closed lines, each named `name`
// or, with `nameFromZ`, with the z of its first node. Lines of fewer than two
// nodes are left out. Returns how many lines were appended.
int appendLines(const OGRGeometry& geometry, const QByteArray& name, bool nameFromZ, VqPlineList& out);

// The rules every line input follows, for the readers here and for hosts
// that take lines in memory. checkCoordinates throws InputError at the first
// node of lines [from, end) that is not finite or lies beyond ±1e10,
// checkValue at such a contour value; `path` and `where` name the input and
// the feature. containsPolygon: whether a geometry is or holds a polygon,
// which contours may not be. hasNonZeroZ: whether any node has a z other
// than 0.
void checkCoordinates(const VqPlineList& lines, int from, const QString& path, const QString& where);
void checkValue(double value, const QString& path, const QString& where);
bool containsPolygon(const OGRGeometry& geometry);
// Why polygon contours are refused, as every host words it: after a layer
// that holds polygons only ("holds polygons (contour bands, as gdal_contour
// -p writes them); give the contours as lines ..."), and after one polygon
// feature among lines ("is a polygon; give the contours as lines ...").
QString polygonLayerRefusal();
QString polygonFeatureRefusal();
bool hasNonZeroZ(const OGRGeometry& geometry);

// What was read from a line file, for the console.
struct LineFileInfo
{
    QString format;      // "polyline text" or the OGR driver's name
    QString layer;       // OGR layer read; empty for polyline text
    QString valueField;  // field the contour values came from
    QString valueReason; // why that field (or z) was taken
    bool valuesFromZ = false; // no value field: the values are the lines' z
    int skipped = 0;     // features without a line geometry or a value
    bool hasSrs = false; // the layer carries a spatial reference
    QString reprojectedFrom; // the layer's spatial reference when the lines were reprojected to the grid's
    MapExtent extent;    // of the lines read, after any reprojection
};

// Reads the lines of a polyline text file or of one line layer of any vector
// file OGR reads (the first layer unless `layer` names one). For contours,
// `valueField` names the field holding the contour value (empty: chosen by
// chooseValueField), and each polyline's name receives the value as text;
// polygon layers are refused. Lines of a layer whose spatial reference
// differs from `gridSrsWkt` (when both have one) are reprojected to it. A
// path of GDAL's virtual file systems (/vsizip/ ...) reaches the vector
// files OGR reads. Throws InputError naming the file and the problem, and the feature for a
// coordinate or value that is not finite or beyond ±1e10.
LineFileInfo readLineFile(const QString& path, const QString& layer, bool contours, const QString& valueField,
                          const QByteArray& gridSrsWkt, VqPlineList& out);
