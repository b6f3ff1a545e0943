#pragma once

class VqGrid;
class VqPlineList;

namespace vq::detail {

class RunProgress;
struct OpenSearch;
struct OutlineRule;

// A rounded nose turns its contours gradually: no node of the finely thinned
// offset curves turns below the bend angle, and the open stage misses it.
// Searches `contours` (those the open stage searched) once more with
// `coarse`, whose offset curves are thinned to the rounded-nose tolerance (a
// grid spacing or so), which gathers a gradual turn into a few sharp nodes,
// and adds to `positive` and `negative` each structure so found that shares
// with none they hold already more than a quarter of the smaller one's
// area. Needs a grid with values. Reports its search to `progress` as
// "rounded noses" and "rounded nose outlines"; after a cancel it stops
// within a report interval of work and adds nothing.
void addRoundedNoses(VqPlineList& contours, const OpenSearch& coarse, const OutlineRule& rule, const VqGrid& grid,
                     RunProgress& progress, VqPlineList& positive, VqPlineList& negative);

} // namespace vq::detail
