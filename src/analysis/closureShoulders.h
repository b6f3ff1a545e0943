#pragma once

#include "geometry/vqexport.h"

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

// The closure an open structure of class `positive` is the plunge of: the
// nearest closure within `distance`, when it is of the same class; null
// otherwise. Reads the analyser's closed and fault lists as run() left them.
VQ_EXPORT const VqPline* plungedClosure(const VqPline& open, bool positive, const VqMicroStructure& analyser,
                                        double distance);
