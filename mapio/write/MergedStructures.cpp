/*
 * Merges the structure GeoPackages of many jobs into one, in two passes over the jobs. The first
 * pass opens each package only to find its spatial reference and builds a list of the distinct
 * ones; the second opens it again and copies its layers into the set belonging to that reference.
 * Index vectors link the passes: a job's position gives its reference, and the reference gives the
 * suffix of its layer names. All writing happens in one transaction on the merged package.
 */
#include "mapio/write/MergedStructures.h"

#include "mapio/GdalSupport.h"
#include "mapio/InputError.h"

#include <QFile>
#include <QHash>
#include <QStringList>

#include <cpl_error.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <memory>
#include <vector>

namespace {

Dataset openJob(const JobStructures& job)
{
    Dataset source(GDALDataset::FromHandle(GDALOpenEx(QFile::encodeName(job.path).constData(),
                                                      GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
    if (!source)
        throw OutputError(QStringLiteral("%1: cannot read: %2").arg(job.path, gdalMessage()));
    return source;
}

// The first layer with geometry speaks for the whole job. A local reference counts as none, so
// such jobs share a layer set with those that have no reference.
std::unique_ptr<OGRSpatialReference> jobSrs(GDALDataset& ds)
{
    for (OGRLayer* layer : ds.GetLayers())
        if (layer->GetGeomType() != wkbNone) {
            const OGRSpatialReference* srs = layer->GetSpatialRef();
            if (!srs || srs->IsLocal())
                return nullptr;
            // A copy is needed because the layer's own reference goes away with its dataset, which
            // is closed before the second pass.
            return std::make_unique<OGRSpatialReference>(*srs);
        }
    return nullptr;
}

// Two missing references count as the same, so all jobs without one end up in a single set.
bool sameSrs(const OGRSpatialReference* a, const OGRSpatialReference* b)
{
    return (!a && !b) || (a && b && a->IsSame(b));
}

// The suffix of a layer set's names: its EPSG code, "undefined", or its
// place among the spatial references without a code.
QString srsSuffix(const OGRSpatialReference* srs, int index)
{
    if (!srs)
        return QStringLiteral("_undefined");
    // AutoIdentifyEPSG may change the object it is called on, so it works on a copy.
    OGRSpatialReference copy(*srs);
    const char* code = copy.GetAuthorityCode(nullptr);
    if (!code && copy.AutoIdentifyEPSG() == OGRERR_NONE)
        code = copy.GetAuthorityCode(nullptr);
    // The index counts all references, those with a code included: one without a code that comes
    // second is named "_crs2".
    return code ? QStringLiteral("_%1").arg(QString::fromLatin1(code)) : QStringLiteral("_crs%1").arg(index + 1);
}

// The `job` field is created before any other, so it has index 0, which writeMergedStructures
// relies on when it fills it.
OGRLayer* createMergedLayer(GDALDataset& ds, OGRLayer& source, const QByteArray& name, bool withJob,
                            const QString& path)
{
    OGRLayer* layer = ds.CreateLayer(name.constData(), source.GetSpatialRef(), source.GetGeomType(), nullptr);
    if (!layer)
        throw OutputError(QStringLiteral("%1: cannot create layer %2: %3").arg(path, name, gdalMessage()));
    OGRFieldDefn job("job", OFTString);
    if (withJob && layer->CreateField(&job) != OGRERR_NONE)
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));
    return layer;
}

// For each field of `source`, its index in `target`; fields the merged layer
// does not have yet are added.
std::vector<int> fieldMap(OGRFeatureDefn& source, OGRLayer& target, const QString& path)
{
    // With `job` and `area` in the target and `area` and `depth` in the source, the map becomes
    // {1, 2}: `area` is found at 1 and `depth` is added at 2.
    std::vector<int> map(source.GetFieldCount());
    for (int i = 0; i < source.GetFieldCount(); ++i) {
        OGRFieldDefn* field = source.GetFieldDefn(i);
        map[i] = target.GetLayerDefn()->GetFieldIndex(field->GetNameRef());
        if (map[i] < 0) {
            if (target.CreateField(field) != OGRERR_NONE)
                throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));
            // A new field is appended, so it is the last one.
            map[i] = target.GetLayerDefn()->GetFieldCount() - 1;
        }
    }
    return map;
}

} // namespace

QStringList writeMergedStructures(const QString& path, const QVector<JobStructures>& jobs)
{
    CPLErrorReset();
    // The jobs' spatial references, each once, and each job's among them.
    // (One job's GeoPackage is open at a time: a batch may have thousands.)
    std::vector<std::unique_ptr<OGRSpatialReference>> references;
    // Runs parallel to `jobs`: three jobs in references A, B, A give 0, 1, 0.
    std::vector<int> referenceOf;
    for (const JobStructures& job : jobs) {
        const Dataset source = openJob(job);
        std::unique_ptr<OGRSpatialReference> srs = jobSrs(*source);
        int k = 0;
        // Stops at the first equal reference, or at the size of the list when this one is new. A
        // missing reference is stored as a null entry of its own.
        while (k < int(references.size()) && !sameSrs(references[k].get(), srs.get()))
            ++k;
        if (k == int(references.size()))
            references.push_back(std::move(srs));
        referenceOf.push_back(k);
    }
    // One spatial reference: the layers keep the lists' names. Several: one
    // layer set per spatial reference, named by its code; nothing is moved
    // from one into another.
    QStringList suffixes, sets;
    // With a single reference the suffix is empty, which also turns off the renaming of style rows
    // further down.
    for (int k = 0; k < int(references.size()); ++k)
        suffixes << (references.size() > 1 ? srsSuffix(references[k].get(), k) : QString());
    if (references.size() > 1)
        for (int k = 0; k < int(references.size()); ++k) {
            QStringList names;
            for (int j = 0; j < jobs.size(); ++j)
                if (referenceOf[j] == k)
                    names << jobs[j].job;
            const char* srsName = references[k] ? references[k]->GetName() : nullptr;
            sets << QStringLiteral("layers *%1 (%2): %3")
                        .arg(suffixes[k], references[k] ? QString::fromUtf8(srsName ? srsName : "unnamed")
                                                        : QStringLiteral("no spatial reference"),
                             names.join(QStringLiteral(", ")));
        }

    Dataset merged = createGeoPackage(path);
    if (!merged || merged->StartTransaction() != OGRERR_NONE)
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));
    QHash<QByteArray, OGRLayer*> layers;
    for (int j = 0; j < jobs.size(); ++j) {
        // The source closes at the end of each round, while the layer pointers kept in `layers`
        // belong to `merged` and stay valid.
        const Dataset source = openJob(jobs[j]);
        const QByteArray jobName = jobs[j].job.toUtf8();
        const QByteArray suffix = suffixes[referenceOf[j]].toUtf8();
        for (OGRLayer* from : source->GetLayers()) {
            // Tables without geometry (the layers' styles) are the same in
            // every job's GeoPackage: the first job's is taken as it is, once
            // for each layer set.
            const bool isTable = from->GetGeomType() == wkbNone;
            // A table keeps its plain name in the output, since all layer sets write their rows
            // into the same one.
            const QByteArray name = QByteArray(from->GetName()) + (isTable ? QByteArray() : suffix);
            // A table's key carries the suffix although its name does not, which records that this
            // layer set already has its rows. `to` refers into the hash, so nothing may be
            // inserted there while it is in use.
            OGRLayer*& to = layers[isTable ? name + suffix : name];
            // A later job of the same set would only repeat the rows.
            if (isTable && to)
                continue;
            // Finds the table made by another layer set. With jobs in references A, B, A the first
            // creates the table, the second appends its rows to it and the third skips it. value()
            // inserts nothing, so `to` stays valid.
            OGRLayer* existing = isTable ? layers.value(name) : nullptr;
            if (!to)
                to = existing ? existing : createMergedLayer(*merged, *from, name, !isTable, path);
            // Worked out anew for each job, because jobs may differ in their fields; missing ones
            // are added to the merged layer before any feature is built on its definition.
            const std::vector<int> fields = fieldMap(*from->GetLayerDefn(), *to, path);
            // The index is -1 when the table has no such column, and the loop below then leaves it
            // alone.
            const int tableName = isTable ? to->GetLayerDefn()->GetFieldIndex("f_table_name") : -1;
            const int styleName = isTable ? to->GetLayerDefn()->GetFieldIndex("styleName") : -1;
            from->ResetReading();
            for (auto& feature : *from) {
                // The copy starts without a feature id, so the merged layer numbers it afresh and
                // equal ids from different jobs do not collide.
                OGRFeature copy(to->GetLayerDefn());
                if (copy.SetFrom(feature.get(), fields.data(), TRUE) != OGRERR_NONE)
                    throw OutputError(QStringLiteral("%1: cannot copy a feature of %2").arg(path, jobs[j].path));
                if (!isTable)
                    copy.SetField(0, jobName.constData());
                // Style rows name the layer they belong to, so they must follow its new name:
                // "closedPositive" becomes "closedPositive_32631".
                for (const int field : {tableName, styleName})
                    if (field >= 0 && !suffix.isEmpty())
                        copy.SetField(field, (QByteArray(copy.GetFieldAsString(field)) + suffix).constData());
                if (to->CreateFeature(&copy) != OGRERR_NONE)
                    throw OutputError(QStringLiteral("%1: cannot write a feature: %2").arg(path, gdalMessage()));
            }
            // Registers the table under its plain name for the next layer set to find. This comes
            // last because the insertion may move the entry `to` refers to.
            if (isTable)
                layers[name] = to;
        }
    }
    if (merged->CommitTransaction() != OGRERR_NONE)
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));
    return sets;
}
