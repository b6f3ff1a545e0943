#pragma once

class VqGrid;
class VqPlNode;
class VqPlineList;

namespace vq::detail {

// True when a contour ending at `end` ends because the grid's values stop
// there: within one node spacing of the outermost nodes, or with a blank
// node among the nodes within one spacing of it.
bool endsWhereValuesStop(const VqPlNode& end, const VqGrid& grid);

// Contouring closes a line where the values stop with a short stub that
// turns along the grid's edge or around the blank nodes; an offset curve
// turns with it, and the turn reads as a bend. Removes from each end that
// stops there the nodes within 1.5 spacings of the end, keeping at least two
// nodes, and refreshes the contour's lengths. Returns how many contours it
// trimmed.
int trimContourEnds(VqPlineList& contours, const VqGrid& grid);

} // namespace vq::detail
