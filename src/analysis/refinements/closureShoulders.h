#pragma once

class VqMicroStructure;
class VqPlineList;

namespace vq::detail {

// Open contours bend around a closure just below its closing contour: the
// bends on its shoulders, where the contours swing round it, are of the
// class opposite to the closure's, and the one where the contours follow its
// plunge is of its own class. Neither is a nose of its own.

// Drops from `openPositive` and `openNegative` each outline whose nearest
// closure (of the analyser's four closure lists) within `distance` is of
// the other class.
void dropClosureShoulders(VqPlineList& openPositive, VqPlineList& openNegative, const VqMicroStructure& analyser,
                          double distance);

} // namespace vq::detail
