#pragma once

// Polylines from coordinate lists and back, shared by the test suites.

#include "polyline/VqPline.h"

#include <utility>
#include <vector>

using Points = std::vector<std::pair<double, double>>;

// One node (x, y, z) per point, in order; name empty, caches unset.
inline VqPline plineOf(const Points& points, double z = 0.0)
{
    VqPline p;
    for (const auto& xy : points)
        p.addTailPt(xy.first, xy.second, z);
    return p;
}

// The same with the positions along it (L) and its length computed.
inline VqPline measuredPlineOf(const Points& points)
{
    VqPline p = plineOf(points);
    p.calculateLength();
    return p;
}

// The same on the heap, named, for the lists that own their polylines.
inline VqPline* makePline(const Points& points, const char* name = "")
{
    auto* p = new VqPline(plineOf(points));
    p->setName(name);
    return p;
}

inline Points pointsOf(const VqPline& p)
{
    Points out;
    for (int i = 0; i < p.getCount(); ++i)
        out.emplace_back(p.getAtPt(i).x, p.getAtPt(i).y);
    return out;
}
