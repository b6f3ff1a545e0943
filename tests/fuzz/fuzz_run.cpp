// The whole analysis on a small map decoded from the bytes: a grid of up to
// 24 x 24 nodes over a sloping, curved surface with blank and NaN nodes, a few
// contours and faults drawn across it, and every parameter within the
// ranges vqmicro accepts, scaled to the map. GEOS exceptions that leave run()
// are allowed; they are counted and the count is printed at exit.
//
// The open-structure stage, from the search of the open contours to the end
// of their merging and outlining, must cost no more than its small input
// warrants: a unit whose stage takes longer than one second aborts.

#include "fuzzInput.h"

#include "analysis/VqMicroStructure.h"
#include "analysis/VqRunOptions.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

namespace {
struct Counts
{
    long runs = 0;
    long exceptions = 0;
    ~Counts()
    {
        if (runs > 0)
            std::fprintf(stderr, "fuzz_run: %ld runs, %ld left run() with an exception\n", runs, exceptions);
    }
} counts;

// Times the open-structure stage through the run's progress reports: it
// starts with the first "open contours" report and ends at the first report
// of a stage after its "outlines".
class OpenStageClock
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kBudgetSeconds = 1.0;

    bool report(const char* stage)
    {
        const bool open = std::strcmp(stage, "open contours") == 0 || std::strcmp(stage, "outlines") == 0;
        if (open && !running) {
            start = Clock::now();
            running = true;
        } else if (!open && running) {
            stop();
        }
        return true;
    }
    double seconds()
    {
        if (running)
            stop();
        return elapsed;
    }

private:
    void stop()
    {
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        running = false;
    }
    Clock::time_point start;
    bool running = false;
    double elapsed = 0.0;
};

struct Map
{
    double x0, y0, dx, dy;
    int columns, rows;
    double width() const { return (columns - 1) * dx; }
    double height() const { return (rows - 1) * dy; }
};

// A line of 2 to 40 nodes from a point inside the map: a walk, in steps of up
// to four grid spacings to 1/512 of a spacing, or nodes anywhere within two
// map spans of the origin at full double precision, as digitised lines have.
// A closed line ends on its head.
VqPline* line(FuzzBytes& in, const Map& map, const char* name)
{
    const int nodes = in.inRange(2, 40);
    const uint8_t form = in.byte();
    const bool closed = form & 1;
    const bool anywhere = form & 2;
    const double reach = 2.0 * std::max(map.width(), map.height());
    auto offset = [&in, reach] {
        const double v = in.real();
        return std::fabs(v) <= reach ? v : 0.0; // NaN too
    };
    double x = map.x0 + in.unit() * map.width();
    double y = map.y0 + in.unit() * map.height();
    VqPline* p = new VqPline;
    p->setName(name);
    for (int i = 0; i < nodes; ++i) {
        if (anywhere) {
            x = map.x0 + offset();
            y = map.y0 + offset();
            p->addTailPt(x, y, 0.0);
            continue;
        }
        p->addTailPt(x, y, 0.0);
        const int8_t sx = int8_t(in.byte());
        const int8_t sy = int8_t(in.byte());
        const uint8_t fine = in.byte();
        x += (sx + (fine & 15) / 16.0) * map.dx / 32.0;
        y += (sy + (fine >> 4) / 16.0) * map.dy / 32.0;
    }
    if (closed) {
        const VqPlNode head = p->getHeadPt();
        p->addTailPt(head);
    }
    return p;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzBytes in(data, size);

    Map map;
    map.columns = in.inRange(2, 24);
    map.rows = in.inRange(2, 24);
    map.dx = 1.0 + in.byte();
    map.dy = map.dx * (0.5 + in.unit());
    const bool projected = in.flag(); // map coordinates of a projected system, or small ones
    map.x0 = projected ? 432760.0 + in.unit() : 0.0;
    map.y0 = projected ? 6500000.0 + in.unit() : 0.0;
    const double span = std::max(map.width(), map.height());

    // The surface: a plane with a curvature, in grid units.
    const double z0 = (in.word() - 32768) / 16.0;
    const double gx = int8_t(in.byte()) / 64.0;
    const double gy = int8_t(in.byte()) / 64.0;
    const double curve = int8_t(in.byte()) / (64.0 * span);
    auto surface = [&](double x, double y) {
        const double u = x - map.x0 - 0.5 * map.width();
        const double v = y - map.y0 - 0.5 * map.height();
        return z0 + gx * u + gy * v + curve * (u * u + v * v);
    };
    const double relief = (std::fabs(gx) + std::fabs(gy)) * span + std::fabs(curve) * span * span + 1.0;

    VqMicroStructure analyser;
    const uint8_t flags = in.byte();
    analyser.removeContoursInClosedFaults = flags & 1;
    analyser.findClosedStructures = !(flags & 2);
    analyser.findFaultStructures = !(flags & 4);
    analyser.findOpenStructures = !(flags & 8);
    analyser.smoothOutlines = flags & 16;
    analyser.spareFlag = flags & 32;
    const double share = in.byte() / 255.0;
    analyser.minArea = share * share * map.width() * map.height() * 0.5;
    analyser.minPointCount = in.byte() % 6;
    analyser.faultCloseDistance = in.byte() / 255.0 * span * 0.3;
    analyser.contourCloseDistance = in.byte() / 255.0 * span * 0.3;
    analyser.faultSearchDistance = in.byte() / 255.0 * span * 0.5;
    analyser.offsetDistance = (1 + in.byte()) / 256.0 * span * 0.3;
    analyser.bendAngle = 1.0 + in.byte() / 255.0 * 178.0;
    analyser.offsetTolerance = in.byte() / 255.0 * map.dx;
    analyser.ellipseSize = (1 + in.byte()) / 256.0 * span * 0.6;
    analyser.bufferDistance = in.byte() / 255.0 * map.dx * 2.0;
    analyser.overlapRatio = in.byte() / 255.0 * 1.2;
    analyser.maxElongation = in.byte() / 255.0 * 30.0;
    analyser.minRelief = in.byte() / 255.0 * relief * 0.5;
    analyser.maxRelief = analyser.minRelief + in.byte() / 255.0 * relief * 2.0;

    // Contours named by their values, and faults.
    VqPlineList contours;
    const int contourCount = in.inRange(1, 6);
    for (int i = 0; i < contourCount; ++i) {
        const double value = z0 + int8_t(in.byte()) / 128.0 * relief;
        contours.addPline(line(in, map, QByteArray::number(value, 'g', 10).constData()));
    }
    VqPlineList faults;
    const int faultCount = in.byte() % 4;
    for (int i = 0; i < faultCount; ++i)
        faults.addPline(line(in, map, ""));
    analyser.setContourList(contours);
    analyser.setFaultList(faults);

    // The grid; the input's remaining bytes change its nodes one by one.
    std::vector<float> values(size_t(map.columns) * size_t(map.rows));
    float zMin = std::numeric_limits<float>::max();
    float zMax = -zMin;
    for (size_t k = 0; k < values.size(); ++k) {
        const int c = int(k % size_t(map.columns));
        const int r = int(k / size_t(map.columns));
        float z = float(surface(map.x0 + c * map.dx, map.y0 + r * map.dy));
        if (!in.empty()) {
            const uint8_t b = in.byte();
            if (b == 255)
                z = 1e30f;
            else if (b == 254)
                z = std::numeric_limits<float>::quiet_NaN();
            else
                z += float((b - 127) / 64.0 * relief * 0.05);
        }
        values[k] = z;
        if (z < 99999999.0f) {
            zMin = std::min(zMin, z);
            zMax = std::max(zMax, z);
        }
    }
    double range[4] = {map.x0, map.x0 + map.width(), map.y0, map.y0 + map.height()};
    int sizes[2] = {map.columns, map.rows};
    double steps[2] = {map.dx, map.dy};
    double zRange[2] = {zMin, zMax};
    analyser.setGridInfo(range, sizes, steps, zRange);
    analyser.setZData(long(values.size()), values.data());

    ++counts.runs;
    OpenStageClock openStage;
    VqRunOptions options;
    options.progress = [&openStage](const char* stage, int, int) { return openStage.report(stage); };
    try {
        analyser.run(options);
    } catch (const std::exception&) {
        ++counts.exceptions;
        return 0;
    }
    if (openStage.seconds() > OpenStageClock::kBudgetSeconds) {
        std::fprintf(stderr, "fuzz_run: the open-structure stage took %.2f s\n", openStage.seconds());
        std::abort();
    }

    // Every result is an outline with a name.
    for (const VqPlineList* list : {&analyser.closedPositiveList, &analyser.closedNegativeList,
                                    &analyser.faultPositiveList, &analyser.faultNegativeList,
                                    &analyser.openPositiveList, &analyser.openNegativeList}) {
        for (const VqPline* p : list->plines)
            if (!p || p->getName()[0] == '\0')
                std::abort();
    }
    return 0;
}
