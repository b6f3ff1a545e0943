/*
 * Turns a planted map into the inputs of one runMap() call, and can write the same map to disk.
 * The contours come from the map's grid and are handed back by value, so a caller makes them once
 * and passes them to as many runs as it likes. The inputs only point at the grid, the faults and
 * those contours, so all three must stay alive until the run is over.
 */
#include "ToolRun.h"

#include "mapio/MapRun.h"
#include "mapio/grid/Contouring.h"
#include "mapio/measure/Significance.h"
#include "mapio/write/GridFiles.h"

#include "analysis/VqMicroStructure.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

VqPlineList plantedContours(const PlantedMap& map)
{
    VqPlineList contours;
    contourGrid(map.grid, map.contourInterval, 0.0, contours);
    return contours;
}

MapRunInputs toolRunInputs(const PlantedMap& map, const VqPlineList& contours, const MapRefinements& refinements)
{
    MapRunInputs inputs;
    inputs.grid = &map.grid;
    inputs.contours = &contours;
    inputs.faults = &map.faults;
    inputs.refinements = refinements;
    inputs.zPositive = ZPositive::Down; // a Zgk grid says nothing: the tool takes depth
    inputs.traps.on = filtersSignificance(refinements);
    return inputs;
}

void runAsTheTool(VqMicroStructure& analyser, const PlantedMap& map, const VqPlineList& contours,
                  const MapRefinements& refinements)
{
    runMap(analyser, toolRunInputs(map, contours, refinements));
}

bool writePlantedMap(const PlantedMap& map, const QString& dir)
{
    QDir().mkpath(dir);
    writeZgk(map.grid, dir + QStringLiteral("/surface.zgk"));
    if (!map.faults.writePline(dir + QStringLiteral("/faults.txt"))
        || !plantedContours(map).writePline(dir + QStringLiteral("/contours.txt")))
        return false;
    QFile file(dir + QStringLiteral("/planted.csv"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream csv(&file);
    csv << "kind,x,y,radius,amplitude,opening_angle,roundness,axis_from_x,axis_from_y,axis_to_x,axis_to_y\n";
    // Coordinates get fixed notation because the stream's default of six significant digits would
    // turn 1234567.8 into 1.23457e+06.
    for (const PlantedStructure& s : map.planted)
        csv << kindName(s.kind) << ',' << QString::number(s.x, 'f', 1) << ',' << QString::number(s.y, 'f', 1) << ','
            << s.radius << ',' << s.amplitude << ',' << s.openingAngle << ',' << s.roundness << ','
            << QString::number(s.axisFromX, 'f', 1) << ',' << QString::number(s.axisFromY, 'f', 1) << ','
            << QString::number(s.axisToX, 'f', 1) << ',' << QString::number(s.axisToY, 'f', 1) << '\n';
    // The stream holds text back in its own buffer, so without this flush a failed write could
    // still be unreported when the file's error is read.
    csv.flush();
    return file.error() == QFileDevice::NoError;
}
