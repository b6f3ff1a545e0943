#pragma once

class VqMicroStructure;

// A rounded nose turns its contours gradually: no node of the finely thinned
// offset curves turns below the bend angle, and the open stage misses it.
// Searches the open contours once more with the offset curves thinned to
// `tolerance` (a grid spacing or so), which gathers a gradual turn into a
// few sharp nodes, and adds to the analyser's open lists each structure so
// found that shares with none it holds already more than a quarter of the
// smaller one's area. Runs after the open stage, on
// the contours it left in contourList, while the grid holds its values.
void addRoundedNoses(VqMicroStructure& analyser, double tolerance);
