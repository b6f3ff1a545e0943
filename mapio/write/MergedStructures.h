#pragma once

#include <QString>
#include <QStringList>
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
// tables without geometry (the layers' QGIS styles) are the first job's.
// Jobs in one spatial reference share the lists' layers. Jobs in several
// are never moved from one into another: each spatial reference has a layer
// set of its own, named by its EPSG code (closedPositive_32631 ...; _undefined
// for jobs without one, _crsN for one without a code), with its styles.
// Returns one line per layer set naming its jobs when there are several,
// nothing otherwise.
QStringList writeMergedStructures(const QString& path, const QVector<JobStructures>& jobs);
