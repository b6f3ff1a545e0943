#include "analysis/refinements/lowClosures.h"

#include "grid/gridStatistics.h"
#include "parallel/threadPool.h"
#include "polyline/VqPlineList.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vq::detail {

double contourInterval(const VqPlineList& contours)
{
    std::vector<double> values;
    for (const VqPline* p : contours.plines)
        if (p)
            values.push_back(std::atof(p->getName()));
    std::sort(values.begin(), values.end());
    double step = 0.0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        const double d = values[i] - values[i - 1];
        // Values written to a few decimals differ by rounding only below this.
        if (d > 1e-6 && (step == 0.0 || d < step))
            step = d;
    }
    return step;
}

double closureAmplitude(VqPline& closure, const VqGrid& grid)
{
    double lowest = 0.0, highest = 0.0;
    const double mean = gridMeanInside(closure, grid, &lowest, &highest);
    if (lowest == 0.0 && highest == 0.0 && mean == 0.0)
        return 0.0;
    const double level = std::atof(closure.getName());
    return mean < level ? level - lowest : highest - level;
}

void dropLowClosures(VqPlineList& closures, const VqGrid& grid, double minHeight)
{
    // Each closure's amplitude reads that closure and the grid alone: they
    // are weighed side by side, the last first, and the low ones then
    // dropped from the last.
    QList<VqPline*>& list = closures.plines;
    const QList<VqPline*>& view = list;
    const int n = view.count();
    std::vector<char> low(static_cast<std::size_t>(n), 0);
    forEachOnPool(n, [&](int k) {
        VqPline* closure = view.at(n - 1 - k);
        low[std::size_t(n - 1 - k)] = closure && closureAmplitude(*closure, grid) < minHeight;
    });
    for (int i = n - 1; i >= 0; --i)
        if (low[std::size_t(i)])
            delete list.takeAt(i);
}

} // namespace vq::detail
