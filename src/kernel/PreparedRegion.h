#pragma once

#include <cstddef>
#include <memory>

namespace geos {
namespace geom {
class Geometry;
}
} // namespace geos

namespace vq::detail {

// A region (the area a polygon of a polygon set encloses) made ready to be
// weighed against many others: its rings indexed for crossings and its area
// for point location, both built once.
class PreparedRegion
{
public:
    explicit PreparedRegion(const geos::geom::Geometry& region);
    ~PreparedRegion();
    PreparedRegion(const PreparedRegion&) = delete;
    PreparedRegion& operator=(const PreparedRegion&) = delete;


    // How two regions meet as far as their edges and vertices tell: apart;
    // with interiors that meet (boundary edges that cross inside both, or a
    // vertex of one in the interior of the other, decide it exactly); or with
    // boundaries that meet and no more known, where only the area of their
    // overlay can tell.
    enum class Contact { Apart, InteriorsMeet, BoundariesMeet };
    Contact contact(const PreparedRegion& other) const;

    // True when the two regions share a positive area, which is when their
    // interiors meet; regions whose boundaries do no more than touch are left
    // to the area of the overlay of this region with `other`.
    bool overlaps(const PreparedRegion& other) const;

private:
    struct Index;

    bool hasVertexInside(const PreparedRegion& other) const;

    const geos::geom::Geometry& m_region;
    std::size_t m_vertexCount;
    mutable std::unique_ptr<Index> m_index; // built on the first test
    Index& index() const;
};

} // namespace vq::detail
