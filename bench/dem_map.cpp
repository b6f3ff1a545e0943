// Writes a map folder for run_stages and bench/map_bench.py from a grid the
// tool reads (a DEM, say) contoured at an interval as `vqmicro run --interval`
// contours it: surface.zgk, contours.txt and an empty faults.txt.
//
//   dem_map GRID INTERVAL DIR

#include "mapio/grid/Contouring.h"
#include "mapio/grid/SurfaceGrid.h"
#include "mapio/read/GridReader.h"
#include "mapio/write/GridFiles.h"
#include "polyline/VqPlineList.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <gdal_priv.h>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    bool isNumber = false;
    const double interval = args.size() == 3 ? args[1].toDouble(&isNumber) : 0.0;
    if (!isNumber || interval <= 0) {
        std::fprintf(stderr, "usage: dem_map GRID INTERVAL DIR\n");
        return 2;
    }
    GDALAllRegister();
    try {
        const SurfaceGrid grid = readSurfaceGrid(args[0]);
        VqPlineList contours;
        contourGrid(grid, interval, 0.0, contours);
        QDir().mkpath(args[2]);
        writeZgk(grid, args[2] + QStringLiteral("/surface.zgk"));
        const VqPlineList noFaults;
        if (!contours.writePline(args[2] + QStringLiteral("/contours.txt"))
            || !noFaults.writePline(args[2] + QStringLiteral("/faults.txt"))) {
            std::fprintf(stderr, "dem_map: cannot write into %s\n", qPrintable(args[2]));
            return 1;
        }
        std::printf("%s: %d x %d nodes, %d contours every %g\n", qPrintable(args[0]), grid.columns, grid.rows,
                    contours.getCount(), interval);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dem_map: %s\n", e.what());
        return 1;
    }
    return 0;
}
