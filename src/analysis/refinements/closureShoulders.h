#pragma once

#include "geometry/vqexport.h"

#include <memory>

class VqMicroStructure;
class VqPline;
class VqPlineList;

// Open contours bend around a closure just below its closing contour: the
// bends on its shoulders, where the contours swing round it, are of the
// class opposite to the closure's, and the one where the contours follow its
// plunge is of its own class. Neither is a nose of its own.

// Drops from `openPositive` and `openNegative` each outline whose nearest
// closure (of the four closure lists) within `distance` is of the other
// class.
void dropClosureShoulders(VqPlineList& openPositive, VqPlineList& openNegative, const VqMicroStructure& analyser,
                          double distance);

// The closures of an analyser's closed and fault lists as run() left them,
// measured once, for the questions asked about many open structures.
class VQ_EXPORT ClosureNeighbours
{
public:
    explicit ClosureNeighbours(const VqMicroStructure& analyser);
    ~ClosureNeighbours();
    ClosureNeighbours(const ClosureNeighbours&) = delete;
    ClosureNeighbours& operator=(const ClosureNeighbours&) = delete;

    // The nearest closure within `distance` of the outline, or null; its
    // class in `positive`.
    const VqPline* nearest(const VqPline& outline, double distance, bool& positive) const;

    // The closure an open structure of class `positive` is the plunge of: the
    // nearest closure within `distance`, when it is of the same class; null
    // otherwise.
    const VqPline* plungedClosure(const VqPline& open, bool positive, double distance) const;

private:
    struct Closures;
    std::unique_ptr<Closures> d;
};
