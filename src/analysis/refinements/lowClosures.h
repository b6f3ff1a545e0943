#pragma once

class VqGrid;
class VqPline;
class VqPlineList;

namespace vq::detail {

// The least step between the distinct values of the contours (the numbers
// their names start with); 0 when fewer than two values differ.
double contourInterval(const VqPlineList& contours);

// How far the grid inside a closure reaches beyond its closing contour, on
// the side the nodes inside lie on average: from the contour value to the
// lowest node inside when the nodes lie below it on average, else to the
// highest. 0 without a node inside. The closure-height filter's measure; it
// is not the map run's closure height (mapio), which goes from the closing
// level to the crest of a high or a low as the z direction makes it.
double closureAmplitude(VqPline& closure, const VqGrid& grid);

// Drops from `closures` those whose amplitude is below `minHeight`.
void dropLowClosures(VqPlineList& closures, const VqGrid& grid, double minHeight);

} // namespace vq::detail
