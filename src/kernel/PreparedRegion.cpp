#include "kernel/PreparedRegion.h"

#include "kernel/polygonRegions.h"

#include <geos/algorithm/LineIntersector.h>
#include <geos/algorithm/locate/IndexedPointInAreaLocator.h>
#include <geos/geom/CoordinateSequence.h>
#include <geos/geom/Envelope.h>
#include <geos/geom/Geometry.h>
#include <geos/geom/LineString.h>
#include <geos/geom/util/LinearComponentExtracter.h>
#include <geos/noding/BasicSegmentString.h>
#include <geos/noding/FastSegmentSetIntersectionFinder.h>
#include <geos/noding/SegmentIntersectionDetector.h>

#include <vector>

namespace vq::detail {

using geos::geom::Geometry;

// The rings as segment strings over copies of their points, the strings'
// crossing index and the area's point locator.
struct PreparedRegion::Index
{
    std::vector<std::unique_ptr<geos::geom::CoordinateSequence>> points;
    std::vector<std::unique_ptr<geos::noding::SegmentString>> strings;
    geos::noding::SegmentString::ConstVect view;
    std::unique_ptr<geos::noding::FastSegmentSetIntersectionFinder> crossings;
    geos::algorithm::locate::IndexedPointInAreaLocator locator;

    explicit Index(const Geometry& region) : locator(region)
    {
        std::vector<const geos::geom::LineString*> rings;
        geos::geom::util::LinearComponentExtracter::getLines(region, rings);
        for (const geos::geom::LineString* ring : rings) {
            points.push_back(ring->getCoordinates());
            strings.push_back(std::make_unique<geos::noding::BasicSegmentString>(points.back().get(), nullptr));
            view.push_back(strings.back().get());
        }
        crossings = std::make_unique<geos::noding::FastSegmentSetIntersectionFinder>(&view);
    }
};

PreparedRegion::PreparedRegion(const Geometry& region)
    : m_region(region), m_vertexCount(region.getNumPoints())
{
}

PreparedRegion::~PreparedRegion() = default;

PreparedRegion::Index& PreparedRegion::index() const
{
    if (!m_index)
        m_index = std::make_unique<Index>(m_region);
    return *m_index;
}

// True when a vertex of this region lies in the interior of `other`.
bool PreparedRegion::hasVertexInside(const PreparedRegion& other) const
{
    const geos::geom::Envelope& box = *other.m_region.getEnvelopeInternal();
    auto& locator = other.index().locator;
    for (const auto& ring : index().points)
        for (std::size_t k = 0; k < ring->size(); ++k) {
            const geos::geom::Coordinate& p = ring->getAt(k);
            if (box.contains(p) && locator.locate(&p) == geos::geom::Location::INTERIOR)
                return true;
        }
    return false;
}

PreparedRegion::Contact PreparedRegion::contact(const PreparedRegion& other) const
{
    if (m_region.isEmpty() || other.m_region.isEmpty()
        || !m_region.getEnvelopeInternal()->intersects(other.m_region.getEnvelopeInternal()))
        return Contact::Apart;
    // Where two boundary edges cross inside both, each region's interior lies
    // on one side of its edge, and the two sides meet. The larger region's
    // index takes the smaller one's edges.
    const PreparedRegion& large = m_vertexCount >= other.m_vertexCount ? *this : other;
    const PreparedRegion& small = &large == this ? other : *this;
    geos::algorithm::LineIntersector crossing;
    geos::noding::SegmentIntersectionDetector detector(&crossing);
    detector.setFindProper(true);
    large.index().crossings->intersects(&small.index().view, &detector);
    if (detector.hasProperIntersection())
        return Contact::InteriorsMeet;
    // A vertex in the other's interior brings its own region's interior along.
    if (small.hasVertexInside(large) || large.hasVertexInside(small))
        return Contact::InteriorsMeet;
    // Boundaries that never meet, with no vertex inside: the regions are apart.
    return detector.hasIntersection() ? Contact::BoundariesMeet : Contact::Apart;
}

bool PreparedRegion::overlaps(const PreparedRegion& other) const
{
    switch (contact(other)) {
    case Contact::Apart:
        return false;
    case Contact::InteriorsMeet:
        return true;
    case Contact::BoundariesMeet:
        break;
    }
    return overlapArea(m_region, other.m_region) > 0;
}

} // namespace vq::detail
