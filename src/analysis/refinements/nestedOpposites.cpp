#include "analysis/refinements/nestedOpposites.h"

#include "analysis/stages/classification.h"
#include "analysis/stages/nestedClosures.h"
#include "polyline/VqPlineList.h"

#include <algorithm>
#include <vector>

namespace vq::detail {

void takeOppositeNested(const VqPlineList& closures, const VqGrid& grid, VqPlineList& kept)
{
    std::vector<VqPline*> byArea;
    for (VqPline* p : closures.plines)
        if (p) {
            p->calculateBox();
            byArea.push_back(p);
        }
    std::stable_sort(byArea.begin(), byArea.end(), [](VqPline* a, VqPline* b) { return a->getArea() > b->getArea(); });

    std::vector<bool> positive(byArea.size());
    for (std::size_t i = 0; i < byArea.size(); ++i)
        positive[i] = isPositiveClosure(*byArea[i], grid);

    for (std::size_t i = 1; i < byArea.size(); ++i) {
        // The closure around it is the last larger one holding one of its nodes.
        for (std::size_t j = i; j-- > 0;) {
            if (!boxesOverlap(byArea[j]->getBox(), byArea[i]->getBox()) || !hasNodeInside(*byArea[j], *byArea[i]))
                continue;
            if (positive[j] != positive[i])
                kept.addPline(byArea[i]->clone());
            break;
        }
    }
}

} // namespace vq::detail
