#pragma once

class VqPlineList;

namespace vq::detail {

// How many contours the filter dropped, by reason.
struct ContourFilterCounts
{
    int tooSmall = 0;
    int tooSparse = 0;
};

// Drops contours too small (area below `minArea`) or too sparse (fewer than
// `minPointCount` nodes), and thins the others. The area read here is cached
// before thinning; the area sort reads it later.
ContourFilterCounts filterContours(VqPlineList& contours, double minArea, int minPointCount);

// Drops contours whose middle node lies inside a closed fault: one whose
// ends lie at most `faultCloseDistance` apart. Returns how many went.
int removeContoursInsideClosedFaults(VqPlineList& contours, const VqPlineList& faults, double faultCloseDistance);

} // namespace vq::detail
