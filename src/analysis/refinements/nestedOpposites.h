#pragma once

class VqGrid;
class VqPlineList;

namespace vq::detail {

// Keeping only the outermost closure of each nest loses the structures that
// sit inside one of the other class: a sag on a dome's crest, a high inside
// a basin. Appends to `kept` a clone of every closure of `closures` whose
// class differs from that of the closure immediately around it (the
// smallest larger closure holding one of its nodes). Leaves `closures` and
// their order as they are.
void takeOppositeNested(const VqPlineList& closures, const VqGrid& grid, VqPlineList& kept);

} // namespace vq::detail
