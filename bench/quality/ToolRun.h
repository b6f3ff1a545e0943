#pragma once

#include "PlantedMap.h"

#include "mapio/MapRun.h"
#include "mapio/options/RefinementOptions.h"

#include <QString>

class VqMicroStructure;
class VqPlineList;

// The map's contours as the tool makes them from its grid: `--interval`
// the map's contour interval, `--base 0`.
VqPlineList plantedContours(const PlantedMap& map);

// The inputs of the run `vqmicro run --grid surface.zgk --faults faults.txt
// --interval 5` makes of a planted map with the tool's defaults,
// `refinements` apart (all of them by default, none with --plain): the
// tool's z direction, and its traps where the significance filters weigh
// their columns (the traps leave the lists as they are otherwise).
MapRunInputs toolRunInputs(const PlantedMap& map, const VqPlineList& contours, const MapRefinements& refinements);

// That run: mapio's one run on a map.
void runAsTheTool(VqMicroStructure& analyser, const PlantedMap& map, const VqPlineList& contours,
                  const MapRefinements& refinements);

// Writes surface.zgk, contours.txt, faults.txt and planted.csv into `dir`
// (made when missing): false when a line file or the table cannot be
// written; the grid's writer throws OutputError.
bool writePlantedMap(const PlantedMap& map, const QString& dir);
