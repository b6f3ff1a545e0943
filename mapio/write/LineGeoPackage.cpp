/*
 * Writes polylines into a new GeoPackage as one layer of line strings, optionally with a number
 * taken from each polyline's name. The package, its layer and its field are made first, then all
 * features go in within one transaction.
 */
#include "mapio/write/LineGeoPackage.h"

#include "mapio/GdalSupport.h"
#include "mapio/InputError.h"

#include "polyline/VqPlineList.h"

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

void writeLineGeoPackage(const QString& path, const QString& layerName, const VqPlineList& lines,
                         const QByteArray& srsWkt, const QString& valueField)
{
    CPLErrorReset();
    Dataset ds = createGeoPackage(path);
    if (!ds)
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));
    OGRSpatialReference srs;
    // An empty or unreadable WKT is not an error: the layer is then created without a spatial
    // reference.
    const bool hasSrs = !srsWkt.isEmpty() && srs.importFromWkt(srsWkt.constData()) == OGRERR_NONE;
    // Keeps x as easting or longitude, even where the reference's authority puts latitude first.
    if (hasSrs)
        srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayer* layer = ds->CreateLayer(layerName.toUtf8().constData(), hasSrs ? &srs : nullptr, wkbLineString, nullptr);
    if (!layer)
        throw OutputError(QStringLiteral("%1: cannot create layer %2").arg(path, layerName));
    if (!valueField.isEmpty()) {
        OGRFieldDefn field(valueField.toUtf8().constData(), OFTReal);
        layer->CreateField(&field);
    }
    // One transaction for all features spares a commit to disk for each of them.
    if (layer->StartTransaction() != OGRERR_NONE)
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));
    for (const VqPline* p : lines.plines) {
        // A line string needs two points, so shorter polylines and null entries are skipped.
        if (!p || p->getCount() < 2)
            continue;
        OGRFeature feature(layer->GetLayerDefn());
        // Field 0 is the only one created above. A name "125.5" becomes 125.5, and one that is not
        // a number becomes 0.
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
