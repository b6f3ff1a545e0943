#pragma once

class VqGrid;
class VqPlineList;

namespace vq::detail {

// Moves the contours closed on themselves (ends at most
// `contourCloseDistance` apart) out of `contours` into `closed`.
void takeClosedContours(VqPlineList& contours, double contourCloseDistance, VqPlineList& closed);

// The closures of one stage, settled: sorted largest first with their boxes
// refreshed, only the outermost closure of each nest kept, and, when the
// grid has values, each classified by a clone into `positive` or `negative`
// (cleared first), followed by a clone of each closure of `alsoKept` (the
// nested ones a refinement keeps). Returns how many closures went as nested.
int settleClosures(VqPlineList& closures, const VqPlineList& alsoKept, const VqGrid& grid, bool gridHasValues,
                    VqPlineList& positive, VqPlineList& negative);

} // namespace vq::detail
