/*
 * Chooses the fill, outline and dash for result lists and traps, and turns them into style
 * documents: QML for QGIS and SLD for other clients. The list styles sit in one constant table,
 * read either by the sign a list stands for or by whether its structures are highs. The QML and
 * SLD functions are text templates filled from a ListStyle or from trapStyle, so a colour changed
 * in the table or in trapStyle reaches both formats. The styles are constants, so no call depends
 * on an earlier one.
 */
#include "mapio/styles/ListStyles.h"

#include "mapio/measure/ResultList.h"
#include "mapio/measure/Structures.h"

#include "analysis/VqResultLists.h"

#include <QColor>

namespace {

// By kind (closed, fault, open) and class (positive, negative).
const ListStyle listStyles[3][2] = {
    {{qRgba(215, 48, 39, 150), qRgb(150, 20, 15), false}, {qRgba(69, 117, 180, 150), qRgb(25, 60, 130), false}},
    {{qRgba(244, 109, 67, 140), qRgb(170, 60, 20), false}, {qRgba(116, 173, 209, 150), qRgb(40, 100, 150), false}},
    {{qRgba(253, 174, 97, 150), qRgb(190, 110, 20), true}, {qRgba(171, 217, 233, 170), qRgb(60, 130, 170), true}},
};

// Without `alpha` the fourth number is 255 whatever the colour carries, which keeps outlines
// opaque. The trap fill gives "120,200,120,60" with it and would give "120,200,120,255" without.
QString rgbText(QRgb c, bool alpha)
{
    return QStringLiteral("%1,%2,%3,%4").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).arg(alpha ? qAlpha(c) : 255);
}

} // namespace

// The kind is used directly as the row, so its values must stay 0, 1 and 2 in the order of the
// table. The reference points into that table and stays valid for the whole run.
const ListStyle& listStyle(const VqResultList& list)
{
    return listStyles[list.kind][list.positive ? 0 : 1];
}

// Column 0 serves the highs here and the positive lists in listStyle. A negative list whose
// structures are highs therefore gets the warm colours here and the cool ones there.
const ListStyle& reliefStyle(const VqResultList& list, bool high)
{
    return listStyles[list.kind][high ? 0 : 1];
}

// Decides by majority in one pass over the structures of the whole run. The list's own structures
// count first; those of the other lists matter only when it has none.
bool listDrawnHigh(const ResultList& list, const QVector<Structure>& structures)
{
    int highs = 0, lows = 0, asDepth = 0, asElevation = 0;
    for (const Structure& s : structures) {
        // Lists are told apart by address, so `list` must be the very object the structures point
        // to; a copy of it would match none of them.
        if (s.list == &list)
            ++(s.high ? highs : lows);
        // A high in a positive list or a low in a negative one votes for "positive means high";
        // the other two pairings vote against. Each structure's list is dereferenced here, so none
        // may be null.
        ++(s.high == s.list->positive() ? asDepth : asElevation);
    }
    // A tie goes to the highs: 2 highs and 2 lows give true.
    if (highs + lows > 0)
        return highs >= lows;
    // With 5 votes for "positive means high" and 2 against, an empty positive list is drawn high
    // and an empty negative one low; with 2 and 5 it is the reverse. Without any structures 0 >= 0
    // holds, so the positive list is the high one.
    return list.positive() == (asDepth >= asElevation);
}

QString layerStyleQml(const ResultList& list)
{
    return layerStyleQml(list.style());
}

namespace {

// A fill symbol's QML in the style's colours, with an outline this wide (mm).
QString fillStyleQml(const ListStyle& style, const char* outlineWidth)
{
    // The four texts go in through a single arg() call, so none of them is searched for place
    // markers again. Only the fill keeps its alpha.
    return QStringLiteral(
               "<!DOCTYPE qgis PUBLIC 'http://mrcc.com/qgis.dtd' 'SYSTEM'>\n"
               "<qgis version=\"3.22.0\" styleCategories=\"Symbology\">\n"
               " <renderer-v2 type=\"singleSymbol\" symbollevels=\"0\" enableorderby=\"0\" forceraster=\"0\">\n"
               "  <symbols>\n"
               "   <symbol type=\"fill\" name=\"0\" alpha=\"1\" clip_to_extent=\"1\" force_rhr=\"0\">\n"
               "    <layer class=\"SimpleFill\" enabled=\"1\" locked=\"0\" pass=\"0\">\n"
               "     <prop k=\"color\" v=\"%1\"/>\n"
               "     <prop k=\"style\" v=\"solid\"/>\n"
               "     <prop k=\"outline_color\" v=\"%2\"/>\n"
               "     <prop k=\"outline_style\" v=\"%3\"/>\n"
               "     <prop k=\"outline_width\" v=\"%4\"/>\n"
               "     <prop k=\"outline_width_unit\" v=\"MM\"/>\n"
               "     <prop k=\"joinstyle\" v=\"round\"/>\n"
               "    </layer>\n"
               "   </symbol>\n"
               "  </symbols>\n"
               "  <rotation/>\n"
               "  <sizescale/>\n"
               " </renderer-v2>\n"
               " <layerGeometryType>2</layerGeometryType>\n"
               "</qgis>\n")
        .arg(rgbText(style.fill, true), rgbText(style.line, false),
             QLatin1String(style.dashed ? "dash" : "solid"), QLatin1String(outlineWidth));
}

} // namespace

QString layerStyleQml(const ListStyle& style)
{
    return fillStyleQml(style, "0.4");
}

// The header's extern declaration gives this constant external linkage; a namespace-scope const
// would otherwise be private to this source.
const TrapStyle trapStyle = {qRgba(120, 200, 120, 60), qRgb(30, 120, 50), qRgb(110, 30, 140)};

QString trapLayerStyleQml()
{
    return fillStyleQml(ListStyle{trapStyle.fill, trapStyle.line, false}, "0.3");
}

QString spillPathStyleQml()
{
    // The symbol type "line" and geometry type 1 belong together, as "fill" and 2 do in
    // fillStyleQml.
    return QStringLiteral(
               "<!DOCTYPE qgis PUBLIC 'http://mrcc.com/qgis.dtd' 'SYSTEM'>\n"
               "<qgis version=\"3.22.0\" styleCategories=\"Symbology\">\n"
               " <renderer-v2 type=\"singleSymbol\" symbollevels=\"0\" enableorderby=\"0\" forceraster=\"0\">\n"
               "  <symbols>\n"
               "   <symbol type=\"line\" name=\"0\" alpha=\"1\" clip_to_extent=\"1\" force_rhr=\"0\">\n"
               "    <layer class=\"SimpleLine\" enabled=\"1\" locked=\"0\" pass=\"0\">\n"
               "     <prop k=\"line_color\" v=\"%1\"/>\n"
               "     <prop k=\"line_style\" v=\"solid\"/>\n"
               "     <prop k=\"line_width\" v=\"0.6\"/>\n"
               "     <prop k=\"line_width_unit\" v=\"MM\"/>\n"
               "     <prop k=\"capstyle\" v=\"round\"/>\n"
               "     <prop k=\"joinstyle\" v=\"round\"/>\n"
               "    </layer>\n"
               "   </symbol>\n"
               "  </symbols>\n"
               "  <rotation/>\n"
               "  <sizescale/>\n"
               " </renderer-v2>\n"
               " <layerGeometryType>1</layerGeometryType>\n"
               "</qgis>\n")
        .arg(rgbText(trapStyle.path, false));
}

QString trapSldStyle()
{
    return sldStyle("traps", ListStyle{trapStyle.fill, trapStyle.line, false});
}

QString spillPathSldStyle()
{
    // A QColor made from a QRgb ignores the alpha and name() writes #rrggbb, so the path colour
    // (110, 30, 140) becomes #6e1e8c.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<StyledLayerDescriptor xmlns=\"http://www.opengis.net/sld\" xmlns:se=\"http://www.opengis.net/se\" "
               "version=\"1.1.0\">\n"
               " <NamedLayer><se:Name>spill_paths</se:Name><UserStyle><se:Name>spill_paths</se:Name>"
               "<se:FeatureTypeStyle><se:Rule>\n"
               "  <se:LineSymbolizer>\n"
               "   <se:Stroke><se:SvgParameter name=\"stroke\">%1</se:SvgParameter>"
               "<se:SvgParameter name=\"stroke-width\">2</se:SvgParameter></se:Stroke>\n"
               "  </se:LineSymbolizer>\n"
               " </se:Rule></se:FeatureTypeStyle></UserStyle></NamedLayer>\n"
               "</StyledLayerDescriptor>\n")
        .arg(QColor(trapStyle.path).name());
}

// The layer name is pasted into the XML as it stands, so it must not contain characters that XML
// reserves.
QString sldStyle(const char* layer, const ListStyle& style)
{
    // SLD keeps colour and opacity apart: a fill alpha of 150 becomes 150 / 255 = "0.59". Both %1
    // markers take the layer name, and %5 stays empty for a solid outline.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<StyledLayerDescriptor xmlns=\"http://www.opengis.net/sld\" xmlns:se=\"http://www.opengis.net/se\" "
               "version=\"1.1.0\">\n"
               " <NamedLayer><se:Name>%1</se:Name><UserStyle><se:Name>%1</se:Name><se:FeatureTypeStyle><se:Rule>\n"
               "  <se:PolygonSymbolizer>\n"
               "   <se:Fill><se:SvgParameter name=\"fill\">%2</se:SvgParameter>"
               "<se:SvgParameter name=\"fill-opacity\">%3</se:SvgParameter></se:Fill>\n"
               "   <se:Stroke><se:SvgParameter name=\"stroke\">%4</se:SvgParameter>"
               "<se:SvgParameter name=\"stroke-width\">1</se:SvgParameter>%5</se:Stroke>\n"
               "  </se:PolygonSymbolizer>\n"
               " </se:Rule></se:FeatureTypeStyle></UserStyle></NamedLayer>\n"
               "</StyledLayerDescriptor>\n")
        .arg(QLatin1String(layer), QColor(style.fill).name(), QString::number(qAlpha(style.fill) / 255.0, 'f', 2),
             QColor(style.line).name(),
             style.dashed ? QStringLiteral("<se:SvgParameter name=\"stroke-dasharray\">4 2</se:SvgParameter>")
                          : QString());
}
