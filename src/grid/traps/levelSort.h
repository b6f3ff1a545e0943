#pragma once

#include <cstdint>
#include <vector>

namespace vq::detail {

// The valid nodes among values[0..nodes) in (f, index) order, f the value or
// (turnedOver) its negation: an LSD radix sort of node numbers on the
// levels' keys less the least key, stable, in as few sequential passes as
// the keys' span allows. A span of up to 14 bits takes one pass; one whose
// digits beyond 14 bits fit in the bits the node numbers leave free takes
// two, the high digit carried beside the node number (a map of up to some
// four million nodes as a rule); wider spans take passes of 12 bits that
// read the levels again. `packDigits` false keeps to the last way. order and
// spare are resized to `nodes` and used as the sort's two buffers; the
// sorted nodes end in order[0..count), count returned.
int64_t sortByLevel(const float* values, int nodes, bool turnedOver, std::vector<int32_t>& order,
                    std::vector<int32_t>& spare, bool packDigits = true);

} // namespace vq::detail
