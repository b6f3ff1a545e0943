#include "analysis/refinements/closureShoulders.h"

#include "analysis/VqClosureNeighbours.h"
#include "polyline/VqPlineList.h"

#include <utility>

namespace vq::detail {

void dropClosureShoulders(VqPlineList& openPositive, VqPlineList& openNegative, const VqMicroStructure& analyser,
                          double distance)
{
    const VqClosureNeighbours closures(analyser);
    for (auto [list, positive] : {std::pair{&openPositive, true}, {&openNegative, false}}) {
        QList<VqPline*>& outlines = list->plines;
        for (int i = outlines.count() - 1; i >= 0; --i) {
            if (!outlines[i])
                continue;
            bool closurePositive = false;
            if (closures.nearest(*outlines[i], distance, closurePositive) && closurePositive != positive)
                delete outlines.takeAt(i);
        }
    }
}

} // namespace vq::detail
