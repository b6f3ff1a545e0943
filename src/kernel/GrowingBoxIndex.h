#pragma once

#include <geos/geom/Envelope.h>
#include <geos/index/strtree/TemplateSTRtree.h>

#include <memory>
#include <vector>

namespace vq::detail {

// The boxes of a growing row of shapes, numbered in the order they come.
// Packed trees cannot grow, so shapes added later go into trees of 1, 2, 4, ...
// shapes that merge like the digits of a binary counter: a shape is repacked
// O(log n) times. Nothing leaves the index; the caller skips what is gone.
class GrowingBoxIndex
{
public:
    GrowingBoxIndex(const std::vector<geos::geom::Envelope>& boxes, const std::vector<int>& first) : m_boxes(boxes)
    {
        add(first);
    }

    void insert(int id)
    {
        std::vector<int> carry{id};
        std::size_t k = 1;
        for (; k < m_levels.size() && !m_levels[k].ids.empty(); ++k) {
            carry.insert(carry.end(), m_levels[k].ids.begin(), m_levels[k].ids.end());
            m_levels[k] = Level();
        }
        if (k == m_levels.size())
            m_levels.emplace_back();
        pack(m_levels[k], std::move(carry));
    }

    template <typename Visit>
    void query(const geos::geom::Envelope& box, Visit&& visit)
    {
        for (Level& level : m_levels)
            if (level.tree)
                level.tree->query(box, visit);
    }

private:
    using BoxTree = geos::index::strtree::TemplateSTRtree<int>;

    struct Level
    {
        std::vector<int> ids;
        std::unique_ptr<BoxTree> tree;
    };

    void add(const std::vector<int>& ids)
    {
        m_levels.emplace_back();
        pack(m_levels.front(), ids);
    }

    void pack(Level& level, std::vector<int> ids)
    {
        level.tree = std::make_unique<BoxTree>(10, ids.size());
        for (int id : ids)
            level.tree->insert(m_boxes[std::size_t(id)], id);
        level.ids = std::move(ids);
    }

    const std::vector<geos::geom::Envelope>& m_boxes;
    std::vector<Level> m_levels; // level 0: the first shapes, packed once
};

} // namespace vq::detail
