/*
 * Reads contour or fault lines from polyline text or from a layer OGR opens, and appends them to
 * the caller's list. readLineFile picks the route by looksLikePolylineText, and readPolylineText
 * or readVectorLayer does the reading. A contour's value travels as the name of its polyline,
 * whether it came from a header line, an attribute field or a z coordinate. Coordinates and values
 * are checked feature by feature, and a failure throws InputError, at which point the list may
 * already hold some of the file's lines.
 */
#include "mapio/read/LineFiles.h"

#include "mapio/GdalSupport.h"
#include "mapio/InputError.h"
#include "mapio/read/ValueField.h"

#include "polyline/VqPlineList.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// A polyline text file holds a header line ("pline", "pline.<name>") or a
// skipped block ("New ...") among its first lines; the reader ignores other
// lines before them. JSON and XML files, which open with "{" or "<", are not
// polyline text whatever words they hold.
bool looksLikePolylineText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4096);
    // A zero byte marks a binary file, which is left to OGR.
    if (head.contains('\0'))
        return false;
    // Blank lines are not counted. The search gives up at the twenty-first line with content, or
    // at the end of the 4096 bytes read.
    int examined = 0;
    for (const QByteArray& raw : head.split('\n')) {
        const QByteArray line = raw.simplified().toLower();
        if (line.isEmpty())
            continue;
        if (line.startsWith('{') || line.startsWith('<') || ++examined > 20)
            return false;
        if (line.contains("pline") || line.startsWith("new"))
            return true;
    }
    return false;
}

bool isNumeric(const OGRFieldDefn* field)
{
    const OGRFieldType type = field->GetType();
    // OGR stores a boolean as an integer with a subtype, so the type alone would let yes/no fields
    // pass as numbers.
    return (type == OFTInteger || type == OFTInteger64 || type == OFTReal) && field->GetSubType() != OFSTBoolean;
}

bool isUsableCoordinate(double v)
{
    return std::isfinite(v) && std::abs(v) <= mapCoordinateLimit;
}

} // namespace

void checkCoordinates(const VqPlineList& lines, int from, const QString& path, const QString& where)
{
    // Starting at `from` limits the check to lines just added; earlier ones may come from another
    // file, which the message would then misname.
    for (int i = from; i < lines.getCount(); ++i) {
        const VqPline* p = lines.getPline(i);
        for (int k = 0; k < p->getCount(); ++k) {
            const VqPlNode& n = p->getAtPt(k);
            if (!isUsableCoordinate(n.x) || !isUsableCoordinate(n.y))
                throw InputError(QStringLiteral("%1: %2 has a node at (%3, %4); coordinates must be finite and within "
                                                "±1e10")
                                     .arg(path, where).arg(n.x, 0, 'g', 15).arg(n.y, 0, 'g', 15));
        }
    }
}

void checkValue(double value, const QString& path, const QString& where)
{
    // Contour values share the limit of the coordinates, which also refuses NaN and infinity.
    if (!isUsableCoordinate(value))
        throw InputError(QStringLiteral("%1: %2 has the contour value %3; values must be finite and within ±1e10")
                             .arg(path, where).arg(value));
}

namespace {

void extendExtent(MapExtent& extent, const VqPlineList& lines, int from)
{
    for (int i = from; i < lines.getCount(); ++i) {
        const VqPline* p = lines.getPline(i);
        for (int k = 0; k < p->getCount(); ++k)
            extent.include(p->getAtPt(k).x, p->getAtPt(k).y);
    }
}

bool isPolygonType(OGRwkbGeometryType type)
{
    // Flattening drops the Z and M variants, so a 3D polygon compares like a flat one. The
    // subclass tests take in plain polygons and multipolygons along with the curved kinds.
    return OGR_GT_IsSubClassOf(wkbFlatten(type), wkbCurvePolygon) || OGR_GT_IsSubClassOf(wkbFlatten(type), wkbMultiSurface);
}

} // namespace

bool containsPolygon(const OGRGeometry& geometry)
{
    if (isPolygonType(geometry.getGeometryType()))
        return true;
    // A collection's own type does not tell what it holds, so its parts are searched, however
    // deeply they are nested.
    if (OGR_GT_IsSubClassOf(wkbFlatten(geometry.getGeometryType()), wkbGeometryCollection))
        for (const OGRGeometry* part : *geometry.toGeometryCollection())
            if (containsPolygon(*part))
                return true;
    return false;
}

QString polygonLayerRefusal()
{
    return QStringLiteral("holds polygons (contour bands, as gdal_contour -p writes them); give the contours as lines "
                          "(gdal_contour without -p)");
}

QString polygonFeatureRefusal()
{
    return QStringLiteral("is a polygon; give the contours as lines (gdal_contour without -p)");
}

bool hasNonZeroZ(const OGRGeometry& geometry)
{
    if (!geometry.Is3D())
        return false;
    // The lowest and highest z are both 0 only when every z is, so the envelope answers for all
    // points at once. Flat lines merely stored as 3D thus do not count as having a z.
    OGREnvelope3D box;
    geometry.getEnvelope(&box);
    return box.MinZ != 0.0 || box.MaxZ != 0.0;
}

namespace {

LineFileInfo readPolylineText(const QString& path, bool contours, VqPlineList& out)
{
    VqPlineList lines;
    if (!lines.readPline(path))
        throw InputError(QStringLiteral("%1: cannot read the polyline text file").arg(path));
    LineFileInfo info;
    info.format = QStringLiteral("polyline text");
    int index = 0;
    for (VqPline* p : lines.plines) {
        // Counts skipped polylines too, so that the number in a message is the polyline's place in
        // the list read.
        ++index;
        if (!p || p->getCount() < 2) {
            ++info.skipped;
            continue;
        }
        const QString where = QStringLiteral("polyline %1 (\"%2\")").arg(index).arg(QString::fromLocal8Bit(p->getName()));
        if (contours) {
            // The library reads the value with atof: a name must start with a number.
            const char* name = p->getName();
            // atof gives 0 for a name without a number, which would pass for a contour at 0.
            // strtod leaves `end` at the start of the name in that case, which tells the two
            // apart; "12.5m" is accepted as 12.5.
            char* end = nullptr;
            const double value = std::strtod(name, &end);
            if (end == name) {
                throw InputError(QStringLiteral("%1: contour \"%2\" has no value in its name (the header line must read "
                                                "pline.<value>)").arg(path, QString::fromLocal8Bit(name)));
            }
            checkValue(value, path, where);
        }
        // `out` gets a copy because `lines` ends with this function.
        out.addPline(p->clone());
        checkCoordinates(out, out.getCount() - 1, path, where);
    }
    info.valueField = QStringLiteral("name");
    return info;
}

OGRLayer* openLayer(GDALDataset& ds, const QString& path, const QString& layerName)
{
    if (layerName.isEmpty()) {
        // Without a name the first layer is taken, even when the file holds several.
        if (ds.GetLayerCount() == 0)
            throw InputError(QStringLiteral("%1: holds no layer").arg(path));
        return ds.GetLayer(0);
    }
    OGRLayer* layer = ds.GetLayerByName(layerName.toUtf8().constData());
    if (!layer) {
        QStringList names;
        for (int i = 0; i < ds.GetLayerCount(); ++i)
            names << QString::fromUtf8(ds.GetLayer(i)->GetName());
        throw InputError(QStringLiteral("%1: no layer \"%2\" (layers: %3)")
                             .arg(path, layerName, names.join(QLatin1String(", "))));
    }
    return layer;
}

// The field summaries of a contour layer, from one pass over its features;
// `linesHaveZ` tells whether any line carries a z other than 0.
QVector<FieldSummary> summarizeFields(OGRLayer& layer, bool& linesHaveZ)
{
    OGRFeatureDefn* defn = layer.GetLayerDefn();
    const QString fidColumn = QString::fromUtf8(layer.GetFIDColumn());
    QVector<FieldSummary> fields(defn->GetFieldCount());
    // Filled only for integer fields, in step with `fields` by index. All values of such a field
    // are held until the pass is over, when summarizeIntegers takes them.
    std::vector<std::vector<int64_t>> integers(fields.size());
    for (int i = 0; i < fields.size(); ++i) {
        const OGRFieldDefn* f = defn->GetFieldDefn(i);
        fields[i].name = QString::fromUtf8(f->GetNameRef());
        // Without the test for an empty name, a source that reports no FID column would match a
        // field that has no name.
        fields[i].isFidColumn = !fidColumn.isEmpty() && fields[i].name.compare(fidColumn, Qt::CaseInsensitive) == 0;
        if (isNumeric(f))
            fields[i].type = f->GetType() == OFTReal ? FieldSummary::Type::Real : FieldSummary::Type::Integer;
        else if (f->GetType() == OFTString)
            fields[i].type = FieldSummary::Type::Text;
    }
    linesHaveZ = false;
    layer.ResetReading();
    for (auto& feature : layer) {
        // Once one line has shown a z, the short circuit spares the remaining features their
        // envelopes.
        if (const OGRGeometry* g = feature->GetGeometryRef())
            linesHaveZ = linesHaveZ || hasNonZeroZ(*g);
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i].type == FieldSummary::Type::Integer && feature->IsFieldSetAndNotNull(i))
                integers[i].push_back(feature->GetFieldAsInteger64(i));
    }
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].type == FieldSummary::Type::Integer)
            summarizeIntegers(std::move(integers[i]), fields[i]);
    return fields;
}

QString srsName(const OGRSpatialReference& srs)
{
    const char* name = srs.GetName();
    return QString::fromUtf8(name && *name ? name : "unnamed");
}

// Reads one line layer (the first unless `layerName` names one) of a vector
// file OGR reads.
LineFileInfo readVectorLayer(const QString& path, const QString& layerName, bool contours, const QString& valueField,
                             const QByteArray& gridSrsWkt, VqPlineList& out)
{
    const char* what = contours ? "contour" : "fault";
    LineFileInfo info;
    CPLErrorReset();
    Dataset ds(GDALDataset::FromHandle(GDALOpenEx(QFile::encodeName(path).constData(),
                                                  GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
    if (!ds)
        throw InputError(QStringLiteral("%1: unknown %2 file format: neither a polyline text file nor a vector "
                                        "file OGR reads%3")
                             .arg(path, what,
                                  isVirtualPath(path) ? QStringLiteral(" (through a GDAL virtual path only the vector "
                                                                       "files OGR reads; polyline text files are "
                                                                       "read from local files)")
                                                      : QString()));
    OGRLayer* layer = openLayer(*ds, path, layerName);
    info.format = QString::fromUtf8(ds->GetDriver()->GetDescription());
    info.layer = QString::fromUtf8(layer->GetName());
    const QString context = QStringLiteral("%1: layer \"%2\"").arg(path, info.layer);
    // Catches layers declared as polygons before their features are read. Layers of mixed or
    // unknown type pass here, and their features are tested one by one below. Fault layers may
    // hold polygons, whose rings appendLines turns into lines.
    if (contours && isPolygonType(layer->GetGeomType()))
        throw InputError(QStringLiteral("%1 %2").arg(context, polygonLayerRefusal()));

    // Lines in another spatial reference than the grid's are reprojected.
    std::unique_ptr<OGRCoordinateTransformation> toGrid;
    // `toGrid` stays null when either side lacks a usable spatial reference or both are the same;
    // the lines are then taken in their own coordinates.
    OGRSpatialReference gridSrs;
    const bool gridHasSrs = !gridSrsWkt.isEmpty() && gridSrs.importFromWkt(gridSrsWkt.constData()) == OGRERR_NONE;
    if (const OGRSpatialReference* layerSrs = layer->GetSpatialRef()) {
        info.hasSrs = true;
        if (gridHasSrs && !layerSrs->IsSame(&gridSrs)) {
            // The axis order is set on a copy, as the layer's reference is const. Some references
            // define latitude first; the traditional order makes both sides of the transformation
            // take x before y, as the nodes are stored.
            OGRSpatialReference source(*layerSrs);
            source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            gridSrs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            toGrid.reset(OGRCreateCoordinateTransformation(&source, &gridSrs));
            if (!toGrid)
                throw InputError(QStringLiteral("%1: cannot reproject from %2 to the grid's %3: %4")
                                     .arg(context, srsName(*layerSrs), srsName(gridSrs), gdalMessage()));
            info.reprojectedFrom = srsName(*layerSrs);
        }
    }

    int valueIndex = -1;
    bool nameFromZ = false;
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    if (contours) {
        bool linesHaveZ = false;
        const QVector<FieldSummary> fields = summarizeFields(*layer, linesHaveZ);
        const ValueSource source = chooseValueField(fields, linesHaveZ, valueField, context);
        // The index is used only when the values do not come from z; each use below is guarded by
        // `nameFromZ`.
        valueIndex = source.field;
        nameFromZ = source.fromZ();
        info.valuesFromZ = nameFromZ;
        info.valueReason = source.reason;
        if (!nameFromZ)
            info.valueField = fields[valueIndex].name;
    }
    // summarizeFields has run through the layer for contours, so reading has to start over from
    // the first feature.
    layer->ResetReading();
    for (auto& feature : *layer) {
        const QString where = QStringLiteral("feature %1 of layer \"%2\"").arg(feature->GetFID()).arg(info.layer);
        // Taking the geometry out of the feature makes it ours to transform in place and to free.
        std::unique_ptr<OGRGeometry> geometry(feature->StealGeometry());
        if (contours && geometry && containsPolygon(*geometry))
            throw InputError(QStringLiteral("%1: %2 %3").arg(path, where, polygonFeatureRefusal()));
        QByteArray name;
        if (contours && !nameFromZ) {
            // A feature without a value is skipped and counted, whereas one with an unreadable
            // value stops the reading below.
            if (!feature->IsFieldSetAndNotNull(valueIndex)) {
                ++info.skipped;
                continue;
            }
            // OGR's conversion to double does not report text that is no number, so other than
            // numeric fields are parsed here: " 120 " is accepted as 120, "120 m" is refused.
            bool numeric = true;
            double value = feature->GetFieldAsDouble(valueIndex);
            if (!isNumeric(defn->GetFieldDefn(valueIndex)))
                value = QByteArray(feature->GetFieldAsString(valueIndex)).trimmed().toDouble(&numeric);
            if (!numeric)
                throw InputError(QStringLiteral("%1: %2: \"%3\" in field \"%4\" is not a number")
                                     .arg(path, where, QString::fromUtf8(feature->GetFieldAsString(valueIndex)),
                                          info.valueField));
            checkValue(value, path, where);
            name = contourValueText(value);
        }
        // Nodes are checked before they are reprojected: a transformation
        // of an absurd coordinate tells nothing.
        const int before = out.getCount();
        int appended = 0;
        // When values come from z, a flat geometry has none to give: nothing is appended, and the
        // feature counts as skipped.
        if (geometry && (!nameFromZ || geometry->Is3D())) {
            // Lines to be reprojected are read aside to be checked, then
            // read again from the transformed geometry; others go to `out`.
            VqPlineList read;
            VqPlineList& lines = toGrid ? read : out;
            const int first = lines.getCount();
            appended = appendLines(*geometry, name, nameFromZ, lines);
            checkCoordinates(lines, first, path, where);
            // The z becomes a value only inside appendLines, so it is checked afterwards by
            // reading it back from the names.
            if (nameFromZ)
                for (int i = first; i < lines.getCount(); ++i)
                    checkValue(atof(lines.getPline(i)->getName()), path, where);
            if (toGrid && appended > 0) {
                if (geometry->transform(toGrid.get()) != OGRERR_NONE)
                    throw InputError(QStringLiteral("%1: %2 cannot be reprojected to the grid's spatial reference: %3")
                                         .arg(path, where, gdalMessage()));
                appendLines(*geometry, name, nameFromZ, out);
                // The transformed nodes are checked again, since limits on the old coordinates say
                // nothing about where the new ones land.
                checkCoordinates(out, before, path, where + QStringLiteral(" (reprojected)"));
            }
        }
        if (appended == 0)
            ++info.skipped;
    }
    return info;
}

} // namespace

QByteArray contourValueText(double value)
{
    // Fifteen significant digits keep decimal values as they were written: 0.1 gives "0.1", where
    // 17 digits would give "0.10000000000000001".
    return QByteArray::number(value, 'g', 15);
}

int appendLines(const OGRGeometry& geometry, const QByteArray& name, bool nameFromZ, VqPlineList& out)
{
    const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
    // Each geometry is taken apart by recursion until simple lines remain, and the return value
    // sums the lines added. Points and other geometries that hold no line add 0.
    if (type == wkbLineString || type == wkbLinearRing) {
        const OGRSimpleCurve* line = geometry.toSimpleCurve();
        if (line->getNumPoints() < 2)
            return 0;
        auto* pline = new VqPline;
        // The z of the first point stands for the whole line, on the premise that a contour is
        // level: a line starting at z 1250 is named "1250".
        pline->setName(nameFromZ ? contourValueText(line->getZ(0)).constData() : name.constData());
        for (int i = 0; i < line->getNumPoints(); ++i)
            pline->addTailPt(line->getX(i), line->getY(i), 0.0);
        out.addPline(pline);
        return 1;
    }
    int added = 0;
    // Each ring becomes a line of its own, so a polygon with one hole adds 2. readVectorLayer
    // refuses contour polygons beforehand and comes here with those of faults.
    if (type == wkbPolygon) {
        for (const OGRLinearRing* ring : *geometry.toPolygon())
            added += appendLines(*ring, name, nameFromZ, out);
    } else if (OGR_GT_IsSubClassOf(type, wkbGeometryCollection)) {
        for (const OGRGeometry* part : *geometry.toGeometryCollection())
            added += appendLines(*part, name, nameFromZ, out);
    } else if (geometry.hasCurveGeometry()) {
        // Arcs are replaced by straight segments and the result is handled anew; being linear, it
        // no longer reaches this branch, so the recursion ends.
        std::unique_ptr<OGRGeometry> linear(geometry.getLinearGeometry());
        if (linear)
            added = appendLines(*linear, name, nameFromZ, out);
    }
    return added;
}

LineFileInfo readLineFile(const QString& path, const QString& layerName, bool contours, const QString& valueField,
                          const QByteArray& gridSrsWkt, VqPlineList& out)
{
    const char* what = contours ? "contour" : "fault";
    // OGR reads some formats (shapefile folders) from a directory.
    checkReadable(path, what, true);

    // The list may come in with lines of other files, so both the test for an empty result and the
    // extent count from here.
    const int before = out.getCount();
    LineFileInfo info;
    // A directory, and a virtual path that QFile cannot open, both go to OGR.
    if (!QFileInfo(path).isDir() && looksLikePolylineText(path)) {
        // Options that mean nothing for polyline text are refused rather than ignored, so that a
        // user does not believe they took effect.
        if (!layerName.isEmpty())
            throw InputError(QStringLiteral("%1: a polyline text file has no layers (drop the layer option)").arg(path));
        if (contours && !valueField.isEmpty())
            throw InputError(QStringLiteral("%1: a polyline text file has no fields; its contour values are the "
                                            "polyline names (drop --value-field)").arg(path));
        info = readPolylineText(path, contours, out);
    } else {
        info = readVectorLayer(path, layerName, contours, valueField, gridSrsWkt, out);
    }
    // A file whose features were all skipped ends here as well, and not as an empty success.
    if (out.getCount() == before)
        throw InputError(info.layer.isEmpty() ? QStringLiteral("%1: holds no %2 lines").arg(path, what)
                                              : QStringLiteral("%1: layer \"%2\" holds no %3 lines")
                                                    .arg(path, info.layer, what));
    // Measured last, over the lines as appended, so the extent is in the grid's coordinates when
    // they were reprojected.
    extendExtent(info.extent, out, before);
    return info;
}
