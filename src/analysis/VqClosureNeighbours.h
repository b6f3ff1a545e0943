#pragma once

#include "geometry/vqexport.h"

#include <memory>

class VqMicroStructure;
class VqPline;

// The closures of an analyser's closed and fault lists as run() left them,
// measured once, for the questions asked about many open structures: which
// closure lies nearest a nose, and whether the nose is its plunge. Safe to
// ask from several threads at once; made and destroyed on one thread (its
// GEOS geometry is counted by that thread's factory).
class VQ_EXPORT VqClosureNeighbours
{
public:
    explicit VqClosureNeighbours(const VqMicroStructure& analyser);
    ~VqClosureNeighbours();
    VqClosureNeighbours(const VqClosureNeighbours&) = delete;
    VqClosureNeighbours& operator=(const VqClosureNeighbours&) = delete;

    // The nearest closure within `distance` of the outline, or null; its
    // class in `positive`.
    const VqPline* nearest(const VqPline& outline, double distance, bool& positive) const;

    // The closure an open structure of class `positive` is the plunge of: the
    // nearest closure within `distance`, when it is of the same class; null
    // otherwise.
    const VqPline* plungedClosure(const VqPline& open, bool positive, double distance) const;

private:
    struct Closures;
    std::unique_ptr<Closures> m_closures;
};
