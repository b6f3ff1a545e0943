#pragma once

class VqPlineList;

namespace vq::detail {

// Drops contours too small (area below `minArea`) or too sparse (fewer than
// `minPointCount` nodes), and thins the others. The area read here is cached
// before thinning; the area sort reads it later.
void filterContours(VqPlineList& contours, double minArea, int minPointCount);

// Drops contours whose middle node lies inside a closed fault: one whose
// ends lie at most `faultCloseDistance` apart.
void removeContoursInsideClosedFaults(VqPlineList& contours, const VqPlineList& faults, double faultCloseDistance);

} // namespace vq::detail
