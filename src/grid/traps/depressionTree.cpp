#include "grid/traps/depressionTree.h"

#include "grid/traps/exactSum.h"
#include "grid/traps/levelSort.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <climits>

namespace vq::detail {

namespace {

// A lower neighbour's basin as seen from the node being taken in: its
// union-find root, and (once leastBeside has looked, at saddles only) its
// least node beside the node taken in.
struct LowerBasin
{
    int root;
    float level;
    int node;
};

inline bool lowerFirst(float fa, int a, float fb, int b)
{
    return fa < fb || (fa == fb && a < b);
}

// The nodes a flood has taken in: an open-addressing table while it holds
// few, a bit per grid node once the table would weigh more than the bits. A
// flood may take in most of a map of 10^8 nodes: a node-based hash set
// would hold some 40 bytes for each.
class NodeSet
{
public:
    explicit NodeSet(int gridNodes) : m_gridNodes(gridNodes), m_slots(size_t(1) << m_bits, -1) {}

    // Adds n; whether it was not there yet.
    bool insert(int n)
    {
        if (!m_map.empty()) {
            uint64_t& word = m_map[size_t(n) >> 6];
            const uint64_t bit = uint64_t(1) << (n & 63);
            const bool fresh = !(word & bit);
            word |= bit;
            return fresh;
        }
        const size_t mask = m_slots.size() - 1;
        for (size_t i = slotOf(n);; i = (i + 1) & mask) {
            if (m_slots[i] == n)
                return false;
            if (m_slots[i] < 0) {
                m_slots[i] = n;
                if (++m_count * 2 > m_slots.size())
                    grow();
                return true;
            }
        }
    }

    // The nodes, ascending, into `nodes` (which holds them in any order).
    void sort(std::vector<int>& nodes) const
    {
        if (m_map.empty()) {
            std::sort(nodes.begin(), nodes.end());
            return;
        }
        // A bit per node: read off in order, no sort.
        size_t k = 0;
        for (size_t w = 0; w < m_map.size(); ++w)
            for (uint64_t bits = m_map[w]; bits; bits &= bits - 1)
                nodes[k++] = int(w * 64 + size_t(__builtin_ctzll(bits)));
    }

private:
    size_t slotOf(int n) const
    {
        return size_t((uint64_t(uint32_t(n)) * 0x9E3779B97F4A7C15ull) >> (64 - m_bits));
    }

    void grow()
    {
        std::vector<int> old;
        old.swap(m_slots);
        if (int64_t(old.size()) * 2 * 32 >= int64_t(m_gridNodes)) {
            m_map.assign((size_t(m_gridNodes) + 63) / 64, 0);
            for (const int n : old)
                if (n >= 0)
                    m_map[size_t(n) >> 6] |= uint64_t(1) << (n & 63);
            return;
        }
        ++m_bits;
        m_slots.assign(size_t(1) << m_bits, -1);
        const size_t mask = m_slots.size() - 1;
        for (const int n : old) {
            if (n < 0)
                continue;
            size_t i = slotOf(n);
            while (m_slots[i] >= 0)
                i = (i + 1) & mask;
            m_slots[i] = n;
        }
    }

    int m_gridNodes;
    int m_bits = 6;
    std::vector<int> m_slots; // -1: empty
    size_t m_count = 0;
    std::vector<uint64_t> m_map;
};

} // namespace

// The sweep. The union-find lives in one int per node: a node's parent, or
// at a root ~basin. A node not taken in yet holds what kind it is (below),
// so that a node's neighbours are told apart by their union-find words
// alone; while a level with flats is taken in, its nodes hold their flat's
// number.
class DepressionTree::Builder
{
    // Not taken in yet: a valid node inside the border and beside no
    // blocked step; a valid node on the border or beside one; a blank node
    // that drains; one on a fault's trace. Every basin's ~id lies above.
    static constexpr int32_t kPlain = INT32_MIN;
    static constexpr int32_t kAwkward = INT32_MIN + 1;
    static constexpr int32_t kBlankDrains = INT32_MIN + 2;
    static constexpr int32_t kBlankSeals = INT32_MIN + 3;

public:
    Builder(const TrapSurface& surface, std::vector<TrapBasin>& basins,
            std::vector<std::pair<int, int>>& leaves, TrapTreeStats& stats)
        : m_s(surface), m_values(surface.values()), m_columns(surface.columns()),
          m_rows(surface.rows()), m_turned(surface.turnedOver()), m_barriers(surface.barriers()),
          m_basins(basins), m_leaves(leaves), m_stats(stats)
    {
        for (int k = 0; k < 8; ++k)
            m_offset[k] = surface.offset(k);
    }

    // Nodes come in level order, so each neighbourhood is far from the last:
    // fetch the one `ahead` nodes on while this one is taken in. Inlined by
    // force: a call that only prefetches would count as doing nothing, and go.
    __attribute__((always_inline)) void prefetchAround(size_t position) const
    {
        if (position >= m_order.size())
            return;
        const int n = m_order[size_t(position)];
        const int below = n >= m_columns ? n - m_columns : n;
        const int above = n + m_columns < m_s.nodeCount() ? n + m_columns : n;
        __builtin_prefetch(m_values + n);
        for (const int middle : {below, n, above})
            __builtin_prefetch(m_uf.data() + middle, 1);
    }

    void markNodes()
    {
        sizeNodeBuffer(m_uf, size_t(m_s.nodeCount()));
        for (int r = 0; r < m_rows; ++r) {
            const bool edgeRow = r == 0 || r == m_rows - 1;
            for (int c = 0; c < m_columns; ++c) {
                const int n = c + r * m_columns;
                if (!validValue(m_values[n]))
                    m_uf[n] = m_barriers && m_barriers->seals(n) ? kBlankSeals : kBlankDrains;
                else if (edgeRow || c == 0 || c == m_columns - 1
                         || (m_barriers && m_barriers->blockedDirections(c, r)))
                    m_uf[n] = kAwkward;
                else
                    m_uf[n] = kPlain;
            }
        }
    }

    void run()
    {
        using Clock = std::chrono::steady_clock;
        double sortSeconds = 0;
        const Clock::time_point start = Clock::now();
        markNodes();
        // The sorted nodes are held a third of the grid's nodes at a time
        // (or one level's, where it alone holds more): with the union-find, that keeps
        // the sweep within 7 bytes a node beside the values.
        const LevelStretches stretches(m_values, m_s.nodeCount(), m_turned,
                                       std::max<int64_t>(m_s.nodeCount() / 3, kOneStretch));
        m_stats.validNodes = stretches.validNodes();
        for (size_t k = 0; k < stretches.count(); ++k) {
            const Clock::time_point sorting = Clock::now();
            stretches.sort(k, m_order, m_spare);
            sortSeconds += std::chrono::duration<double>(Clock::now() - sorting).count();
            sweep();
        }
        for (size_t b = 0; b < m_basins.size(); ++b) {
            TrapBasin& basin = m_basins[b];
            if (basin.parent < 0)
                basin.sealedVolume = volumeAt(int(b), basin.top);
        }
        m_stats.sortSeconds = sortSeconds;
        m_stats.sweepSeconds = std::chrono::duration<double>(Clock::now() - start).count() - sortSeconds;
        m_stats.basins = m_basins.size();
        m_stats.leaves = m_leaves.size();
        m_stats.peakBytes = (m_order.capacity() + m_spare.capacity() + m_uf.capacity()) * sizeof(int32_t)
            + m_basins.capacity() * sizeof(TrapBasin) + m_sums.capacity() * sizeof(ExactSum)
            + m_leaves.capacity() * sizeof(std::pair<int, int>) + scratchBytes()
            + (m_barriers ? m_barriers->memoryBytes() : 0);
        std::sort(m_leaves.begin(), m_leaves.end());
    }

private:
    // Below this many nodes the levels are sorted at once.
    static constexpr int64_t kOneStretch = int64_t(1) << 20;

    // Takes in the nodes of m_order, lowest first, a level at a time.
    void sweep()
    {
        const size_t count = m_order.size();
        constexpr size_t ahead = 12;
        for (size_t i = 0; i < ahead; ++i)
            prefetchAround(i);
        for (size_t i = 0; i < count;) {
            prefetchAround(i + ahead);
            const int n = m_order[i];
            const float level = f(n);
            size_t j = i + 1;
            while (j < count && f(m_order[j]) == level)
                prefetchAround(++j + ahead);
            if (j == i + 1)
                takeNode(n, level);
            else
                takeLevel(i, j, level);
            i = j;
        }
    }

    float f(int n) const { return m_turned ? -m_values[n] : m_values[n]; }

    int find(int x)
    {
        while (m_uf[x] >= 0) {
            const int parent = m_uf[x];
            const int grand = m_uf[parent];
            if (grand < 0)
                return parent;
            m_uf[x] = grand;
            x = grand;
        }
        return x;
    }

    int basinOfRoot(int root) const { return ~m_uf[root]; }

    // Σ (level - f) over the basin as it is now.
    double volumeAt(int basin, float level) const
    {
        ExactSum s;
        s.addTimes(level, uint64_t(m_basins[basin].count));
        s.subtract(m_sums[basin]);
        return s.toDouble();
    }

    void markDrained(int basin, float level, int outlet)
    {
        TrapBasin& b = m_basins[basin];
        b.drained = true;
        b.drainLevel = level;
        b.outlet = outlet;
        b.drainCount = b.count;
        b.drainVolume = volumeAt(basin, level);
    }

    int newBasin(float level, int crest, int root)
    {
        TrapBasin b;
        b.level = b.top = level;
        b.crest = crest;
        b.root = root;
        m_basins.push_back(b);
        m_sums.emplace_back();
        return int(m_basins.size() - 1);
    }

    // Neighbours of n: whether it drains, and each joined valid neighbour
    // (m, its level) by fn.
    template <class Fn>
    bool scanNeighbours(int n, Fn&& fn) const
    {
        const int c = n % m_columns, r = n / m_columns;
        const bool interior = c > 0 && r > 0 && c < m_columns - 1 && r < m_rows - 1;
        bool drains = !interior;
        const uint8_t blocked = m_barriers ? m_barriers->blockedDirections(c, r) : 0;
        for (int k = 0; k < 8; ++k) {
            if (!interior) {
                const int cc = c + kNeighbourColumn[k], rr = r + kNeighbourRow[k];
                if (cc < 0 || rr < 0 || cc >= m_columns || rr >= m_rows)
                    continue;
            }
            const int m = n + m_offset[k];
            const float raw = m_values[m];
            if (!validValue(raw)) {
                if (!drains && !(m_barriers && m_barriers->seals(m)))
                    drains = true;
                continue;
            }
            if (blocked >> k & 1)
                continue;
            fn(m, m_turned ? -raw : raw);
        }
        return drains;
    }

    // What the sweep needs of a node at its level: whether it drains,
    // whether a joined neighbour shares the level (looked for only when
    // asked), and the basins below it joins.
    struct NodeScan
    {
        int node;
        bool drains;
        bool flat;
        int lowerCount;
        LowerBasin lower[8];
    };

    // The scan reads the union-find words of the neighbours only: a node
    // taken in lies below the level (nodes of the level are taken in
    // together); with `flats`, the levels of the others are read to find
    // nodes of this level. The least node beside each basin is left for
    // leastBeside, which only saddles need.
    template <bool Flats>
    void scanNode(int n, float level, NodeScan& out)
    {
        out.node = n;
        out.flat = false;
        int lowerCount = 0;
        bool drains = false;
        LowerBasin* lower = out.lower;
        const auto classify = [&](int m, int32_t word) {
            if (word > kBlankSeals) {
                const int root = word < 0 ? m : find(m);
                for (int i = 0; i < lowerCount; ++i)
                    if (lower[i].root == root)
                        return;
                lower[lowerCount++] = {root, 0.0f, -1};
            } else if (word == kBlankDrains) {
                drains = true;
            } else if (Flats && word != kBlankSeals && f(m) == level) {
                out.flat = true;
            }
        };
        if (m_uf[n] == kPlain) {
            for (int k = 0; k < 8; ++k) {
                const int m = n + m_offset[k];
                classify(m, m_uf[m]);
            }
        } else {
            const int c = n % m_columns, r = n / m_columns;
            drains = c == 0 || r == 0 || c == m_columns - 1 || r == m_rows - 1;
            const uint8_t blocked = m_barriers ? m_barriers->blockedDirections(c, r) : 0;
            for (int k = 0; k < 8; ++k) {
                const int cc = c + kNeighbourColumn[k], rr = r + kNeighbourRow[k];
                if (cc < 0 || rr < 0 || cc >= m_columns || rr >= m_rows)
                    continue;
                const int m = n + m_offset[k];
                const int32_t word = m_uf[m];
                // A blank neighbour drains whatever the faults; a blocked
                // step only parts valid nodes.
                if (word == kBlankDrains || word == kBlankSeals || !(blocked >> k & 1))
                    classify(m, word);
            }
        }
        out.drains = drains;
        out.lowerCount = lowerCount;
    }

    // The least node beside each basin the scan found below.
    void leastBeside(NodeScan& scan, float level)
    {
        for (int i = 0; i < scan.lowerCount; ++i)
            scan.lower[i].node = -1;
        scanNeighbours(scan.node, [&](int m, float fm) {
            if (!(fm < level))
                return;
            const int root = find(m);
            for (int i = 0; i < scan.lowerCount; ++i) {
                LowerBasin& l = scan.lower[i];
                if (l.root == root && (l.node < 0 || lowerFirst(fm, m, l.level, l.node))) {
                    l.level = fm;
                    l.node = m;
                }
            }
        });
    }

    void takeNode(int n, float level)
    {
        NodeScan scan;
        scanNode<false>(n, level, scan);
        takeNode(scan, level);
    }

    // A node alone in its group at its level (no flat, no lower basin shared
    // with another node of the level): it starts a basin, grows one, or
    // joins several at a saddle.
    void takeNode(const NodeScan& scan, float level)
    {
        const int n = scan.node;
        const bool drains = scan.drains;
        const int lowerCount = scan.lowerCount;
        if (lowerCount > 1) {
            takeSaddle(scan, level);
            return;
        }
        const LowerBasin* lower = scan.lower;

        if (lowerCount == 0) {
            const int b = newBasin(level, n, n);
            m_basins[b].count = 1;
            m_sums[b].add(level);
            m_uf[n] = ~b;
            m_leaves.emplace_back(n, b);
            if (drains)
                markDrained(b, level, n);
            return;
        }
        const int root = lower[0].root;
        const int b = basinOfRoot(root);
        TrapBasin& basin = m_basins[b];
        m_uf[n] = root;
        ++basin.count;
        m_sums[b].add(level);
        basin.top = level;
        if (drains && !basin.drained)
            markDrained(b, level, n);
    }

    // A saddle: the flood of each basin steps from n down into the basin
    // of n's least lower neighbour outside it.
    void takeSaddle(NodeScan scan, float level)
    {
        leastBeside(scan, level);
        const int n = scan.node;
        const bool drains = scan.drains;
        const LowerBasin* lower = scan.lower;
        const int lowerCount = scan.lowerCount;
        int first = 0;
        for (int i = 1; i < lowerCount; ++i)
            if (lowerFirst(lower[i].level, lower[i].node, lower[first].level, lower[first].node))
                first = i;
        int second = first == 0 ? 1 : 0;
        for (int i = 0; i < lowerCount; ++i)
            if (i != first
                && lowerFirst(lower[i].level, lower[i].node, lower[second].level, lower[second].node))
                second = i;
        int children[8];
        for (int i = 0; i < lowerCount; ++i)
            children[i] = basinOfRoot(lower[i].root);
        for (int i = 0; i < lowerCount; ++i) {
            TrapBasin& child = m_basins[children[i]];
            if (child.drained)
                continue;
            child.exitNode = n;
            child.exitCount = child.count + 1;
            child.exitVolume = volumeAt(children[i], level);
            if (drains) {
                child.exitKind = VqSpill::OffMap;
            } else {
                child.exitKind = VqSpill::IntoTrap;
                child.exitCrest = m_basins[children[i == first ? second : first]].crest;
            }
        }
        const int merged = mergeChildren(children, lowerCount, level, 1, drains ? n : -1);
        m_uf[n] = m_basins[merged].root;
    }

    // The basin the children merge into at `level`, with `extra` nodes at
    // the level and `flatOutlet` the least draining node among those (-1:
    // none). Makes the union-find follow, but for the nodes at the level.
    int mergeChildren(const int* children, int childCount, float level, int64_t extra,
                      int flatOutlet)
    {
        int crest = -1, largest = children[0], outlet = -1;
        int64_t count = extra;
        for (int i = 0; i < childCount; ++i) {
            const TrapBasin& child = m_basins[children[i]];
            if (crest < 0 || m_s.before(child.crest, crest))
                crest = child.crest;
            if (child.count > m_basins[largest].count)
                largest = children[i];
            if (child.drained && (outlet < 0 || m_s.before(child.outlet, outlet)))
                outlet = child.outlet;
            count += child.count;
        }
        const int root = m_basins[largest].root;
        const int merged = newBasin(level, crest, root);
        for (int i = 0; i < childCount; ++i) {
            TrapBasin& child = m_basins[children[i]];
            child.parent = merged;
            m_sums[merged].add(m_sums[children[i]]);
            if (child.root != root)
                m_uf[child.root] = root;
        }
        m_uf[root] = ~merged;
        m_basins[merged].count = count;
        m_sums[merged].addTimes(level, uint64_t(extra));
        if (outlet < 0)
            outlet = flatOutlet;
        if (outlet >= 0)
            markDrained(merged, level, outlet);
        return merged;
    }

    struct Flat
    {
        size_t begin, end;   // its nodes in m_flatNodes, ascending
        int minDrain = -1;   // its least draining node
        int first = -1;      // its least node that drains or joins a lower basin
        int firstOnly = -1;  // that node's one lower basin, when it joins one and does not drain
        int next = -1;       // with firstOnly: its least later node that drains or joins another
        int group = -1;
    };

    // A level held by several nodes: its flats, and the basins each joins.
    void takeLevel(size_t begin, size_t end, float level)
    {
        const int32_t* nodes = &m_order[begin];
        const size_t count = end - begin;

        // Mostly the nodes of a level lie apart, each alone in its group:
        // then each is taken in as a node of its own.
        if (m_mark.size() < m_basins.size()) {
            m_mark.resize(m_basins.size(), -1);
            m_markFlat.resize(m_basins.size(), -1);
            m_taken.resize(m_basins.size(), 0);
        }
        ++m_stamp;
        m_scans.resize(count);
        // A flat needs two nodes of the level side by side: for a few nodes
        // their numbers tell, for more the neighbours' levels do.
        const bool few = count <= 16;
        bool besides = false;
        for (size_t i = 0; few && i < count && !besides; ++i)
            for (size_t j = i + 1; j < count && !besides; ++j)
                besides = neighbours(nodes[i], nodes[j]);
        bool apart = !besides;
        m_scanned = 0;
        for (size_t i = 0; i < count && apart; ++i) {
            NodeScan& scan = m_scans[i];
            if (few)
                scanNode<false>(nodes[i], level, scan);
            else
                scanNode<true>(nodes[i], level, scan);
            m_scanned = i + 1;
            apart = !scan.flat;
            for (int j = 0; j < scan.lowerCount && apart; ++j) {
                const int b = basinOfRoot(scan.lower[j].root);
                apart = m_mark[b] != m_stamp;
                m_mark[b] = m_stamp;
            }
        }
        if (apart) {
            for (size_t i = 0; i < count; ++i)
                takeNode(m_scans[i], level);
            return;
        }
        bool flats = besides;
        for (size_t i = 0; i < count && !flats; ++i) {
            if (i >= m_scanned) {
                if (few)
                    scanNode<false>(nodes[i], level, m_scans[i]);
                else
                    scanNode<true>(nodes[i], level, m_scans[i]);
            }
            flats = m_scans[i].flat;
        }
        if (!flats) {
            takeLevelWithoutFlats(count, level);
            return;
        }

        for (size_t i = 0; i < count; ++i)
            m_uf[nodes[i]] = -1;
        m_flats.clear();
        m_flatNodes.clear();
        m_contacts.clear();

        // Flats: the level's nodes joined through nodes of the level.
        for (size_t i = 0; i < count; ++i) {
            const int start = nodes[i];
            if (m_uf[start] != -1)
                continue;
            const int id = int(m_flats.size());
            Flat flat;
            flat.begin = m_flatNodes.size();
            m_uf[start] = id;
            m_stack.assign(1, start);
            while (!m_stack.empty()) {
                const int x = m_stack.back();
                m_stack.pop_back();
                m_flatNodes.push_back(x);
                scanNeighbours(x, [&](int m, float fm) {
                    if (fm == level && m_uf[m] == -1) {
                        m_uf[m] = id;
                        m_stack.push_back(m);
                    }
                });
            }
            flat.end = m_flatNodes.size();
            std::sort(m_flatNodes.begin() + flat.begin, m_flatNodes.end());
            m_flats.push_back(flat);
        }

        // Each flat's contacts with the basins below, and its first
        // spilling nodes.
        for (size_t id = 0; id < m_flats.size(); ++id) {
            Flat& flat = m_flats[id];
            for (size_t i = flat.begin; i < flat.end; ++i) {
                const int p = m_flatNodes[i];
                int basins[8];
                int basinCount = 0;
                const bool drains = scanNeighbours(p, [&](int m, float fm) {
                    if (!(fm < level))
                        return;
                    const int b = basinOfRoot(find(m));
                    for (int j = 0; j < basinCount; ++j)
                        if (basins[j] == b)
                            return;
                    basins[basinCount++] = b;
                });
                if (drains && flat.minDrain < 0)
                    flat.minDrain = p;
                for (int j = 0; j < basinCount; ++j)
                    m_contacts.push_back({int(id), basins[j]});
                if (!drains && basinCount == 0)
                    continue;
                if (flat.first < 0) {
                    flat.first = p;
                    flat.firstOnly = !drains && basinCount == 1 ? basins[0] : -1;
                } else if (flat.firstOnly >= 0 && flat.next < 0
                           && (drains || basinCount > 1 || basins[0] != flat.firstOnly)) {
                    flat.next = p;
                }
            }
        }
        std::sort(m_contacts.begin(), m_contacts.end());
        m_contacts.erase(std::unique(m_contacts.begin(), m_contacts.end()), m_contacts.end());

        // Groups: flats that share a lower basin merge with it and with
        // each other.
        m_flatParent.resize(m_flats.size());
        for (size_t id = 0; id < m_flats.size(); ++id)
            m_flatParent[id] = int(id);
        ++m_stamp;
        for (const Contact& contact : m_contacts) {
            if (m_mark[contact.basin] != m_stamp) {
                m_mark[contact.basin] = m_stamp;
                m_markFlat[contact.basin] = contact.flat;
            } else {
                const int a = flatRoot(contact.flat), b = flatRoot(m_markFlat[contact.basin]);
                if (a != b)
                    m_flatParent[std::max(a, b)] = std::min(a, b);
            }
        }
        for (size_t id = 0; id < m_flats.size(); ++id)
            m_flats[id].group = flatRoot(int(id));

        // Per group: its flats and its lower basins.
        m_groupFlats.resize(m_flats.size());
        for (size_t id = 0; id < m_flats.size(); ++id)
            m_groupFlats[id] = int(id);
        std::sort(m_groupFlats.begin(), m_groupFlats.end(), [&](int a, int b) {
            return m_flats[a].group != m_flats[b].group ? m_flats[a].group < m_flats[b].group : a < b;
        });
        m_groupBasins.clear();
        for (const Contact& contact : m_contacts)
            m_groupBasins.push_back({m_flats[contact.flat].group, contact.basin});
        std::sort(m_groupBasins.begin(), m_groupBasins.end());
        m_groupBasins.erase(std::unique(m_groupBasins.begin(), m_groupBasins.end()),
                            m_groupBasins.end());

        size_t g = 0, c = 0;
        while (g < m_groupFlats.size()) {
            const int group = m_flats[m_groupFlats[g]].group;
            size_t gEnd = g;
            while (gEnd < m_groupFlats.size() && m_flats[m_groupFlats[gEnd]].group == group)
                ++gEnd;
            while (c < m_groupBasins.size() && m_groupBasins[c].flat < group)
                ++c;
            size_t cEnd = c;
            while (cEnd < m_groupBasins.size() && m_groupBasins[cEnd].flat == group)
                ++cEnd;
            takeGroup(&m_groupFlats[g], gEnd - g, c, cEnd, level);
            g = gEnd;
            c = cEnd;
        }
    }

    // A level whose nodes have no joined neighbour at the level, some
    // sharing a basin below (m_scans holds them, ascending). Groups: nodes
    // joined through the basins they share. A group below which lies one
    // basin grows it node by node; one joining several is a saddle, where
    // each basin's flood takes in the group's nodes beside it.
    void takeLevelWithoutFlats(size_t count, float level)
    {
        m_flatParent.resize(count);
        for (size_t i = 0; i < count; ++i)
            m_flatParent[i] = int(i);
        ++m_stamp;
        for (size_t i = 0; i < count; ++i) {
            const NodeScan& scan = m_scans[i];
            for (int j = 0; j < scan.lowerCount; ++j) {
                const int b = basinOfRoot(scan.lower[j].root);
                if (m_mark[b] != m_stamp) {
                    m_mark[b] = m_stamp;
                    m_markFlat[b] = int(i);
                } else {
                    const int x = flatRoot(int(i)), y = flatRoot(m_markFlat[b]);
                    if (x != y)
                        m_flatParent[std::max(x, y)] = std::min(x, y);
                }
            }
        }
        m_groupFlats.resize(count);
        for (size_t i = 0; i < count; ++i)
            m_groupFlats[i] = int(i);
        // Each group's nodes together, ascending within it.
        for (size_t i = 0; i < count; ++i)
            m_flatParent[i] = flatRoot(int(i));
        std::stable_sort(m_groupFlats.begin(), m_groupFlats.end(),
                         [&](int a, int b) { return m_flatParent[a] < m_flatParent[b]; });
        for (size_t g = 0; g < count;) {
            size_t end = g + 1;
            while (end < count && m_flatParent[m_groupFlats[end]] == m_flatParent[m_groupFlats[g]])
                ++end;
            takeGroupWithoutFlats(&m_groupFlats[g], end - g, level);
            g = end;
        }
    }

    void takeGroupWithoutFlats(const int* members, size_t memberCount, float level)
    {
        ++m_stamp;
        m_children.clear();
        int minDrain = -1;
        for (size_t i = 0; i < memberCount; ++i) {
            const NodeScan& scan = m_scans[members[i]];
            if (scan.drains && minDrain < 0)
                minDrain = scan.node;
            for (int j = 0; j < scan.lowerCount; ++j) {
                const int b = basinOfRoot(scan.lower[j].root);
                if (m_mark[b] != m_stamp) {
                    m_mark[b] = m_stamp;
                    m_markFlat[b] = -1; // its spill node
                    m_taken[b] = 0;     // the group's nodes beside it
                    m_children.push_back(b);
                }
                ++m_taken[b];
                if (m_markFlat[b] < 0 && (scan.drains || scan.lowerCount > 1))
                    m_markFlat[b] = members[i];
            }
        }
        if (m_children.empty()) { // a node alone
            takeNode(m_scans[members[0]], level);
            return;
        }
        if (m_children.size() == 1) {
            // The basin takes in the level's nodes beside it together, then
            // drains at the least of them that drains.
            const int b = m_children[0];
            TrapBasin& basin = m_basins[b];
            for (size_t i = 0; i < memberCount; ++i)
                m_uf[m_scans[members[i]].node] = basin.root;
            basin.count += int64_t(memberCount);
            m_sums[b].addTimes(level, uint64_t(memberCount));
            basin.top = level;
            if (minDrain >= 0 && !basin.drained)
                markDrained(b, level, minDrain);
            return;
        }
        for (const int child : m_children) {
            TrapBasin& basin = m_basins[child];
            if (basin.drained)
                continue;
            NodeScan spill = m_scans[m_markFlat[child]];
            basin.exitNode = spill.node;
            basin.exitCount = basin.count + m_taken[child];
            basin.exitVolume = volumeAt(child, level);
            if (spill.drains) {
                basin.exitKind = VqSpill::OffMap;
                continue;
            }
            leastBeside(spill, level);
            const LowerBasin* across = nullptr;
            for (int j = 0; j < spill.lowerCount; ++j) {
                const LowerBasin& l = spill.lower[j];
                if (basinOfRoot(l.root) != child
                    && (!across || lowerFirst(l.level, l.node, across->level, across->node)))
                    across = &l;
            }
            basin.exitKind = VqSpill::IntoTrap;
            basin.exitCrest = m_basins[basinOfRoot(across->root)].crest;
        }
        const int merged = mergeChildren(m_children.data(), int(m_children.size()), level,
                                         int64_t(memberCount), minDrain);
        const int root = m_basins[merged].root;
        for (size_t i = 0; i < memberCount; ++i)
            m_uf[m_scans[members[i]].node] = root;
    }

    // Whether nodes a < b are among each other's 8 neighbours.
    bool neighbours(int a, int b) const
    {
        const int d = b - a;
        if (d != 1 && d != m_columns - 1 && d != m_columns && d != m_columns + 1)
            return false;
        const int ca = a % m_columns, cb = b % m_columns;
        return ca - cb <= 1 && cb - ca <= 1;
    }

    int flatRoot(int id)
    {
        while (m_flatParent[id] != id) {
            m_flatParent[id] = m_flatParent[m_flatParent[id]];
            id = m_flatParent[id];
        }
        return id;
    }

    // One group of the level: flats and the basins below they join
    // (m_groupBasins[cBegin..cEnd), their basin field).
    void takeGroup(const int* flats, size_t flatCount, size_t cBegin, size_t cEnd, float level)
    {
        int64_t size = 0;
        int minDrain = -1;
        for (size_t i = 0; i < flatCount; ++i) {
            const Flat& flat = m_flats[flats[i]];
            size += int64_t(flat.end - flat.begin);
            if (flat.minDrain >= 0 && (minDrain < 0 || flat.minDrain < minDrain))
                minDrain = flat.minDrain;
        }
        const size_t childCount = cEnd - cBegin;

        if (childCount == 0) {
            // A flat with nothing below: a new crest, its least node.
            const Flat& flat = m_flats[flats[0]];
            const int crest = m_flatNodes[flat.begin];
            const int b = newBasin(level, crest, crest);
            m_basins[b].count = size;
            m_sums[b].addTimes(level, uint64_t(size));
            for (size_t i = flat.begin; i < flat.end; ++i)
                m_uf[m_flatNodes[i]] = crest;
            m_uf[crest] = ~b;
            m_leaves.emplace_back(crest, b);
            if (minDrain >= 0)
                markDrained(b, level, minDrain);
            return;
        }

        if (childCount == 1) {
            const int b = m_groupBasins[cBegin].basin;
            TrapBasin& basin = m_basins[b];
            assignFlats(flats, flatCount, basin.root);
            basin.count += size;
            m_sums[b].addTimes(level, uint64_t(size));
            basin.top = level;
            if (minDrain >= 0 && !basin.drained)
                markDrained(b, level, minDrain);
            return;
        }

        // A saddle across flats: each basin's flood takes in the flats it
        // joins, and the first of their nodes, by index, that drains or
        // joins another basin below decides where it spills.
        m_children.clear();
        for (size_t i = cBegin; i < cEnd; ++i)
            m_children.push_back(m_groupBasins[i].basin);
        for (const int child : m_children) {
            TrapBasin& basin = m_basins[child];
            if (basin.drained)
                continue;
            int spill = -1;
            int64_t taken = 0;
            for (size_t i = 0; i < flatCount; ++i) {
                const int id = flats[i];
                if (!std::binary_search(m_contacts.begin(), m_contacts.end(), Contact{id, child}))
                    continue;
                const Flat& flat = m_flats[id];
                taken += int64_t(flat.end - flat.begin);
                const int candidate = flat.firstOnly == child ? flat.next : flat.first;
                if (candidate >= 0 && (spill < 0 || candidate < spill))
                    spill = candidate;
            }
            assert(spill >= 0); // the group joins this basin to another through its flats
            basin.exitNode = spill;
            basin.exitCount = basin.count + taken;
            basin.exitVolume = volumeAt(child, level);
            int across = -1;
            float acrossLevel = 0;
            const bool drains = scanNeighbours(spill, [&](int m, float fm) {
                if (!(fm < level) || basinOfRoot(find(m)) == child)
                    return;
                if (across < 0 || lowerFirst(fm, m, acrossLevel, across)) {
                    across = m;
                    acrossLevel = fm;
                }
            });
            if (drains) {
                basin.exitKind = VqSpill::OffMap;
            } else {
                basin.exitKind = VqSpill::IntoTrap;
                basin.exitCrest = m_basins[basinOfRoot(find(across))].crest;
            }
        }
        const int merged =
            mergeChildren(m_children.data(), int(m_children.size()), level, size, minDrain);
        assignFlats(flats, flatCount, m_basins[merged].root);
    }

    void assignFlats(const int* flats, size_t flatCount, int root)
    {
        for (size_t i = 0; i < flatCount; ++i) {
            const Flat& flat = m_flats[flats[i]];
            for (size_t j = flat.begin; j < flat.end; ++j)
                if (m_flatNodes[j] != root)
                    m_uf[m_flatNodes[j]] = root;
        }
    }

    size_t scratchBytes() const
    {
        return m_flats.capacity() * sizeof(Flat) + m_scans.capacity() * sizeof(NodeScan)
            + (m_flatNodes.capacity() + m_stack.capacity() + m_flatParent.capacity()
               + m_groupFlats.capacity() + m_mark.capacity() + m_markFlat.capacity() + m_taken.capacity()
               + m_children.capacity())
            * sizeof(int)
            + (m_contacts.capacity() + m_groupBasins.capacity()) * sizeof(Contact);
    }

    struct Contact
    {
        int flat;  // a flat, or a group by its root flat
        int basin;
        bool operator<(const Contact& o) const
        {
            return flat != o.flat ? flat < o.flat : basin < o.basin;
        }
        bool operator==(const Contact& o) const { return flat == o.flat && basin == o.basin; }
    };

    const TrapSurface& m_s;
    const float* m_values;
    int m_columns, m_rows;
    bool m_turned;
    const FaultBarriers* m_barriers;
    int m_offset[8];
    std::vector<TrapBasin>& m_basins;
    std::vector<std::pair<int, int>>& m_leaves;
    TrapTreeStats& m_stats;

    std::vector<int32_t> m_order; // the sorted nodes of the stretch being swept
    std::vector<int32_t> m_spare; // the sort's second buffer
    std::vector<int32_t> m_uf;
    std::vector<ExactSum> m_sums;

    std::vector<NodeScan> m_scans;
    std::vector<Flat> m_flats;
    std::vector<int> m_flatNodes, m_stack, m_flatParent, m_groupFlats, m_children;
    std::vector<Contact> m_contacts, m_groupBasins;
    std::vector<int> m_mark, m_markFlat, m_taken;
    size_t m_scanned = 0;
    int m_stamp = 0;
};

DepressionTree::DepressionTree(const TrapSurface& surface) : m_surface(surface)
{
    if (surface.nodeCount() > 0) {
        Builder builder(m_surface, m_basins, m_leaves, m_stats);
        builder.run();
    }
    m_basins.shrink_to_fit();
    m_leaves.shrink_to_fit();
    m_stats.heldBytes = m_basins.capacity() * sizeof(TrapBasin)
        + m_leaves.capacity() * sizeof(std::pair<int, int>)
        + (m_surface.barriers() ? m_surface.barriers()->memoryBytes() : 0);
}

int DepressionTree::leafOfCrest(int crest) const
{
    const auto it = std::lower_bound(m_leaves.begin(), m_leaves.end(), std::make_pair(crest, -1));
    return it != m_leaves.end() && it->first == crest ? it->second : -1;
}

int DepressionTree::steepestBelow(int x) const
{
    const float fx = m_surface.level(x);
    int best = -1;
    double bestDrop = 0;
    m_surface.forEachJoined(x, [&](int m, int k) {
        if (!m_surface.before(m, x))
            return;
        const double drop = (double(fx) - double(m_surface.level(m))) / m_surface.stepLength(k);
        if (best < 0 || drop > bestDrop || (drop == bestDrop && m < best)) {
            best = m;
            bestDrop = drop;
        }
    });
    return best;
}

int DepressionTree::leastJoinedBelow(int x, float level) const
{
    int best = -1;
    m_surface.forEachJoined(x, [&](int m, int) {
        if (m_surface.level(m) < level && (best < 0 || m_surface.before(m, best)))
            best = m;
    });
    return best;
}

void DepressionTree::collectFlat(int s, std::vector<int>& flat) const
{
    const float level = m_surface.level(s);
    NodeSet seen(m_surface.nodeCount());
    seen.insert(s);
    flat.assign(1, s);
    for (size_t i = 0; i < flat.size(); ++i) {
        m_surface.forEachJoined(flat[i], [&](int m, int) {
            if (m_surface.level(m) == level && seen.insert(m))
                flat.push_back(m);
        });
    }
    seen.sort(flat);
}

int DepressionTree::basinAt(int x) const
{
    int m = x;
    int leaf = -1;
    std::vector<int> flat;
    for (;;) {
        const int down = steepestBelow(m);
        if (down >= 0) {
            m = down;
            continue;
        }
        leaf = leafOfCrest(m);
        if (leaf >= 0)
            break;
        // A node of a flat: leave the flat downward, or it is a crest flat.
        collectFlat(m, flat);
        const float level = m_surface.level(m);
        int below = -1;
        for (const int p : flat)
            if ((below = leastJoinedBelow(p, level)) >= 0)
                break;
        if (below < 0) {
            leaf = leafOfCrest(flat.front());
            break;
        }
        m = below;
    }
    if (leaf < 0)
        return -1;
    const float fx = m_surface.level(x);
    while (m_basins[leaf].parent >= 0 && m_basins[m_basins[leaf].parent].level <= fx)
        leaf = m_basins[leaf].parent;
    return leaf;
}

int DepressionTree::basinBelow(int x, float level) const
{
    int b = basinAt(x);
    while (b >= 0 && m_basins[b].parent >= 0 && m_basins[m_basins[b].parent].level < level)
        b = m_basins[b].parent;
    return b;
}

VqSpill DepressionTree::answer(VqSpill::Kind kind, float level, int node, int receivingCrest,
                               bool inside, int64_t count, double volume) const
{
    VqSpill s;
    s.kind = kind;
    s.level = m_surface.storedValue(level);
    s.node = node;
    s.receivingCrest = receivingCrest;
    s.drainsInsideClosure = inside;
    s.nodeCount = count;
    s.area = double(count) * m_surface.dx() * m_surface.dy();
    s.volume = volume * m_surface.dx() * m_surface.dy();
    return s;
}

// The flood holding basin b, undrained, at or above the closing level.
VqSpill DepressionTree::spillFrom(int b) const
{
    const TrapBasin& basin = m_basins[b];
    if (basin.drained)
        return answer(VqSpill::OffMap, basin.drainLevel, basin.outlet, -1, false, basin.drainCount,
                      basin.drainVolume);
    if (basin.parent < 0)
        return answer(VqSpill::Sealed, basin.top, -1, -1, false, basin.count, basin.sealedVolume);
    return answer(basin.exitKind, m_basins[basin.parent].level, basin.exitNode, basin.exitCrest,
                  false, basin.exitCount, basin.exitVolume);
}

VqSpill DepressionTree::spillOf(int s, double closingLevel) const
{
    if (!m_surface.valid(s))
        return VqSpill();
    const double closing = m_surface.turnedOver() ? -closingLevel : closingLevel;
    const float fs = m_surface.level(s);

    if (!(double(fs) < closing)) {
        // The closing level lies at or below the crest: the flood's first
        // level, the flat of s, is already tested.
        std::vector<int> flat;
        collectFlat(s, flat);
        const int64_t count = int64_t(flat.size());
        for (const int p : flat) {
            if (m_surface.drains(p))
                return answer(VqSpill::OffMap, fs, p, -1, false, count, 0.0);
            const int below = leastJoinedBelow(p, fs);
            if (below >= 0) {
                const int across = basinBelow(below, fs);
                return answer(VqSpill::IntoTrap, fs, p, across >= 0 ? m_basins[across].crest : -1,
                              false, count, 0.0);
            }
        }
        const int leaf = leafOfCrest(flat.front());
        return leaf >= 0 ? spillFrom(leaf) : VqSpill();
    }

    // Below the closing level the flood takes in the basins of s level by
    // level, nested crests and all; the first that drains drains it.
    int b = basinAt(s);
    if (b < 0)
        return VqSpill();
    int drained = -1;
    for (;;) {
        if (drained < 0 && m_basins[b].drained)
            drained = b;
        const int parent = m_basins[b].parent;
        if (parent < 0 || !(double(m_basins[parent].level) < closing))
            break;
        b = parent;
    }
    if (drained >= 0 && double(m_basins[drained].drainLevel) < closing) {
        const TrapBasin& d = m_basins[drained];
        if (d.drainLevel >= fs)
            return answer(VqSpill::OffMap, d.drainLevel, d.outlet, -1, true, d.drainCount,
                          d.drainVolume);
        // s lies on the flank of a basin that drained below it: the flood
        // drains at its first level, holding all below s.
        std::vector<int> trap;
        NodeSet seen(m_surface.nodeCount());
        seen.insert(s);
        trap.push_back(s);
        ExactSum sum;
        for (size_t i = 0; i < trap.size(); ++i) {
            sum.subtractTimes(m_surface.level(trap[i]), 1);
            m_surface.forEachJoined(trap[i], [&](int m, int) {
                if (m_surface.level(m) <= fs && seen.insert(m))
                    trap.push_back(m);
            });
        }
        sum.addTimes(fs, uint64_t(trap.size()));
        return answer(VqSpill::OffMap, fs, d.outlet, -1, true, int64_t(trap.size()),
                      sum.toDouble());
    }
    return spillFrom(b);
}

std::vector<int> DepressionTree::trapNodes(int s, const VqSpill& spill) const
{
    std::vector<int> trap;
    if (!m_surface.valid(s))
        return trap;
    const float level = m_surface.storedValue(spill.level);
    NodeSet seen(m_surface.nodeCount());
    const auto flood = [&](auto&& takes) {
        for (size_t i = 0; i < trap.size(); ++i)
            m_surface.forEachJoined(trap[i], [&](int m, int) {
                if (takes(m_surface.level(m)) && seen.insert(m))
                    trap.push_back(m);
            });
    };
    const float fs = m_surface.level(s);
    if (spill.kind == VqSpill::Sealed || spill.drainsInsideClosure) {
        if (fs <= level) {
            trap.push_back(s);
            seen.insert(s);
            flood([&](float fm) { return spill.kind == VqSpill::Sealed || fm <= level; });
        }
    } else if (fs <= level) {
        // Below the level, then the flats at the level joined to it.
        trap.push_back(s);
        seen.insert(s);
        if (fs < level)
            flood([&](float fm) { return fm < level; });
        flood([&](float fm) { return fm == level; });
    }
    seen.sort(trap);
    return trap;
}

std::vector<int> DepressionTree::pathToCrest(int node) const
{
    std::vector<int> path;
    if (!m_surface.valid(node))
        return path;
    path.push_back(node);
    for (int next = steepestBelow(node); next >= 0; next = steepestBelow(next))
        path.push_back(next);
    return path;
}

} // namespace vq::detail
