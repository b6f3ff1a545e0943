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
    GrowingBoxIndex(const std::vector<geos::geom::Envelope>& boxes, const std::vector<int>& first) : boxes_(boxes)
    {
        add(first);
    }

    void insert(int id)
    {
        std::vector<int> carry{id};
        std::size_t k = 1;
        for (; k < levels_.size() && !levels_[k].ids.empty(); ++k) {
            carry.insert(carry.end(), levels_[k].ids.begin(), levels_[k].ids.end());
            levels_[k] = Level();
        }
        if (k == levels_.size())
            levels_.emplace_back();
        pack(levels_[k], std::move(carry));
    }

    template <typename Visit>
    void query(const geos::geom::Envelope& box, Visit&& visit)
    {
        for (Level& level : levels_)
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
        levels_.emplace_back();
        pack(levels_.front(), ids);
    }

    void pack(Level& level, std::vector<int> ids)
    {
        level.tree = std::make_unique<BoxTree>(10, ids.size());
        for (int id : ids)
            level.tree->insert(boxes_[std::size_t(id)], id);
        level.ids = std::move(ids);
    }

    const std::vector<geos::geom::Envelope>& boxes_;
    std::vector<Level> levels_; // level 0: the first shapes, packed once
};

} // namespace vq::detail
