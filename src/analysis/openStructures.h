#pragma once

class VqMicroStructure;

// Body of the open-contour stage of run(): searches the contours still in
// analyser.contourList for sharp bends in parallel and, when the grid holds
// values, classifies, merges and outlines the bend pieces into
// openPositiveList and openNegativeList (which the caller has cleared).
void searchOpenStructures(VqMicroStructure& analyser, bool gridHasValues);
