#include "mapio/measure/Structures.h"

#include "analysis/VqClosureNeighbours.h"

#include "mapio/GdalSupport.h"
#include "mapio/InputError.h"
#include "mapio/grid/SurfaceGrid.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QPair>
#include <QStringList>
#include <QTextStream>

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Warm colours for the positive class, cool ones for the negative; the kind
// (closed, fault, open) shows in the shade and in the outline.
const ResultList resultLists[6] = {
    {"closedPositive", "cp", "closed", "positive", &VqMicroStructure::closedPositiveList,
     {qRgba(215, 48, 39, 150), qRgb(150, 20, 15), false}},
    {"closedNegative", "cn", "closed", "negative", &VqMicroStructure::closedNegativeList,
     {qRgba(69, 117, 180, 150), qRgb(25, 60, 130), false}},
    {"faultPositive", "fp", "fault", "positive", &VqMicroStructure::faultPositiveList,
     {qRgba(244, 109, 67, 140), qRgb(170, 60, 20), false}},
    {"faultNegative", "fn", "fault", "negative", &VqMicroStructure::faultNegativeList,
     {qRgba(116, 173, 209, 150), qRgb(40, 100, 150), false}},
    {"openPositive", "np", "open", "positive", &VqMicroStructure::openPositiveList,
     {qRgba(253, 174, 97, 150), qRgb(190, 110, 20), true}},
    {"openNegative", "nn", "open", "negative", &VqMicroStructure::openNegativeList,
     {qRgba(171, 217, 233, 170), qRgb(60, 130, 170), true}},
};

namespace {

QVariant real(double v)
{
    return std::isnan(v) ? QVariant() : QVariant(v);
}

QVariant measure(const Structure& s, double v)
{
    return s.parsed ? QVariant(v) : QVariant();
}

} // namespace

const QVector<StructureField> structureFields = {
    {"list", StructureField::Text, "", "the result list: closedPositive ... openNegative", 0,
     [](const Structure& s) { return QVariant(QString::fromLatin1(s.list->name)); }},
    {"kind", StructureField::Text, "", "closed (a closed contour), fault (a contour closed against a fault) or "
                                       "open (a nose on open contours)", 0,
     [](const Structure& s) { return QVariant(QString::fromLatin1(s.list->kind)); }},
    {"library_class", StructureField::Text, "", "the analyser's class, positive or negative", 0,
     [](const Structure& s) { return QVariant(QString::fromLatin1(s.list->cls)); }},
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
    {"name", StructureField::Text, "", "the analyser's name of the structure", 0,
     [](const Structure& s) { return QVariant(s.name); }},
};

Structure parseStructure(const ResultList& list, const VqPline& outline)
{
    Structure s;
    s.list = &list;
    s.outline = &outline;
    s.name = QString::fromLocal8Bit(outline.getName());
    const int eq = s.name.indexOf(QLatin1Char('='));
    if (eq < 0)
        return s;
    const QStringList parts = s.name.mid(eq + 1).split(QLatin1Char(','));
    if (parts.size() < 5)
        return s;
    bool ok[5];
    s.listIndex = parts[0].toInt(&ok[0]);
    s.area = parts[1].toDouble(&ok[1]) * 1000.0;
    s.relief = parts[2].toDouble(&ok[2]);
    s.boundingDiameter = parts[3].toDouble(&ok[3]);
    s.inscribedDiameter = parts[4].toDouble(&ok[4]);
    s.parsed = s.name.left(eq) == QLatin1String(list.prefix) && ok[0] && ok[1] && ok[2] && ok[3] && ok[4];
    return s;
}

namespace {

using NodeKey = QPair<double, double>;

// The contours by their first node. A closed or fault-closed structure
// starts at its contour's first node: thinning keeps both ends, and the
// fault path is appended at the tail. Where the contour's ends were trimmed
// (a refinement), it starts at a later node of its contour instead.
class ClosingContours
{
public:
    explicit ClosingContours(const VqPlineList& contours)
    {
        for (const VqPline* c : contours.plines)
            if (c && c->getCount() > 0) {
                m_byHead[{c->getAtPt(0).x, c->getAtPt(0).y}].append(c);
                double left = c->getAtPt(0).x, right = left, bottom = c->getAtPt(0).y, top = bottom;
                for (int i = 1; i < c->getCount(); ++i) {
                    left = std::min(left, c->getAtPt(i).x);
                    right = std::max(right, c->getAtPt(i).x);
                    bottom = std::min(bottom, c->getAtPt(i).y);
                    top = std::max(top, c->getAtPt(i).y);
                }
                m_all.append({c, left, bottom, right, top});
            }
    }

    // The level of the contour that `outline` was made from, as the analyser
    // reads it from the name; NaN when no contour starts or runs where it
    // starts. Of several, the one holding the outline's second node.
    double levelOf(const VqPline& outline) const
    {
        if (outline.getCount() < 2)
            return noValue;
        const auto found = m_byHead.constFind({outline.getAtPt(0).x, outline.getAtPt(0).y});
        if (found == m_byHead.constEnd())
            return levelThrough(outline.getAtPt(0), outline.getAtPt(1));
        const auto holdsSecond = [&outline](const VqPline* c) { return holds(*c, outline.getAtPt(1)); };
        const auto match =
            found->size() == 1 ? found->cbegin() : std::find_if(found->cbegin(), found->cend(), holdsSecond);
        return std::atof((match == found->cend() ? found->first() : *match)->getName());
    }

private:
    // Whether contour `c` has a node exactly at `n`.
    static bool holds(const VqPline& c, const VqPlNode& n)
    {
        for (int i = 0; i < c.getCount(); ++i)
            if (c.getAtPt(i).x == n.x && c.getAtPt(i).y == n.y)
                return true;
        return false;
    }

    // The level of the contour running through `first`: of several, the
    // first that also holds `second` (thinning may have dropped the nodes
    // between them).
    double levelThrough(const VqPlNode& first, const VqPlNode& second) const
    {
        const VqPline* through = nullptr;
        for (const Contour& c : m_all) {
            if (first.x < c.left || first.x > c.right || first.y < c.bottom || first.y > c.top || !holds(*c.line, first))
                continue;
            if (holds(*c.line, second))
                return std::atof(c.line->getName());
            if (!through)
                through = c.line;
        }
        return through ? std::atof(through->getName()) : noValue;
    }

    struct Contour
    {
        const VqPline* line;
        double left, bottom, right, top;
    };
    QHash<NodeKey, QVector<const VqPline*>> m_byHead;
    QVector<Contour> m_all;
};

// The crest: of the grid nodes with a value inside the outline (the
// even-odd rule of the analyser's relief), the one with the smallest value
// when `smallest`, else the largest; the first in row-then-column order on
// ties. False when no node counts.
bool findCrest(const VqPline& outline, const SurfaceGrid& grid, bool smallest, Structure& s)
{
    if (outline.getCount() < 3 || grid.columns < 1 || grid.rows < 1)
        return false;
    double left = outline.getAtPt(0).x, right = left, bottom = outline.getAtPt(0).y, top = bottom;
    for (int i = 1; i < outline.getCount(); ++i) {
        left = std::min(left, outline.getAtPt(i).x);
        right = std::max(right, outline.getAtPt(i).x);
        bottom = std::min(bottom, outline.getAtPt(i).y);
        top = std::max(top, outline.getAtPt(i).y);
    }
    // A window of whole nodes a little wider than the box, held to the grid;
    // the containment test decides.
    auto window = [](double from, double to, double origin, double step, int count, int& lo, int& hi) {
        const double a = std::floor((from - origin) / step) - 1.0;
        const double b = std::ceil((to - origin) / step) + 1.0;
        if (!(b >= 0.0 && a <= count - 1.0))
            return false;
        lo = int(std::max(a, 0.0));
        hi = int(std::min(b, count - 1.0));
        return true;
    };
    int c0, c1, r0, r1;
    if (!window(left, right, grid.xMin, grid.dx, grid.columns, c0, c1)
        || !window(bottom, top, grid.yMin, grid.dy, grid.rows, r0, r1))
        return false;
    bool found = false;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const double v = grid.at(c, r);
            if (SurfaceGrid::isBlank(v) || (found && (smallest ? v >= s.crestZ : v <= s.crestZ)))
                continue;
            if (!outline.contains(grid.nodeX(c), grid.nodeY(r)))
                continue;
            s.crestX = grid.nodeX(c);
            s.crestY = grid.nodeY(r);
            s.crestZ = v;
            found = true;
        }
    return found;
}

// The bilinear grid value at (x, y); NaN outside the nodes or in a cell with
// a blank corner.
double levelAt(const SurfaceGrid& grid, double x, double y)
{
    if (grid.columns < 2 || grid.rows < 2)
        return noValue;
    const double fx = (x - grid.xMin) / grid.dx;
    const double fy = (y - grid.yMin) / grid.dy;
    if (!(fx >= 0.0 && fx <= grid.columns - 1.0 && fy >= 0.0 && fy <= grid.rows - 1.0))
        return noValue;
    const int c = std::min(int(fx), grid.columns - 2);
    const int r = std::min(int(fy), grid.rows - 2);
    const double tx = fx - c, ty = fy - r;
    const double v00 = grid.at(c, r), v10 = grid.at(c + 1, r), v01 = grid.at(c, r + 1), v11 = grid.at(c + 1, r + 1);
    for (double v : {v00, v10, v01, v11})
        if (SurfaceGrid::isBlank(v))
            return noValue;
    return (1.0 - ty) * ((1.0 - tx) * v00 + tx * v10) + ty * ((1.0 - tx) * v01 + tx * v11);
}

// Mean of the grid values at the outline's nodes, each place once (a closed
// ring's last node repeats its first); NaN when none has a value.
double meanLevelAlong(const VqPline& outline, const SurfaceGrid& grid)
{
    int n = outline.getCount();
    if (n > 1 && outline.getAtPt(0).x == outline.getAtPt(n - 1).x && outline.getAtPt(0).y == outline.getAtPt(n - 1).y)
        --n;
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const double v = levelAt(grid, outline.getAtPt(i).x, outline.getAtPt(i).y);
        if (!std::isnan(v)) {
            sum += v;
            ++count;
        }
    }
    return count > 0 ? sum / count : noValue;
}

} // namespace

void namePlungedClosures(QVector<Structure>& structures, const VqMicroStructure& analyser, double distance)
{
    const VqClosureNeighbours closures(analyser);
    for (Structure& s : structures) {
        if (!s.isNose() || !s.outline)
            continue;
        const VqPline* closure =
            closures.plungedClosure(*s.outline, QLatin1String(s.list->cls) == QLatin1String("positive"), distance);
        if (closure)
            s.plungeOf = QString::fromLocal8Bit(closure->getName()).section(QLatin1Char(','), 0, 0);
    }
}

QVector<Structure> collectStructures(const VqMicroStructure& analyser)
{
    QVector<Structure> all;
    for (const ResultList& list : resultLists)
        for (const VqPline* p : (analyser.*list.list).plines)
            if (p)
                all.append(parseStructure(list, *p));
    return all;
}

QVector<Structure> measureStructures(const VqMicroStructure& analyser, const VqPlineList& contours,
                                     const SurfaceGrid& grid, ZPositive zPositive)
{
    const ClosingContours closing(contours);
    const bool depth = zPositive == ZPositive::Down;
    QVector<Structure> all = collectStructures(analyser);
    for (Structure& s : all) {
        const VqPline& p = *s.outline;
        // The reference value the analyser classed the structure on: the
        // contour's value, or the mean level along a nose's outline.
        double reference;
        if (s.isNose())
            reference = s.outlineLevel = meanLevelAlong(p, grid);
        else
            reference = s.closingLevel = closing.levelOf(p);
        // Positive means the values inside lie below the reference when it
        // is above 0, above it otherwise (a reference that cannot be
        // measured counts as above 0). Smaller values lie higher on a
        // depth map.
        const bool smallerInside = (s.list->cls[0] == 'p') != (reference <= 0.0);
        s.high = smallerInside == depth;
        if (findCrest(p, grid, smallerInside, s) && !std::isnan(s.closingLevel)) {
            const double up = depth ? s.closingLevel - s.crestZ : s.crestZ - s.closingLevel;
            s.closureHeight = s.high ? up : -up;
        }
    }
    return all;
}

QVector<Structure> measureStructures(const VqMicroStructure& analyser, const VqPlineList& contours,
                                     const SurfaceGrid& grid, ZPositive zPositive, const VqRefinements& refinements)
{
    QVector<Structure> structures = measureStructures(analyser, contours, grid, zPositive);
    if (refinements.dropClosureShoulders)
        namePlungedClosures(structures, analyser, refinements.shoulderDistance);
    return structures;
}

int dropStructuresLargerThan(VqMicroStructure& analyser, double maxArea)
{
    int dropped = 0;
    for (const ResultList& list : resultLists) {
        VqPlineList& results = analyser.*list.list;
        for (int i = results.getCount() - 1; i >= 0; --i) {
            VqPline* p = results.getPline(i);
            const Structure s = parseStructure(list, *p);
            if ((s.parsed ? s.area : p->getArea()) > maxArea) {
                results.removePline(p);
                delete p;
                ++dropped;
            }
        }
    }
    return dropped;
}

QString fieldText(const StructureField& field, const Structure& s)
{
    return fieldText(field, field.value(s));
}

QString fieldText(const StructureField& field, const QVariant& v)
{
    if (v.isNull())
        return QString();
    switch (field.type) {
    case StructureField::Text:
        return v.toString();
    case StructureField::Integer:
        return QString::number(v.toInt());
    case StructureField::Real:
        break;
    }
    return QString::number(v.toDouble(), 'f', field.decimals);
}

namespace {

QString rgbText(QRgb c, bool alpha)
{
    return QStringLiteral("%1,%2,%3,%4").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).arg(alpha ? qAlpha(c) : 255);
}

} // namespace

QString layerStyleQml(const ResultList& list)
{
    const ListStyle& style = list.style;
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
               "     <prop k=\"outline_width\" v=\"0.4\"/>\n"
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
             QLatin1String(style.dashed ? "dash" : "solid"));
}

namespace {

// The same style as OGC Symbology Encoding, for clients that read SLD.
QString sldStyle(const char* layer, const ListStyle& style)
{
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

// QGIS keeps the styles of a GeoPackage's layers in the table layer_styles,
// with these columns; the one marked useAsDefault is applied on loading.
void writeLayerStyles(GDALDataset& ds, const QString& path)
{
    OGRLayer* styles = ds.CreateLayer("layer_styles", nullptr, wkbNone, nullptr);
    if (!styles)
        throw OutputError(QStringLiteral("%1: cannot create the layer styles: %2").arg(path, gdalMessage()));
    const std::pair<const char*, OGRFieldType> columns[] = {
        {"f_table_catalog", OFTString}, {"f_table_schema", OFTString}, {"f_table_name", OFTString},
        {"f_geometry_column", OFTString}, {"styleName", OFTString}, {"styleQML", OFTString},
        {"styleSLD", OFTString}, {"useAsDefault", OFTInteger}, {"description", OFTString},
        {"owner", OFTString}, {"ui", OFTString}, {"update_time", OFTDateTime}};
    for (const auto& [name, type] : columns) {
        OGRFieldDefn field(name, type);
        if (type == OFTInteger)
            field.SetSubType(OFSTBoolean);
        if (styles->CreateField(&field) != OGRERR_NONE)
            throw OutputError(QStringLiteral("%1: cannot create the layer styles: %2").arg(path, gdalMessage()));
    }
    for (const ResultList& list : resultLists) {
        OGRFeature feature(styles->GetLayerDefn());
        feature.SetField("f_table_catalog", "");
        feature.SetField("f_table_schema", "");
        feature.SetField("f_table_name", list.name);
        feature.SetField("f_geometry_column", "geom");
        feature.SetField("styleName", list.name);
        feature.SetField("styleQML", layerStyleQml(list).toUtf8().constData());
        feature.SetField("styleSLD", sldStyle(list.name, list.style).toUtf8().constData());
        feature.SetField("useAsDefault", 1);
        feature.SetField("description", QStringLiteral("%1 %2 structures, as in the map picture")
                                            .arg(QLatin1String(list.kind), QLatin1String(list.cls))
                                            .toUtf8().constData());
        feature.SetField("owner", "");
        feature.SetField("ui", "");
        const QDateTime stamp = geoPackageDate();
        feature.SetField("update_time", stamp.date().year(), stamp.date().month(), stamp.date().day(),
                         stamp.time().hour(), stamp.time().minute(), float(stamp.time().second()), 100);
        if (styles->CreateFeature(&feature) != OGRERR_NONE)
            throw OutputError(QStringLiteral("%1: cannot write the layer styles: %2").arg(path, gdalMessage()));
    }
}

} // namespace

void writeStructureGeoPackage(const QString& path, const QVector<Structure>& structures, const QByteArray& srsWkt)
{
    CPLErrorReset();
    Dataset ds = createGeoPackage(path);
    if (!ds)
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));
    // Without a spatial reference of its own, the map is marked as plain
    // Cartesian coordinates; GeoPackage would otherwise call it geographic.
    OGRSpatialReference srs;
    if (srsWkt.isEmpty() || srs.importFromWkt(srsWkt.constData()) != OGRERR_NONE)
        srs.SetLocalCS("Undefined Cartesian SRS");

    const auto failed = [&](const char* what) {
        return OutputError(QStringLiteral("%1: cannot %2: %3").arg(path, QLatin1String(what), gdalMessage()));
    };
    if (ds->StartTransaction() != OGRERR_NONE)
        throw failed("write");
    for (const ResultList& list : resultLists) {
        OGRLayer* layer = ds->CreateLayer(list.name, &srs, wkbPolygon, nullptr);
        if (!layer)
            throw failed("create a layer");
        for (const StructureField& f : structureFields) {
            OGRFieldDefn field(f.name, f.type == StructureField::Text      ? OFTString
                                       : f.type == StructureField::Integer ? OFTInteger
                                                                           : OFTReal);
            if (layer->CreateField(&field) != OGRERR_NONE)
                throw failed("create a field");
        }
        for (const Structure& s : structures) {
            if (s.list != &list)
                continue;
            OGRFeature feature(layer->GetLayerDefn());
            for (int i = 0; i < structureFields.size(); ++i) {
                const QVariant v = structureFields[i].value(s);
                if (v.isNull())
                    feature.SetFieldNull(i);
                else if (structureFields[i].type == StructureField::Text)
                    feature.SetField(i, v.toString().toUtf8().constData());
                else if (structureFields[i].type == StructureField::Integer)
                    feature.SetField(i, v.toInt());
                else
                    feature.SetField(i, v.toDouble());
            }
            auto* ring = new OGRLinearRing;
            const VqPline& p = *s.outline;
            for (int i = 0; i < p.getCount(); ++i)
                ring->addPoint(p.getAtPt(i).x, p.getAtPt(i).y);
            ring->closeRings();
            OGRPolygon polygon;
            polygon.addRingDirectly(ring);
            feature.SetGeometry(&polygon);
            if (layer->CreateFeature(&feature) != OGRERR_NONE)
                throw failed("write a feature");
        }
    }
    writeLayerStyles(*ds, path);
    if (ds->CommitTransaction() != OGRERR_NONE)
        throw failed("write");
}

QString csvCell(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

void writeSummaryCsv(const QString& path, const QVector<Structure>& structures)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, file.errorString()));
    QTextStream out(&file);
    QStringList header;
    for (const StructureField& f : structureFields)
        header << QLatin1String(f.name);
    out << header.join(QLatin1Char(',')) << '\n';
    for (const Structure& s : structures) {
        QStringList row;
        // Names are the analyser's "xx=i,a,r,D,d": quoted, text stays one field.
        for (const StructureField& f : structureFields)
            row << csvCell(fieldText(f, s));
        out << row.join(QLatin1Char(',')) << '\n';
    }
    out.flush();
    if (out.status() != QTextStream::Ok || !file.flush())
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, file.errorString()));
}

namespace {

QByteArray jsonString(const QString& text)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (uchar(c) < 0x20)
            out += QByteArray("\\u00") + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out + '"';
}

} // namespace

QVector<ListSummary> summarizeLists(const QVector<Structure>& structures)
{
    QVector<ListSummary> lists;
    for (const ResultList& list : resultLists) {
        ListSummary l{&list, 0, 0.0, 0.0, 0.0};
        for (const Structure& s : structures) {
            if (s.list != &list)
                continue;
            ++l.count;
            l.largestArea = std::max(l.largestArea, s.area);
            l.maxRelief = std::max(l.maxRelief, s.relief);
            l.maxDiameter = std::max(l.maxDiameter, s.boundingDiameter);
        }
        lists.append(l);
    }
    return lists;
}

QByteArray structuresJson(const QVector<Structure>& structures)
{
    // Written by hand so that numbers carry the same decimals as summary.csv.
    QByteArray json = "{\n  \"lists\": [";
    const QVector<ListSummary> lists = summarizeLists(structures);
    for (int k = 0; k < lists.size(); ++k)
        json += QStringLiteral("%1\n    {\"list\": \"%2\", \"count\": %3, \"largest_area\": %4, \"max_relief\": %5, "
                               "\"max_diameter\": %6}")
                    .arg(QLatin1String(k ? "," : ""), QLatin1String(lists[k].list->name))
                    .arg(lists[k].count)
                    .arg(lists[k].largestArea, 0, 'f', 3)
                    .arg(lists[k].maxRelief, 0, 'f', 2)
                    .arg(lists[k].maxDiameter, 0, 'f', 2)
                    .toUtf8();
    json += "\n  ],\n  \"structures\": [";
    for (int k = 0; k < structures.size(); ++k) {
        json += k ? ",\n    {" : "\n    {";
        for (int i = 0; i < structureFields.size(); ++i) {
            const StructureField& f = structureFields[i];
            const QVariant value = f.value(structures[k]);
            const QString text = fieldText(f, value);
            json += (i ? ", \"" : "\"") + QByteArray(f.name) + "\": ";
            if (value.isNull())
                json += "null";
            else if (f.type == StructureField::Text)
                json += jsonString(text);
            else
                json += text.toLatin1();
        }
        json += '}';
    }
    json += structures.isEmpty() ? "]\n}\n" : "\n  ]\n}\n";
    return json;
}
