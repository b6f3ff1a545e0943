#pragma once

// The analyser as the Python package holds it, in plain C++: its inputs, its
// settings and the measures of its last run, the checks of what it is given
// and the calls into VqMapIO. The bindings (module.cpp) turn Python objects
// into the plain values it takes; it raises the exceptions of arguments.h.

#include "mapio/grid/SurfaceGrid.h"
#include "mapio/measure/Structures.h"
#include "mapio/measure/Significance.h"
#include "mapio/measure/Traps.h"
#include "mapio/options/RefinementOptions.h"

#include "analysis/VqMicroStructure.h"
#include "analysis/VqRunOptions.h"
#include "polyline/VqPlineList.h"

#include <QVector>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

struct AnalyserParameter;

// Runs `work` without the interpreter's lock, so that the other Python
// threads go on meanwhile; the bindings define it.
void withoutInterpreter(const std::function<void()>& work);

// The inputs stay here and are handed over at each run, which consumes the
// analyser's own copies, so an analyser runs again on the same inputs after a
// parameter changes. Its six lists keep what each run leaves in them.
class CoreAnalyser
{
public:
    VqMicroStructure analyser;
    // The refinements of the results, all on as in the tool.
    MapRefinements refinements = MapRefinements::all();
    // The map's values grow upwards (elevations): the measures' highs and
    // lows, crests and closure heights read them so. The analysis is the same.
    bool zUp = false;
    // Each closure's trap, measured after the structures, as in the tool
    // (on by default there too); faults seal unless faultsSeal is false.
    bool traps = true;
    bool faultsSeal = true;

    // The grid from `values`, an array of `shape` (rows, columns) in C order,
    // with the GDAL geotransform of its pixel centres; nodata, NaN and the
    // library's blank are blank.
    void setGrid(const double* values, const std::vector<int64_t>& shape, const std::array<double, 6>& transform,
                 std::optional<double> nodata);

    // The spatial reference of the map (EPSG:code, WKT ...): projected, or
    // none for the empty text.
    void setCrs(const std::string& text);
    std::string crs() const { return grid.srsWkt.toStdString(); }

    // Contours as WKB with their values; a missing value takes the z of each
    // line's first node. Returns how many lines were taken.
    int setContours(const std::vector<std::pair<std::string, std::optional<double>>>& features);
    // Fault lines as WKB. Returns how many lines were taken.
    int setFaults(const std::vector<std::string>& features);
    // The contours of the grid at base + k * interval, in place of the
    // contours given. Returns how many lines were made.
    int contour(double interval, double base);

    // Runs the analysis without the interpreter's lock (runMap); `progress`
    // is the bindings' callback, false from it cancels the run. With
    // `maxArea`, the structures enclosing more are dropped from a finished
    // run before they are measured, as the tool drops them. Returns whether
    // the run finished.
    bool run(const std::function<bool(const char* stage, int done, int total)>& progress,
             std::optional<double> maxArea);

    // One of the six lists (0 to 5); IndexError otherwise.
    const VqPlineList& outlines(int listIndex) const;
    // The contours as the analyser gets them, and the faults.
    const VqPlineList& contourLines() const { return contours; }
    const VqPlineList& faultLines() const { return faults; }
    // The measures of the last run's structures, in list order; they point
    // into the analyser's lists.
    const QVector<Structure>& structures() const { return measures; }
    // The traps of the last run's closures; measured is false when the run
    // measured none (traps off).
    const TrapResults& trapResults() const { return trapShapes; }

    void writeGeoPackage(const std::string& path) const;
    void writeCsv(const std::string& path) const;
    std::string json() const;
    // What the last run's filters and refinements removed and added, and
    // the drops above max_area since: (key, text, count) each.
    std::vector<std::tuple<std::string, std::string, int>> runReport() const;

    // Whether `maxArea` may filter this analyser's results: above 0 and not
    // below its min_area. Raises ValueError otherwise.
    void checkMaxArea(double maxArea) const;
    // Drops the structures enclosing more than `maxArea`, as the tool's
    // --max-area does. Returns how many went.
    int dropLargerThan(double maxArea);

    // Sets parameter `p` to `v` when `v` is one of its values
    // (checkedParameter, with the value as `text()` reads it).
    void setParameter(const AnalyserParameter& p, double v, const std::function<std::string()>& text);

    // An analyser runs on one thread at a time: while a run or a contouring
    // goes on without the interpreter's lock, the other threads may neither
    // start another nor change what it reads. Checked with the lock held.
    void requireIdle() const;

private:
    struct Busy
    {
        explicit Busy(CoreAnalyser& a) : analyser(a) { analyser.busy = true; }
        ~Busy() { analyser.busy = false; }
        CoreAnalyser& analyser;
    };
    bool busy = false;
    SurfaceGrid grid;
    bool hasGrid = false;
    VqPlineList contours;
    VqPlineList faults;
    QVector<Structure> measures;
    VqRunReport report;
    int aboveMaxArea = 0;
    SignificanceDrops insignificant; // what the significance filters dropped
    TrapResults trapShapes;

    ZPositive zPositive() const { return zUp ? ZPositive::Up : ZPositive::Down; }
    void measure();
    void requireGrid() const;
    // Why `maxArea` may not filter this analyser's results, or nothing.
    std::optional<std::string> maxAreaRefusal(double maxArea) const;
};
