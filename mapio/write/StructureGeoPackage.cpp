/*
 * Writes the measured structures into a GeoPackage through GDAL: one polygon layer for each entry
 * of resultLists, then the trap outlines and spill paths when traps were measured, and last the
 * table of styles. A single transaction spans all of it, and a GDAL call that reports failure ends
 * the writing with an OutputError holding the path and GDAL's message, before the commit. Each
 * layer takes its columns and its features' values from the same field table, matched by position,
 * so both steps must be given the same table.
 */
#include "mapio/write/StructureGeoPackage.h"

#include "mapio/GdalSupport.h"
#include "mapio/InputError.h"
#include "mapio/fields/StructureFields.h"
#include "mapio/styles/ListStyles.h"

#include <QDateTime>

#include <functional>

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace {

// One row of the table of layer styles.
struct LayerStyle
{
    // The layer's name just as CreateLayer got it. It goes into f_table_name, which ties the style
    // to its layer; a different spelling here would leave the style without one.
    QByteArray table;
    QString qml;
    QString sld;
    QString description;
};

// QGIS keeps the styles of a GeoPackage's layers in the table layer_styles,
// with these columns; the one marked useAsDefault is applied on loading.
void writeLayerStyles(GDALDataset& ds, const QString& path, const QVector<LayerStyle>& layers)
{
    // wkbNone and the null spatial reference make this a plain attribute table, without a geometry
    // column.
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
        // OGR has no boolean type, only an integer with a boolean subtype. The test goes by type,
        // so another integer column added to the list would become boolean too.
        if (type == OFTInteger)
            field.SetSubType(OFSTBoolean);
        if (styles->CreateField(&field) != OGRERR_NONE)
            throw OutputError(QStringLiteral("%1: cannot create the layer styles: %2").arg(path, gdalMessage()));
    }
    for (const LayerStyle& layer : layers) {
        OGRFeature feature(styles->GetLayerDefn());
        feature.SetField("f_table_catalog", "");
        feature.SetField("f_table_schema", "");
        feature.SetField("f_table_name", layer.table.constData());
        // "geom" is the name GDAL's GeoPackage driver gives a geometry column when no layer option
        // sets another. The layers here are created with null options; naming the column there
        // means changing it here.
        feature.SetField("f_geometry_column", "geom");
        feature.SetField("styleName", layer.table.constData());
        // The temporary QByteArray lives until the end of the statement, and SetField copies the
        // text, so the pointer does not outlast its bytes.
        feature.SetField("styleQML", layer.qml.toUtf8().constData());
        feature.SetField("styleSLD", layer.sld.toUtf8().constData());
        feature.SetField("useAsDefault", 1);
        feature.SetField("description", layer.description.toUtf8().constData());
        feature.SetField("owner", "");
        feature.SetField("ui", "");
        // Taken once per row, so the date and time parts below come from the same moment. The
        // closing 100 is OGR's flag for UTC: the parts are stored as given, without conversion.
        const QDateTime stamp = geoPackageDate();
        feature.SetField("update_time", stamp.date().year(), stamp.date().month(), stamp.date().day(),
                         stamp.time().hour(), stamp.time().minute(), float(stamp.time().second()), 100);
        if (styles->CreateFeature(&feature) != OGRERR_NONE)
            throw OutputError(QStringLiteral("%1: cannot write the layer styles: %2").arg(path, gdalMessage()));
    }
}

// Whatever is neither Text nor Integer becomes a real. setFields makes the same three-way choice,
// so a new field type has to be added in both.
OGRFieldType ogrType(StructureField::Type type)
{
    return type == StructureField::Text ? OFTString : type == StructureField::Integer ? OFTInteger : OFTReal;
}

// Adds the columns in table order to a layer that has none yet, so that column i is fields[i], as
// setFields expects. `failed` is called only after an error, when GDAL's message is the one for
// this column.
void createFields(OGRLayer& layer, const QVector<StructureField>& fields, const std::function<OutputError()>& failed)
{
    for (const StructureField& f : fields) {
        OGRFieldDefn field(f.name, ogrType(f.type));
        if (layer.CreateField(&field) != OGRERR_NONE)
            throw failed();
    }
}

// Fills the columns by index, not by name. The null test has to come first: a null QVariant would
// convert to 0 or to an empty text, and a missing measure would look like a real one.
void setFields(OGRFeature& feature, const QVector<StructureField>& fields, const Structure& s)
{
    for (int i = 0; i < fields.size(); ++i) {
        const QVariant v = fields[i].value(s);
        if (v.isNull())
            feature.SetFieldNull(i);
        else if (fields[i].type == StructureField::Text)
            feature.SetField(i, v.toString().toUtf8().constData());
        else if (fields[i].type == StructureField::Integer)
            feature.SetField(i, v.toInt());
        else
            feature.SetField(i, v.toDouble());
    }
}

// Each shape names its closure by an index into `structures`, so the vector must be the one the
// traps were measured from, in the same order. The two passes skip shapes independently: a shape
// without polygons can still give a spill path.
void writeTrapLayers(GDALDataset& ds, OGRSpatialReference& srs, const QVector<Structure>& structures,
                     const TrapResults& traps, const std::function<OutputError(const char*)>& failed)
{
    const QVector<StructureField>& fields = trapLayerFields();
    OGRLayer* outlines = ds.CreateLayer("traps", &srs, wkbMultiPolygon, nullptr);
    if (!outlines)
        throw failed("create a layer");
    createFields(*outlines, fields, [&] { return failed("create a field"); });
    for (const TrapShape& shape : traps.shapes) {
        if (shape.polygons.isEmpty())
            continue;
        OGRFeature feature(outlines->GetLayerDefn());
        setFields(feature, fields, structures[shape.structure]);
        OGRMultiPolygon multi;
        // One entry per polygon, each a list of rings. OGR takes the first ring added as the
        // exterior and later ones as holes, so the order of the rings matters.
        for (const QVector<QPolygonF>& rings : shape.polygons) {
            OGRPolygon polygon;
            for (const QPolygonF& points : rings) {
                // The polygon takes over the ring at addRingDirectly, so it is not deleted here.
                // addGeometry and SetGeometry copy instead, which lets `polygon` and `multi` live
                // on the stack.
                auto* ring = new OGRLinearRing;
                for (const QPointF& q : points)
                    ring->addPoint(q.x(), q.y());
                // Repeats the first point at the end when the ring is still open: four distinct
                // corners become five points.
                ring->closeRings();
                polygon.addRingDirectly(ring);
            }
            multi.addGeometry(&polygon);
        }
        feature.SetGeometry(&multi);
        if (outlines->CreateFeature(&feature) != OGRERR_NONE)
            throw failed("write a feature");
    }
    OGRLayer* paths = ds.CreateLayer("spill_paths", &srs, wkbLineString, nullptr);
    if (!paths)
        throw failed("create a layer");
    createFields(*paths, fields, [&] { return failed("create a field"); });
    for (const TrapShape& shape : traps.shapes) {
        // A line needs two points; a closure with none or one gets no feature in this layer.
        if (shape.spillPath.size() < 2)
            continue;
        OGRFeature feature(paths->GetLayerDefn());
        setFields(feature, fields, structures[shape.structure]);
        OGRLineString line;
        for (const QPointF& q : shape.spillPath)
            line.addPoint(q.x(), q.y());
        feature.SetGeometry(&line);
        if (paths->CreateFeature(&feature) != OGRERR_NONE)
            throw failed("write a feature");
    }
}

} // namespace

void writeStructureGeoPackage(const QString& path, const QVector<Structure>& structures, const QByteArray& srsWkt,
                              const TrapResults& traps)
{
    // GDAL keeps its last error until it is replaced or reset; an old one could otherwise turn up
    // in a message from here.
    CPLErrorReset();
    Dataset ds = createGeoPackage(path);
    if (!ds)
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));
    // Without a spatial reference of its own, the map is marked as plain
    // Cartesian coordinates; GeoPackage would otherwise call it geographic.
    OGRSpatialReference srs;
    // Text that GDAL cannot read ends in the same local system as empty text; it does not stop the
    // writing.
    if (srsWkt.isEmpty() || srs.importFromWkt(srsWkt.constData()) != OGRERR_NONE)
        srs.SetLocalCS("Undefined Cartesian SRS");

    // Builds the exception and leaves the throwing to the caller. The message is fetched at the
    // call, so call it right after the step that failed.
    const auto failed = [&](const char* what) {
        return OutputError(QStringLiteral("%1: cannot %2: %3").arg(path, QLatin1String(what), gdalMessage()));
    };
    if (ds->StartTransaction() != OGRERR_NONE)
        throw failed("write");
    const QVector<StructureField>& fields = outputFields(traps.measured);
    QVector<LayerStyle> styles;
    for (const ResultList& list : resultLists) {
        OGRLayer* layer = ds->CreateLayer(list.name(), &srs, wkbPolygon, nullptr);
        if (!layer)
            throw failed("create a layer");
        createFields(*layer, fields, [&] { return failed("create a field"); });
        for (const Structure& s : structures) {
            // Membership goes by the address of the entry in resultLists, not by its name. A list
            // without structures still has its layer, empty.
            if (s.list != &list)
                continue;
            OGRFeature feature(layer->GetLayerDefn());
            setFields(feature, fields, s);
            auto* ring = new OGRLinearRing;
            // The outline is reached through a pointer, so the polylines must still exist while
            // the file is written.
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
        // Warm for highs, cool for lows, whatever the sign and the direction of z.
        const ListStyle& style = reliefStyle(list.row, listDrawnHigh(list, structures));
        styles << LayerStyle{list.name(), layerStyleQml(style), sldStyle(list.name(), style),
                             QStringLiteral("%1 %2 structures, as in the map picture")
                                 .arg(QLatin1String(list.kindText()), QLatin1String(list.classText()))};
    }
    // The same flag adds the trap columns to the lists' layers above and these two layers here, so
    // a file has both or neither.
    if (traps.measured) {
        writeTrapLayers(*ds, srs, structures, traps, failed);
        styles << LayerStyle{"traps", trapLayerStyleQml(), trapSldStyle(),
                             QStringLiteral("each closure's trap at its spill level, as in the map picture")};
        styles << LayerStyle{"spill_paths", spillPathStyleQml(), spillPathSldStyle(),
                             QStringLiteral("from each spill point up the trap it spills into, as in the map picture")};
    }
    writeLayerStyles(*ds, path, styles);
    if (ds->CommitTransaction() != OGRERR_NONE)
        throw failed("write");
}
