#include "mapio/write/StructureGeoPackage.h"

#include "mapio/GdalSupport.h"
#include "mapio/InputError.h"
#include "mapio/fields/StructureFields.h"
#include "mapio/styles/ListStyles.h"

#include <QDateTime>

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace {

// QGIS keeps the styles of a GeoPackage's layers in the table layer_styles,
// with these columns; the one marked useAsDefault is applied on loading.
void writeLayerStyles(GDALDataset& ds, const QString& path, const QVector<Structure>& structures)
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
        feature.SetField("f_table_name", list.name());
        feature.SetField("f_geometry_column", "geom");
        feature.SetField("styleName", list.name());
        // Warm for highs, cool for lows, whatever the sign and the direction of z.
        const ListStyle& style = reliefStyle(list.row, listDrawnHigh(list, structures));
        feature.SetField("styleQML", layerStyleQml(style).toUtf8().constData());
        feature.SetField("styleSLD", sldStyle(list.name(), style).toUtf8().constData());
        feature.SetField("useAsDefault", 1);
        feature.SetField("description", QStringLiteral("%1 %2 structures, as in the map picture")
                                            .arg(QLatin1String(list.kindText()), QLatin1String(list.classText()))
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
        OGRLayer* layer = ds->CreateLayer(list.name(), &srs, wkbPolygon, nullptr);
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
    writeLayerStyles(*ds, path, structures);
    if (ds->CommitTransaction() != OGRERR_NONE)
        throw failed("write");
}
