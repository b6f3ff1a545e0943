// The Zgk grid reader on any bytes, and the lookups a loaded grid answers:
// node values, interpolation, and the statistics inside a polyline across it.

#include "fuzzInput.h"

#include "grid/VqGrid.h"
#include "grid/gridStatistics.h"
#include "polyline/VqPline.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VqGrid grid;
    if (!grid.loadZgkBinary(writeScratch(data, size).toLocal8Bit().constData()))
        return 0;
    if (grid.nodeCount() != grid.columnCount() * grid.rowCount())
        std::abort();

    // Every node, and one step beyond each side (a grid may have no rows and
    // a billion columns).
    const int columns = grid.columnCount();
    const int rows = grid.rowCount();
    volatile float sink = 0;
    for (int k = 0; k < grid.nodeCount(); ++k)
        sink = sink + grid.nodeValue(k % columns, k / columns);
    sink = sink + grid.nodeValue(-1, 0) + grid.nodeValue(columns, 0) + grid.nodeValue(0, -1) + grid.nodeValue(0, rows);

    // Probes inside and around the grid's extent, from the input's last bytes.
    FuzzBytes probe(data + (size > 16 ? size - 16 : 0), size > 16 ? 16 : size);
    const double w = grid.xMax - grid.xMin;
    const double h = grid.yMax - grid.yMin;
    VqPline outline;
    for (int k = 0; k < 4; ++k) {
        const double x = grid.xMin + (1.5 * probe.unit() - 0.25) * w;
        const double y = grid.yMin + (1.5 * probe.unit() - 0.25) * h;
        sink = sink + grid.valueAt(x, y) + float(grid.columnOf(x) + grid.rowOf(y));
        outline.addTailPt(x, y, 0.0);
    }
    const VqPlNode head = outline.getHeadPt();
    outline.addTailPt(head);
    double lowest = 0;
    double highest = 0;
    sink = sink + float(gridMeanInside(outline, grid, &lowest, &highest));
    return 0;
}
