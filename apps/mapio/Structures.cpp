/*
 * Turns the analyser's six result lists into records with typed measures and writes them to a
 * GeoPackage or a CSV file. collectStructures walks resultLists and has parseStructure recover the
 * measures from each polyline's name. The records point at the analyser's polylines, so the
 * analyser must stay alive and its lists unchanged until the writing is done. A name that does not
 * parse still gives a record, and both writers leave its measures empty.
 */
#include "Structures.h"

#include "GdalSupport.h"
#include "InputError.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

// Records refer to these entries by address, and the GeoPackage writer compares those addresses,
// so a ResultList must be passed on by reference and never copied.
const ResultList resultLists[6] = {
    {"closedPositive", "cp", "closed", "positive", &VqMicroStructure::closedPositiveList},
    {"closedNegative", "cn", "closed", "negative", &VqMicroStructure::closedNegativeList},
    {"faultPositive", "fp", "fault", "positive", &VqMicroStructure::faultPositiveList},
    {"faultNegative", "fn", "fault", "negative", &VqMicroStructure::faultNegativeList},
    {"openPositive", "np", "open", "positive", &VqMicroStructure::openPositiveList},
    {"openNegative", "nn", "open", "negative", &VqMicroStructure::openNegativeList},
};

namespace {

// Shared by both writers. The order is tied to the `types` array and the SetField indices in
// writeStructureGeoPackage and to the column order in writeSummaryCsv; change them together.
const char* const fieldNames[] = {"kind", "class", "index", "area", "relief", "bounding_diameter",
                                  "inscribed_diameter", "name"};

} // namespace

// Splits "cp=0,10.000000,0.00,141.42,100.00" at the equals sign and the commas: index 0, area 10 *
// 1000 = 10000, relief 0, diameters 141.42 and 100. With no equals sign or fewer than five parts,
// the measures keep their defaults.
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
    s.index = parts[0].toInt(&ok[0]);
    s.area = parts[1].toDouble(&ok[1]) * 1000.0;
    s.relief = parts[2].toDouble(&ok[2]);
    s.boundingDiameter = parts[3].toDouble(&ok[3]);
    s.inscribedDiameter = parts[4].toDouble(&ok[4]);
    // The prefix must match the list too, so a "cn=" name in the "cp" list is not taken as parsed.
    // When this is false, the measures above may be partly filled, and readers must test `parsed`
    // before using them.
    s.parsed = s.name.left(eq) == QLatin1String(list.prefix) && ok[0] && ok[1] && ok[2] && ok[3] && ok[4];
    return s;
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

    // Going list by list keeps one layer and one transaction open at a time, whatever the order of
    // `structures`.
    for (const ResultList& list : resultLists) {
        OGRLayer* layer = nullptr;
        for (const Structure& s : structures) {
            if (s.list != &list)
                continue;
            // The layer is created at the first structure of its list, so an empty list leaves no
            // layer behind.
            if (!layer) {
                layer = ds->CreateLayer(list.name, &srs, wkbPolygon, nullptr);
                if (!layer)
                    throw OutputError(QStringLiteral("%1: cannot create layer %2: %3").arg(path, list.name, gdalMessage()));
                const OGRFieldType types[] = {OFTString, OFTString, OFTInteger, OFTReal,
                                              OFTReal,   OFTReal,   OFTReal,    OFTString};
                for (int i = 0; i < 8; ++i) {
                    OGRFieldDefn field(fieldNames[i], types[i]);
                    layer->CreateField(&field);
                }
                if (layer->StartTransaction() != OGRERR_NONE)
                    throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));
            }
            OGRFeature feature(layer->GetLayerDefn());
            feature.SetField(0, list.kind);
            feature.SetField(1, list.cls);
            // For an unparsed name, fields 2 to 6 stay unset and are stored as null, which cannot
            // be mistaken for a measured 0.
            if (s.parsed) {
                feature.SetField(2, s.index);
                feature.SetField(3, s.area);
                feature.SetField(4, s.relief);
                feature.SetField(5, s.boundingDiameter);
                feature.SetField(6, s.inscribedDiameter);
            }
            feature.SetField(7, s.name.toUtf8().constData());
            auto* ring = new OGRLinearRing;
            const VqPline& p = *s.outline;
            for (int i = 0; i < p.getCount(); ++i)
                ring->addPoint(p.getAtPt(i).x, p.getAtPt(i).y);
            // Repeats the first point at the end if the outline does not already close, as a
            // polygon ring needs.
            ring->closeRings();
            OGRPolygon polygon;
            // The polygon takes ownership of `ring`, so it must not be deleted here; SetGeometry
            // below stores a copy of the polygon.
            polygon.addRingDirectly(ring);
            feature.SetGeometry(&polygon);
            if (layer->CreateFeature(&feature) != OGRERR_NONE)
                throw OutputError(QStringLiteral("%1: cannot write a feature: %2").arg(path, gdalMessage()));
        }
        if (layer && layer->CommitTransaction() != OGRERR_NONE)
            throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));
    }
}

void writeSummaryCsv(const QString& path, const QVector<Structure>& structures)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, file.errorString()));
    QTextStream out(&file);
    out << "list";
    for (const char* f : fieldNames)
        out << ',' << f;
    out << '\n';
    for (const Structure& s : structures) {
        out << s.list->name << ',' << s.list->kind << ',' << s.list->cls << ',';
        if (s.parsed)
            out << s.index << ',' << QString::number(s.area, 'f', 3) << ',' << QString::number(s.relief, 'f', 2) << ','
                << QString::number(s.boundingDiameter, 'f', 2) << ',' << QString::number(s.inscribedDiameter, 'f', 2);
        else
            out << ",,,,";
        // Names are the analyser's "xx=i,a,r,D,d": quoted, they stay one field.
        out << ",\"" << QString(s.name).replace(QLatin1Char('"'), QLatin1String("\"\"")) << "\"\n";
    }
    // The stream has its own buffer: it must be emptied into the file before the file is flushed,
    // or a full disk could go unnoticed here.
    out.flush();
    if (out.status() != QTextStream::Ok || !file.flush())
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, file.errorString()));
}
