#pragma once

class VqGrid;
class VqPline;
class VqPlineList;

// The least step between the distinct values of the contours (the numbers
// their names start with); 0 when fewer than two values differ.
double contourInterval(const VqPlineList& contours);

// How far the crest inside a closure lies beyond its closing contour: from
// the contour value to the lowest grid node inside when the nodes inside lie
// below it on average, else to the highest. 0 without a node inside.
double closureHeight(VqPline& closure, const VqGrid& grid);

// Drops from `closures` those whose height is below `minHeight`.
void dropLowClosures(VqPlineList& closures, const VqGrid& grid, double minHeight);
