#pragma once

#include <QString>
#include <QVector>

// The structures.gpkg of one map's results and the name of the job that
// made them.
struct JobStructures
{
    QString job;
    QString path;
};

// One GeoPackage with the structures of many maps: every layer of every job's
// GeoPackage is copied into the layer of the same name, each feature with the
// job's name in a leading text field `job` and every field of its own;
// tables without geometry (the layers' QGIS styles) are the first job's. The
// layers take the spatial reference of the first job that has them; outlines
// of a job in another spatial reference are transformed into it.
void writeMergedStructures(const QString& path, const QVector<JobStructures>& jobs);
