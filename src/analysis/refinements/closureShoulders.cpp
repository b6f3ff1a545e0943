#include "analysis/refinements/closureShoulders.h"

#include "analysis/VqClosureNeighbours.h"
#include "parallel/threadPool.h"
#include "polyline/VqPlineList.h"

#include <utility>
#include <vector>

namespace vq::detail {

void dropClosureShoulders(VqPlineList& openPositive, VqPlineList& openNegative, const VqMicroStructure& analyser,
                          double distance)
{
    const VqClosureNeighbours closures(analyser);
    for (auto [list, positive] : {std::pair{&openPositive, true}, {&openNegative, false}}) {
        QList<VqPline*>& outlines = list->plines;
        // Whether an outline is a shoulder depends on the closures alone,
        // which dropping outlines does not change: the outlines are judged
        // side by side, the last first (the failure of the first judged is
        // the one raised), and dropped from the last on.
        const int n = outlines.count();
        std::vector<char> shoulder(std::size_t(n), 0);
        forEachOnPool(n, [&](int k) {
            const int i = n - 1 - k;
            bool closurePositive = false;
            const VqPline* outline = outlines.at(i);
            shoulder[std::size_t(i)] =
                outline && closures.nearest(*outline, distance, closurePositive) && closurePositive != positive;
        });
        for (int i = n - 1; i >= 0; --i)
            if (shoulder[std::size_t(i)])
                delete outlines.takeAt(i);
    }
}

} // namespace vq::detail
