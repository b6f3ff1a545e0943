#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vq::detail {

// Sizes a buffer of the sweep to n node numbers, its memory asked to lie in
// huge pages where the system lends them on request (the sweep reaches all
// over it): fewer page-table misses.
void sizeNodeBuffer(std::vector<int32_t>& buffer, size_t n);

// The valid nodes among values[0..nodes) in (f, index) order, f the value or
// (turnedOver) its negation: an LSD radix sort of node numbers on the
// levels' keys less the least key, stable, in as few sequential passes as
// the keys' span allows. A span of up to 14 bits takes one pass; one whose
// digits beyond 14 bits fit in the bits the node numbers leave free takes
// two, the high digit carried beside the node number (a map of up to some
// four million nodes as a rule); wider spans take passes of 12 bits that
// read the levels again. `packDigits` false keeps to the last way. order and
// spare are the sort's two buffers; the sorted nodes end in order, sized to
// their count, which is returned.
//
// With a key range, only the valid nodes whose key (levelKey of f) lies in
// [first, last] are sorted, and order and spare are sized to them. A range
// that says how many nodes it holds (nodes >= 0) spares the sort the pass
// that finds out.
struct LevelKeyRange
{
    uint32_t first = 0;
    uint32_t last = UINT32_MAX;
    int64_t nodes = -1;
};

int64_t sortByLevel(const float* values, int nodes, bool turnedOver, std::vector<int32_t>& order,
                    std::vector<int32_t>& spare, bool packDigits = true, LevelKeyRange range = {});

// The valid nodes in (f, index) order a stretch of levels at a time, so that
// a sweep holds the sorted nodes of one stretch only: each stretch holds at
// most `stretchNodes` nodes, or the nodes of one level where that level alone
// holds more. The stretches follow one another in level order, and a level
// is never split between two.
class LevelStretches
{
public:
    LevelStretches(const float* values, int nodes, bool turnedOver, int64_t stretchNodes);

    int64_t validNodes() const { return m_valid; }
    size_t count() const { return m_ranges.size(); }
    // The nodes of stretch k, sorted, into order (sized to them); spare is
    // the sort's second buffer.
    void sort(size_t k, std::vector<int32_t>& order, std::vector<int32_t>& spare) const;

private:
    void split(LevelKeyRange range, int64_t stretchNodes);

    const float* m_values;
    int m_nodes;
    bool m_turned;
    int64_t m_valid = 0;
    std::vector<LevelKeyRange> m_ranges;
};

} // namespace vq::detail
