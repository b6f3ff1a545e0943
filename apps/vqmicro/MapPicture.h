#pragma once

#include "mapio/measure/Structures.h"
#include "mapio/measure/Traps.h"

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <QVector>

#include <functional>

struct SurfaceGrid;
class VqPlineList;

// What the picture of a run shows: the grid's extent, the contours (thin
// grey), the faults (black) and the structures filled by class, with a legend
// and a scale bar; with traps, each closure's trap outline at its spill
// level, its spill path and its spill point.
struct MapScene
{
    const SurfaceGrid* grid = nullptr;
    const VqPlineList* contours = nullptr;
    const VqPlineList* faults = nullptr;
    QVector<Structure> structures;
    QString title;
    QString unit; // linear unit of the coordinates: "m", or empty when unknown
    ZPositive zPositive = ZPositive::Down; // the run's, for the legend
    // The run measures traps: the picture shows them over the rest of the
    // map, painted once awaitTraps (when set) has returned, which each of the
    // two drawings calls once it has painted everything else (it may be
    // called from two threads at once); trapShapes and spillPoints are read
    // after it.
    bool traps = false;
    std::function<void()> awaitTraps;
    QVector<TrapShape> trapShapes;
    QVector<QPointF> spillPoints;
};

// The scene drawn as the contents of an SVG file and of a PNG file.
struct MapPictures
{
    QByteArray svg;
    QByteArray png;
};

// Draws the scene into both pictures, in memory: the files are written by
// the caller (writeFile), in its own order, so that a failing disk is
// reported by the first write it stops.
MapPictures drawMapPictures(const MapScene& scene);

// Writes `bytes` as the file `path`; throws OutputError when it cannot.
void writeFile(const QByteArray& bytes, const QString& path);
