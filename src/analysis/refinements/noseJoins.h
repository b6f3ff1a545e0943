#pragma once

class VqGrid;
class VqPlineList;

namespace vq::detail {

// One nose bends several neighbouring contours, and where the bend pieces of
// neighbouring contours do not overlap the nose comes out as one outline per
// contour. Joins two outlines of one class into their convex hull when they
// lie at most `distance` apart and one lies straight down the slope of the
// other, as one contour's bend lies from the next along a nose's axis: the
// line between their centroids runs within 45 degrees of the surface's
// gradient there (over 250 m each way), across the slope they overlap by half
// the narrower one at least, and their centroids lie within two fifths of the
// narrower one's width of each other across the slope. Bends side by side stay
// apart, and so do pairs whose hull would be more elongated (diameter over
// least width) than `maxElongation` or hold a relief (highest minus lowest
// grid node inside) above `maxRelief`: naming would drop the joined nose.
// The pairs are weighed nearest first on the outlines as given; a pair joins
// the groups of its two outlines when the groups' hulls are stacked on the
// slope too, so that a joined nose does not creep sideways onto the bends of
// a neighbouring ridge. A group's hull takes the place of its earliest
// outline. The outlines are convex, as the open stage builds
// them, so the hull of a pair is the outline their joined bend pieces would
// have had.
void joinNoseBends(VqPlineList& outlines, const VqGrid& grid, double distance, double maxElongation,
                   double maxRelief);

} // namespace vq::detail
