/*
 * Sorts grid node numbers by level with radix passes over integer keys, either the whole map at
 * once or one bounded stretch of levels at a time. Each counting pass turns a histogram into
 * starting offsets and then scatters nodes in reading order, so ties keep their index order from
 * the first scan. The stretch splitter counts keys the same way, and stores ranges with exact node
 * counts that later let the sort skip its measuring scan. Both halves filter nodes through one
 * shared test, which keeps those counts and the scatter passes in agreement.
 */
#include "grid/traps/levelSort.h"

#include "grid/traps/trapSurface.h"

#include <algorithm>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vq::detail {

namespace {

inline uint32_t keyOf(const float* values, int n, bool turnedOver)
{
    return levelKey(turnedOver ? -values[n] : values[n]);
}

// Whether node n is to be sorted (valid, its key in range), and its key then.
inline bool inRange(const float* values, int n, bool turnedOver, LevelKeyRange range, uint32_t& key)
{
    if (!validValue(values[n]))
        return false;
    key = keyOf(values, n, turnedOver);
    // One unsigned comparison tests both ends: a key below first wraps round to a huge number.
    // With first 10 and last 20, key 9 gives 4294967295, which is more than 10, so it is rejected.
    return key - range.first <= range.last - range.first;
}

// Counts to starting offsets, in place.
void offsets(uint32_t* counts, size_t buckets)
{
    // Counts 3, 0, 2 become 0, 3, 3: each bucket starts where the earlier ones end.
    uint32_t offset = 0;
    for (size_t d = 0; d < buckets; ++d) {
        const uint32_t c = counts[d];
        counts[d] = offset;
        offset += c;
    }
}

} // namespace

void sizeNodeBuffer(std::vector<int32_t>& buffer, size_t n)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (buffer.capacity() < n) {
        // Frees the old block before the new one is reserved, so the two never coexist; the old
        // contents are lost.
        std::vector<int32_t>().swap(buffer);
        buffer.reserve(n);
        const uintptr_t huge = uintptr_t(1) << 21;
        // The advice covers only whole 2 MiB blocks inside the buffer, so begin rounds up and end
        // rounds down; a small buffer may hold none. It comes before resize, whose zero fill is
        // the first write to the new memory.
        const uintptr_t begin = (uintptr_t(buffer.data()) + huge - 1) & ~(huge - 1);
        const uintptr_t end = (uintptr_t(buffer.data()) + n * sizeof(int32_t)) & ~(huge - 1);
        if (end > begin)
            madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
    buffer.resize(n);
}

int64_t sortByLevel(const float* values, int nodes, bool turnedOver, std::vector<int32_t>& order,
                    std::vector<int32_t>& spare, bool packDigits, LevelKeyRange range)
{
    int64_t valid = 0;
    uint32_t least = UINT32_MAX, most = 0, key = 0;
    // The given count must match what inRange accepts, because it sizes both buffers and the
    // scatter writes are unchecked. The range's ends stand in for the true least and greatest
    // keys, which can only widen the span.
    if (range.nodes >= 0) {
        valid = range.nodes;
        least = range.first;
        most = range.last;
    } else {
        for (int n = 0; n < nodes; ++n) {
            if (!inRange(values, n, turnedOver, range, key))
                continue;
            least = std::min(least, key);
            most = std::max(most, key);
            ++valid;
        }
    }
    sizeNodeBuffer(order, size_t(valid));
    // __builtin_clz is undefined for 0, hence the guard. A span of 5 needs 3 bits.
    const int bits = valid > 0 && most > least ? 32 - __builtin_clz(most - least) : 0;
    const int nodeBits = nodes > 1 ? 32 - __builtin_clz(uint32_t(nodes - 1)) : 1;
    const int freeBits = 32 - nodeBits;

    // No nodes, or a single level: index order is already the answer.
    if (bits == 0) {
        int64_t i = 0;
        for (int n = 0; n < nodes; ++n)
            if (inRange(values, n, turnedOver, range, key))
                order[size_t(i++)] = n;
        return valid;
    }
    sizeNodeBuffer(spare, size_t(valid));

    // One pass for a span of up to 14 bits; else two digits about half the
    // span each, the high one no wider than the bits the node numbers leave.
    const int highBits = bits <= 14 ? 0 : std::min(freeBits, bits - bits / 2);
    // With 22 node bits, 10 are free: a 24-bit span splits into 10 high and 14 low bits and can be
    // packed, while a 30-bit span leaves 20 low bits and goes to the wider passes below.
    const int lowBits = bits - highBits;
    if (packDigits && lowBits <= 14) {
        // The low digit by the node, the high digit carried beside it: both
        // passes read in order.
        const uint32_t lowMask = (uint32_t(1) << lowBits) - 1;
        std::vector<uint32_t> low(size_t(1) << lowBits, 0), high(size_t(1) << highBits, 0);
        for (int n = 0; n < nodes; ++n) {
            if (!inRange(values, n, turnedOver, range, key))
                continue;
            key -= least;
            ++low[key & lowMask];
            ++high[key >> lowBits];
        }
        offsets(low.data(), low.size());
        // Without a high digit the first pass is also the last, so it writes straight into order.
        int32_t* first = highBits ? spare.data() : order.data();
        for (int n = 0; n < nodes; ++n) {
            if (!inRange(values, n, turnedOver, range, key))
                continue;
            key -= least;
            // The high digit fits above the node number because highBits never exceeds freeBits.
            const uint32_t packed = uint32_t(n) | ((key >> lowBits) << nodeBits);
            first[low[key & lowMask]++] = int32_t(packed);
        }
        if (highBits) {
            offsets(high.data(), high.size());
            const uint32_t nodeMask = nodeBits >= 32 ? UINT32_MAX : (uint32_t(1) << nodeBits) - 1;
            for (int64_t i = 0; i < valid; ++i) {
                const uint32_t packed = uint32_t(first[i]);
                order[size_t(high[packed >> nodeBits]++)] = int32_t(packed & nodeMask);
            }
        }
        return valid;
    }

    // Passes of up to 12 bits, each after the first reading the levels of
    // the nodes in the order the last left them.
    const int passes = (bits + 11) / 12;
    // A 25-bit span takes 3 passes of 9 bits rather than two of 12 and one of 1.
    const int width = (bits + passes - 1) / passes;
    const uint32_t mask = (uint32_t(1) << width) - 1;
    std::vector<uint32_t> histogram(size_t(passes) << width, 0);
    for (int n = 0; n < nodes; ++n) {
        if (!inRange(values, n, turnedOver, range, key))
            continue;
        key -= least;
        for (int pass = 0; pass < passes; ++pass)
            ++histogram[(size_t(pass) << width) + ((key >> (width * pass)) & mask)];
    }
    int32_t* source = nullptr; // null: the nodes in index order
    int32_t* target = order.data();
    int32_t* other = spare.data();
    for (int pass = 0; pass < passes; ++pass) {
        uint32_t* counts = &histogram[size_t(pass) << width];
        offsets(counts, size_t(mask) + 1);
        const int shift = width * pass;
        if (!source) {
            // Scanning in index order here sets the order of equal levels, which the later stable
            // passes preserve.
            for (int n = 0; n < nodes; ++n)
                if (inRange(values, n, turnedOver, range, key))
                    target[counts[((key - least) >> shift) & mask]++] = n;
        } else {
            for (int64_t i = 0; i < valid; ++i) {
                // After the first pass the nodes are scattered over the map, so the levels to be
                // read soon are fetched ahead.
                if (i + 16 < valid)
                    __builtin_prefetch(values + source[i + 16]);
                const int n = source[i];
                target[counts[((keyOf(values, n, turnedOver) - least) >> shift) & mask]++] = n;
            }
        }
        source = target;
        std::swap(target, other);
    }
    // An even number of passes ends in spare; swapping the vectors avoids a copy.
    if (source != order.data())
        order.swap(spare);
    return valid;
}

// Keeps the pointer to the values, not a copy: they must stay alive and unchanged until the last
// sort.
LevelStretches::LevelStretches(const float* values, int nodes, bool turnedOver, int64_t stretchNodes)
    : m_values(values), m_nodes(nodes), m_turned(turnedOver)
{
    const LevelKeyRange all;
    uint32_t least = UINT32_MAX, most = 0, key = 0;
    for (int n = 0; n < nodes; ++n) {
        if (!inRange(values, n, turnedOver, all, key))
            continue;
        least = std::min(least, key);
        most = std::max(most, key);
        ++m_valid;
    }
    if (m_valid > 0)
        split({least, most, m_valid}, std::max<int64_t>(stretchNodes, 1));
}

// Cuts the range into stretches of at most
// stretchNodes, by a histogram of up to 16 bits of its keys: buckets are
// gathered while they fit; a bucket too big on its own is cut again, one
// level being the last cut.
void LevelStretches::split(LevelKeyRange range, int64_t stretchNodes)
{
    if (range.nodes <= stretchNodes || range.first == range.last) {
        m_ranges.push_back(range);
        return;
    }
    const uint32_t span = range.last - range.first;
    const int bits = 32 - __builtin_clz(span);
    // At most 65536 buckets; a bucket covers 2^shift keys, so a span of 16 bits or fewer gets one
    // bucket per key.
    const int shift = std::max(bits - 16, 0);
    std::vector<int64_t> histogram(size_t(span >> shift) + 1, 0);
    uint32_t key = 0;
    for (int n = 0; n < m_nodes; ++n)
        if (inRange(m_values, n, m_turned, range, key))
            ++histogram[(key - range.first) >> shift];
    const auto bucketRange = [&](size_t from, size_t to, int64_t nodes) { // buckets [from, to]
        // Worked out in 64 bits since the last bucket may run past the largest key. With first 100
        // and shift 2, buckets 3 to 5 cover keys 112 to 123.
        const uint64_t last = uint64_t(range.first) + ((uint64_t(to) + 1) << shift) - 1;
        return LevelKeyRange{range.first + uint32_t(from << shift),
                             uint32_t(std::min<uint64_t>(last, range.last)), nodes};
    };
    size_t from = 0;
    int64_t held = 0;
    for (size_t b = 0; b < histogram.size(); ++b) {
        const int64_t count = histogram[b];
        if (count > stretchNodes) {
            if (held > 0)
                m_ranges.push_back(bucketRange(from, b - 1, held));
            // Recursion ends soon: a bucket spans at most 16 bits, so the next cut reaches single
            // keys.
            split(bucketRange(b, b, count), stretchNodes);
            from = b + 1;
            held = 0;
        } else if (held + count > stretchNodes) {
            // held is above 0 here, since count alone fits, so b - 1 is not before from.
            m_ranges.push_back(bucketRange(from, b - 1, held));
            from = b;
            held = count;
        } else {
            held += count;
        }
    }
    if (held > 0)
        m_ranges.push_back(bucketRange(from, histogram.size() - 1, held));
}

void LevelStretches::sort(size_t k, std::vector<int32_t>& order, std::vector<int32_t>& spare) const
{
    sortByLevel(m_values, m_nodes, m_turned, order, spare, true, m_ranges[k]);
}

} // namespace vq::detail
