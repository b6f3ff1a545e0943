#include "analysis/refinements/nestedOpposites.h"

#include "analysis/stages/classification.h"
#include "analysis/stages/nestedClosures.h"
#include "kernel/BoxIndex.h"
#include "parallel/threadPool.h"
#include "polyline/VqPlineList.h"

#include <QVector>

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
    const int n = int(byArea.size());

    // Each closure's class, and the class of the closure around it, depend
    // on the closures alone: they are found side by side, each closure on
    // one thread, which alone touches it while the classes are found.
    std::vector<char> positive(static_cast<std::size_t>(n));
    forEachOnPool(n, [&](int i) { positive[std::size_t(i)] = isPositiveClosure(*byArea[std::size_t(i)], grid); });

    QVector<VqRect> boxesMade(n);
    for (int i = 0; i < n; ++i)
        boxesMade[i] = byArea[std::size_t(i)]->getBox();
    // Shared with the index: read only through a const view, since writing
    // access to a shared QVector copies it, which threads must not do at once.
    const QVector<VqRect>& boxes = boxesMade;
    const BoxIndex index(boxes, QVector<bool>(n, true));
    std::vector<char> opposite(std::size_t(n), 0);
    forEachOnPool(n, [&](int i) {
        // The closure around it is the last larger one holding one of its
        // nodes: the larger ones whose boxes overlap its own, from the last.
        QVector<int> overlapping;
        index.overlapping(boxes[i], overlapping);
        for (int k = overlapping.size(); k-- > 0;) {
            const int j = overlapping[k];
            if (j >= i || !hasNodeInside(*byArea[std::size_t(j)], *byArea[std::size_t(i)]))
                continue;
            opposite[std::size_t(i)] = positive[std::size_t(j)] != positive[std::size_t(i)];
            break;
        }
    });
    for (int i = 1; i < n; ++i)
        if (opposite[std::size_t(i)])
            kept.addPline(byArea[std::size_t(i)]->clone());
}

} // namespace vq::detail
