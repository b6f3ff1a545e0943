/*
 * Reads contour or fault lines from polyline text or from a vector format OGR knows into one
 * VqPlineList, and writes such a list to a GeoPackage. readLineFile looks at the content to choose
 * between readPolylineText and readVectorLayer; both append to the caller's list and report what
 * they skipped. A contour's value travels as the polyline's name: the readers check or format it,
 * and writeLineGeoPackage parses it back into a real field. Failures leave as InputError when
 * reading and as OutputError when writing.
 */
#include "LineFiles.h"

#include "GdalSupport.h"
#include "InputError.h"

#include "polyline/VqPlineList.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstdlib>
#include <memory>

namespace {

// A polyline text file holds a header line ("pline", "pline.<name>") or a
// skipped block ("New ...") among its first lines; the reader ignores other
// lines before them. JSON and XML files, which open with "{" or "<", are not
// polyline text whatever words they hold.
bool looksLikePolylineText(const QString& path)
{
    // A file that cannot be opened counts as not being polyline text, which leaves it to OGR and
    // its error message.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4096);
    // A zero byte marks binary data, which could hold the word "pline" by chance.
    if (head.contains('\0'))
        return false;
    int examined = 0;
    for (const QByteArray& raw : head.split('\n')) {
        const QByteArray line = raw.simplified().toLower();
        if (line.isEmpty())
            continue;
        // A brace or angle bracket ends the search on whichever line it comes. Blank lines are not
        // counted, and a line is counted before it is searched: a header on the 20th counted line
        // is still found, one on the 21st is not.
        if (line.startsWith('{') || line.startsWith('<') || ++examined > 20)
            return false;
        if (line.contains("pline") || line.startsWith("new"))
            return true;
    }
    return false;
}

// OGR stores a boolean as an integer with a subtype, so the subtype is tested too; otherwise a
// yes/no field could be picked as the contour value.
bool isNumeric(const OGRFieldDefn* field)
{
    const OGRFieldType type = field->GetType();
    return (type == OFTInteger || type == OFTInteger64 || type == OFTReal) && field->GetSubType() != OFSTBoolean;
}

QStringList fieldNames(OGRFeatureDefn* defn)
{
    QStringList names;
    for (int i = 0; i < defn->GetFieldCount(); ++i)
        names << QString::fromUtf8(defn->GetFieldDefn(i)->GetNameRef());
    return names;
}

// Reads into a list of its own first and clones the usable polylines into `out`, so null entries
// and those with fewer than two points never reach the caller and are counted as skipped.
LineFileInfo readPolylineText(const QString& path, bool contours, VqPlineList& out)
{
    VqPlineList lines;
    if (!lines.readPline(path))
        throw InputError(QStringLiteral("%1: cannot read the polyline text file").arg(path));
    LineFileInfo info;
    info.format = QStringLiteral("polyline text");
    for (VqPline* p : lines.plines) {
        if (!p || p->getCount() < 2) {
            ++info.skipped;
            continue;
        }
        if (contours) {
            // The library reads the value with atof: a name must start with a number.
            const char* name = p->getName();
            char* end = nullptr;
            // strtod leaves `end` at the start when it finds no leading number. "1250" and "1250m"
            // both pass, "top" throws. Fault names carry no value and are not checked.
            std::strtod(name, &end);
            if (end == name) {
                throw InputError(QStringLiteral("%1: contour \"%2\" has no value in its name (the header line must read "
                                                "pline.<value>)").arg(path, QString::fromLocal8Bit(name)));
            }
        }
        out.addPline(p->clone());
    }
    info.valueField = QStringLiteral("name");
    return info;
}

// Reads one line layer (the first unless `layerName` names one) of a vector
// file OGR reads.
LineFileInfo readVectorLayer(const QString& path, const QString& layerName, bool contours, const QString& valueField,
                             VqPlineList& out)
{
    const char* what = contours ? "contour" : "fault";
    LineFileInfo info;
    int added = 0;
    CPLErrorReset();
    Dataset ds(GDALDataset::FromHandle(GDALOpenEx(QFile::encodeName(path).constData(),
                                                  GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
    if (!ds)
        throw InputError(QStringLiteral("%1: unknown %2 file format: neither a polyline text file nor a vector "
                                        "file OGR reads").arg(path, what));
    OGRLayer* layer = nullptr;
    if (layerName.isEmpty()) {
        // Tested before GetLayer(0), as a dataset can open without holding a layer and the result
        // is used unchecked from here on.
        if (ds->GetLayerCount() == 0)
            throw InputError(QStringLiteral("%1: holds no layer").arg(path));
        layer = ds->GetLayer(0);
    } else {
        layer = ds->GetLayerByName(layerName.toUtf8().constData());
        if (!layer) {
            QStringList names;
            for (int i = 0; i < ds->GetLayerCount(); ++i)
                names << QString::fromUtf8(ds->GetLayer(i)->GetName());
            throw InputError(QStringLiteral("%1: no layer \"%2\" (layers: %3)")
                                 .arg(path, layerName, names.join(QLatin1String(", "))));
        }
    }
    info.format = QString::fromUtf8(ds->GetDriver()->GetDescription());
    info.layer = QString::fromUtf8(layer->GetName());
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    int valueIndex = -1;
    bool nameFromZ = false;
    // The value comes from the field the caller named, else from the first numeric field, else
    // from z. Faults have no value, so for them valueIndex stays -1 and the names stay empty.
    if (contours) {
        if (!valueField.isEmpty()) {
            valueIndex = defn->GetFieldIndex(valueField.toUtf8().constData());
            if (valueIndex < 0)
                throw InputError(QStringLiteral("%1: layer \"%2\" has no field \"%3\" (fields: %4)")
                                     .arg(path, info.layer, valueField,
                                          fieldNames(defn).join(QLatin1String(", "))));
            // Text fields are let through because their content may still be numeric; the feature
            // loop parses each one and throws on the first that is not.
            if (!isNumeric(defn->GetFieldDefn(valueIndex))
                && defn->GetFieldDefn(valueIndex)->GetType() != OFTString)
                throw InputError(QStringLiteral("%1: field \"%2\" of layer \"%3\" does not hold numbers")
                                     .arg(path, valueField, info.layer));
        } else {
            // The order of the fields decides: with an integer ID before a real ELEV, ID is taken,
            // and the caller must name ELEV to get it.
            for (int i = 0; i < defn->GetFieldCount() && valueIndex < 0; ++i)
                if (isNumeric(defn->GetFieldDefn(i)))
                    valueIndex = i;
            // 3D contours without a value field (DXF, for one) carry
            // their value as z.
            nameFromZ = valueIndex < 0;
        }
        info.valuesFromZ = nameFromZ;
        if (!nameFromZ)
            info.valueField = QString::fromUtf8(defn->GetFieldDefn(valueIndex)->GetNameRef());
    }
    layer->ResetReading();
    for (auto& feature : *layer) {
        const OGRGeometry* geometry = feature->GetGeometryRef();
        QByteArray name;
        if (contours && !nameFromZ) {
            // A feature without a value is skipped, not given 0, which would be a valid contour
            // level.
            if (!feature->IsFieldSetAndNotNull(valueIndex)) {
                ++info.skipped;
                continue;
            }
            bool numeric = true;
            double value = feature->GetFieldAsDouble(valueIndex);
            // OGR's own conversion of text would give a number even for text that holds none.
            // Parsing the whole trimmed text instead takes " 1250 " as 1250 and reports "n/a" or
            // an empty text as an error.
            if (!isNumeric(defn->GetFieldDefn(valueIndex)))
                value = QByteArray(feature->GetFieldAsString(valueIndex)).trimmed().toDouble(&numeric);
            if (!numeric)
                throw InputError(QStringLiteral("%1: feature %2 of layer \"%3\": \"%4\" in field \"%5\" is not a "
                                                "number").arg(path).arg(feature->GetFID()).arg(info.layer,
                                                QString::fromUtf8(feature->GetFieldAsString(valueIndex)),
                                                info.valueField));
            name = contourValueText(value);
        }
        // With values from z, a flat geometry has no value to offer and is not tried. `skipped`
        // counts features, not parts: a multi-line with one usable part of three adds one line and
        // no skip.
        const int appended =
            geometry && (!nameFromZ || geometry->Is3D()) ? appendLines(*geometry, name, nameFromZ, out) : 0;
        if (appended == 0)
            ++info.skipped;
        added += appended;
    }
    // Thrown here, ahead of readLineFile's general "holds no lines", because the likely cause is a
    // missing value field, which the caller can name.
    if (nameFromZ && added == 0)
        throw InputError(QStringLiteral("%1: layer \"%2\" has no numeric field for the contour values (fields: "
                                        "%3) and no z on its lines; name a field with --value-field")
                             .arg(path, info.layer, fieldNames(defn).join(QLatin1String(", "))));
    return info;
}

} // namespace

QByteArray contourValueText(double value)
{
    // Fifteen significant digits hide the rounding noise of binary fractions: 0.1 + 0.2 gives
    // "0.3", where seventeen digits would give "0.30000000000000004".
    return QByteArray::number(value, 'g', 15);
}

// Appends each line found in `geometry` to `out` and returns how many there were. Containers are
// taken apart by recursion, so a polygon with one hole gives two closed lines, and all parts share
// `name` unless the values come from z. Points and lines with fewer than two points give 0.
int appendLines(const OGRGeometry& geometry, const QByteArray& name, bool nameFromZ, VqPlineList& out)
{
    // Flattening drops the Z and M flags from the type, so 3D lines take the same branches as flat
    // ones.
    const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
    if (type == wkbLineString || type == wkbLinearRing) {
        const OGRSimpleCurve* line = geometry.toSimpleCurve();
        if (line->getNumPoints() < 2)
            return 0;
        auto* pline = new VqPline;
        // The first vertex speaks for the whole line, since a contour has one z throughout. The
        // temporary text lives until setName returns. The vertices themselves are stored with z =
        // 0.
        pline->setName(nameFromZ ? contourValueText(line->getZ(0)).constData() : name.constData());
        for (int i = 0; i < line->getNumPoints(); ++i)
            pline->addTailPt(line->getX(i), line->getY(i), 0.0);
        out.addPline(pline);
        return 1;
    }
    int added = 0;
    if (type == wkbPolygon) {
        for (const OGRLinearRing* ring : *geometry.toPolygon())
            added += appendLines(*ring, name, nameFromZ, out);
    } else if (OGR_GT_IsSubClassOf(type, wkbGeometryCollection)) {
        for (const OGRGeometry* part : *geometry.toGeometryCollection())
            added += appendLines(*part, name, nameFromZ, out);
    } else if (geometry.hasCurveGeometry()) {
        // Arcs are replaced by straight segments and sent round again. The collection test comes
        // first, so a multi-curve is split into its parts before any part is converted.
        // getLinearGeometry returns a new object that the caller must free.
        std::unique_ptr<OGRGeometry> linear(geometry.getLinearGeometry());
        if (linear)
            added = appendLines(*linear, name, nameFromZ, out);
    }
    return added;
}

LineFileInfo readLineFile(const QString& path, const QString& layerName, bool contours, const QString& valueField,
                          VqPlineList& out)
{
    const char* what = contours ? "contour" : "fault";
    // OGR reads some formats (shapefile folders) from a directory.
    checkReadable(path, what, true);

    // The list may already hold lines from an earlier call, so an empty result is recognised by an
    // unchanged count and not by an empty list.
    const int before = out.getCount();
    LineFileInfo info;
    // A directory cannot be sniffed as text and goes straight to OGR.
    if (!QFileInfo(path).isDir() && looksLikePolylineText(path)) {
        // Options that have no meaning for polyline text are refused, so that the user does not
        // believe they took effect.
        if (!layerName.isEmpty())
            throw InputError(QStringLiteral("%1: a polyline text file has no layers (drop the layer option)").arg(path));
        if (contours && !valueField.isEmpty())
            throw InputError(QStringLiteral("%1: a polyline text file has no fields; its contour values are the "
                                            "polyline names (drop --value-field)").arg(path));
        info = readPolylineText(path, contours, out);
    } else {
        info = readVectorLayer(path, layerName, contours, valueField, out);
    }
    if (out.getCount() == before)
        throw InputError(info.layer.isEmpty() ? QStringLiteral("%1: holds no %2 lines").arg(path, what)
                                              : QStringLiteral("%1: layer \"%2\" holds no %3 lines")
                                                    .arg(path, info.layer, what));
    return info;
}

// Writes the lines as one layer, with the names as numbers in `valueField`; an empty `valueField`
// gives a layer without attributes, as suits faults. Null polylines and those with fewer than two
// points are left out.
void writeLineGeoPackage(const QString& path, const QString& layerName, const VqPlineList& lines,
                         const QByteArray& srsWkt, const QString& valueField)
{
    // Clears messages of earlier GDAL calls, so that gdalMessage() below does not quote an
    // unrelated one.
    CPLErrorReset();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    // Zero size and zero bands ask the driver for a dataset without raster content.
    Dataset ds(driver->Create(QFile::encodeName(path).constData(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!ds)
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));
    OGRSpatialReference srs;
    // WKT that does not import is treated like none: the layer is created without a spatial
    // reference.
    const bool hasSrs = !srsWkt.isEmpty() && srs.importFromWkt(srsWkt.constData()) == OGRERR_NONE;
    // Keeps x as easting or longitude, even where the authority's definition puts northing or
    // latitude first.
    if (hasSrs)
        srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayer* layer = ds->CreateLayer(layerName.toUtf8().constData(), hasSrs ? &srs : nullptr, wkbLineString, nullptr);
    if (!layer)
        throw OutputError(QStringLiteral("%1: cannot create layer %2").arg(path, layerName));
    if (!valueField.isEmpty()) {
        OGRFieldDefn field(valueField.toUtf8().constData(), OFTReal);
        layer->CreateField(&field);
    }
    // One transaction spans all features; GeoPackage is an SQLite file, and committing each insert
    // separately would be slow.
    if (layer->StartTransaction() != OGRERR_NONE)
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));
    for (const VqPline* p : lines.plines) {
        if (!p || p->getCount() < 2)
            continue;
        OGRFeature feature(layer->GetLayerDefn());
        if (!valueField.isEmpty())
            feature.SetField(0, QByteArray(p->getName()).toDouble());
        OGRLineString line;
        line.setNumPoints(p->getCount());
        for (int i = 0; i < p->getCount(); ++i)
            line.setPoint(i, p->getAtPt(i).x, p->getAtPt(i).y);
        feature.SetGeometry(&line);
        if (layer->CreateFeature(&feature) != OGRERR_NONE)
            throw OutputError(QStringLiteral("%1: cannot write a feature: %2")
                                  .arg(path, gdalMessage()));
    }
    if (layer->CommitTransaction() != OGRERR_NONE)
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));
}
