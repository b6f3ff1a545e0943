#include "mapio/write/MergedStructures.h"

#include "mapio/GdalSupport.h"
#include "mapio/InputError.h"

#include <QFile>
#include <QHash>

#include <cpl_error.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <memory>
#include <vector>

namespace {

struct TransformationDeleter
{
    void operator()(OGRCoordinateTransformation* t) const { OGRCoordinateTransformation::DestroyCT(t); }
};
using Transformation = std::unique_ptr<OGRCoordinateTransformation, TransformationDeleter>;

// The transformation from a job's layer into the merged one; none when both
// are the same or either is undefined.
Transformation transformationBetween(const OGRSpatialReference* from, const OGRSpatialReference* to)
{
    if (!from || !to || from->IsLocal() || to->IsLocal() || from->IsSame(to))
        return nullptr;
    return Transformation(OGRCreateCoordinateTransformation(from, to));
}

OGRLayer* createMergedLayer(GDALDataset& ds, OGRLayer& source, bool withJob, const QString& path)
{
    OGRLayer* layer = ds.CreateLayer(source.GetName(), source.GetSpatialRef(), source.GetGeomType(), nullptr);
    if (!layer)
        throw OutputError(QStringLiteral("%1: cannot create layer %2: %3").arg(path, source.GetName(), gdalMessage()));
    OGRFieldDefn job("job", OFTString);
    if (withJob && layer->CreateField(&job) != OGRERR_NONE)
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));
    return layer;
}

// For each field of `source`, its index in `target`; fields the merged layer
// does not have yet are added.
std::vector<int> fieldMap(OGRFeatureDefn& source, OGRLayer& target, const QString& path)
{
    std::vector<int> map(source.GetFieldCount());
    for (int i = 0; i < source.GetFieldCount(); ++i) {
        OGRFieldDefn* field = source.GetFieldDefn(i);
        map[i] = target.GetLayerDefn()->GetFieldIndex(field->GetNameRef());
        if (map[i] < 0) {
            if (target.CreateField(field) != OGRERR_NONE)
                throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));
            map[i] = target.GetLayerDefn()->GetFieldCount() - 1;
        }
    }
    return map;
}

} // namespace

void writeMergedStructures(const QString& path, const QVector<JobStructures>& jobs)
{
    CPLErrorReset();
    Dataset merged = createGeoPackage(path);
    if (!merged || merged->StartTransaction() != OGRERR_NONE)
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));

    QHash<QByteArray, OGRLayer*> layers;
    for (const JobStructures& job : jobs) {
        Dataset source(GDALDataset::FromHandle(GDALOpenEx(QFile::encodeName(job.path).constData(),
                                                          GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr,
                                                          nullptr)));
        if (!source)
            throw OutputError(QStringLiteral("%1: cannot read: %2").arg(job.path, gdalMessage()));
        const QByteArray jobName = job.job.toUtf8();
        for (OGRLayer* from : source->GetLayers()) {
            OGRLayer*& to = layers[QByteArray(from->GetName())];
            // Tables without geometry (the layers' styles) are the same in
            // every job's GeoPackage: the first job's is taken as it is.
            const bool isTable = from->GetGeomType() == wkbNone;
            if (isTable && to)
                continue;
            if (!to)
                to = createMergedLayer(*merged, *from, !isTable, path);
            const std::vector<int> fields = fieldMap(*from->GetLayerDefn(), *to, path);
            const Transformation transformation = transformationBetween(from->GetSpatialRef(), to->GetSpatialRef());
            from->ResetReading();
            for (auto& feature : *from) {
                OGRFeature copy(to->GetLayerDefn());
                if (copy.SetFrom(feature.get(), fields.data(), TRUE) != OGRERR_NONE)
                    throw OutputError(QStringLiteral("%1: cannot copy a feature of %2").arg(path, job.path));
                if (!isTable)
                    copy.SetField(0, jobName.constData());
                if (transformation && copy.GetGeometryRef()
                    && copy.GetGeometryRef()->transform(transformation.get()) != OGRERR_NONE)
                    throw OutputError(QStringLiteral("%1: cannot transform the structures of job %2")
                                          .arg(path, job.job));
                if (to->CreateFeature(&copy) != OGRERR_NONE)
                    throw OutputError(QStringLiteral("%1: cannot write a feature: %2").arg(path, gdalMessage()));
            }
        }
    }
    if (merged->CommitTransaction() != OGRERR_NONE)
        throw OutputError(QStringLiteral("%1: cannot write: %2").arg(path, gdalMessage()));
}
