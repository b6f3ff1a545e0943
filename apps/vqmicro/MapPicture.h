#pragma once

#include "Structures.h"

#include <QString>
#include <QVector>

struct SurfaceGrid;
class VqPlineList;

// What the picture of a run shows: the grid's extent, the contours (thin
// grey), the faults (black) and the structures filled by class, with a legend
// and a scale bar.
struct MapScene
{
    const SurfaceGrid* grid = nullptr;
    const VqPlineList* contours = nullptr;
    const VqPlineList* faults = nullptr;
    QVector<Structure> structures;
    QString title;
    QString unit; // linear unit of the coordinates: "m", or empty when unknown
};

// Draws the scene once and saves the drawing as SVG and as PNG.
// Throws OutputError when a file cannot be written.
void saveMapPictures(const MapScene& scene, const QString& svgPath, const QString& pngPath);
