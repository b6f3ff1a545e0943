/*
 * Keeps the grid, contours and faults between calls, checks them, and passes them to the mapio
 * functions that contour, run, measure and write. A run needs a grid and at least one contour
 * line, given by setContours or made from the grid by contour. The input setters build their
 * result in locals and replace the member last, so a refused input leaves the former one in place.
 * A run leaves its measures, traps and report counts in members, which the writers and runReport
 * read.
 */
#include "CoreAnalyser.h"

#include "arguments.h"

#include "mapio/GdalSupport.h"
#include "mapio/MapRun.h"
#include "mapio/grid/Contouring.h"
#include "mapio/measure/ResultList.h"
#include "mapio/measure/RunReport.h"
#include "mapio/options/AnalyserParameters.h"
#include "mapio/read/GridReader.h"
#include "mapio/read/LineFiles.h"
#include "mapio/write/StructureGeoPackage.h"
#include "mapio/write/StructuresJson.h"
#include "mapio/write/SummaryCsv.h"

#include <QFile>

#include <cpl_error.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

// GDAL's messages go into the exceptions, not onto the console, while a
// call is in VqMapIO; the handler stack is the calling thread's own.
struct QuietGdal
{
    // The quiet handler prints nothing, but GDAL still records the error for whoever asks for its
    // last message. Pushes and pops must pair up, which the scope of the object ensures when an
    // exception is thrown too.
    QuietGdal() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietGdal() { CPLPopErrorHandler(); }
};

} // namespace

void CoreAnalyser::setGrid(const double* values, const std::vector<int64_t>& shape,
                           const std::array<double, 6>& transform, std::optional<double> nodata)
{
    requireIdle();
    if (shape.size() != 2)
        throw ValueError("z: expected a 2-D array, got " + std::to_string(shape.size()) + " dimensions");
    const std::string size = std::to_string(shape[0]) + " x " + std::to_string(shape[1]);
    if (shape[0] < 2 || shape[1] < 2)
        throw ValueError("z: an array of " + size + " nodes; at least 2 x 2 are needed");
    // The counts become int below. The limit holds for each dimension, not for their product.
    if (shape[0] > INT32_MAX || shape[1] > INT32_MAX)
        throw ValueError("z: an array of " + size + " nodes is too large for the analysis");
    const int rows = int(shape[0]);
    const int columns = int(shape[1]);
    // Points into the `nodata` parameter, so it is good only until this call returns; null means
    // that no such value was given.
    const double* noData = nodata ? &*nodata : nullptr;
    SurfaceGrid g = makeRasterGrid(transform.data(), columns, rows, QStringLiteral("transform"));
    setRasterRows(g, transform.data(), 0, rows, values, noData);
    double lowest = 0.0, highest = 0.0;
    if (!g.valueRange(lowest, highest))
        throw ValueError("z: every node is blank");
    // The whole grid is replaced below, and its spatial reference with it. Carrying the old one
    // over lets setCrs and setGrid be called in either order.
    g.srsWkt = grid.srsWkt;
    grid = std::move(g);
    hasGrid = true;
}

void CoreAnalyser::setCrs(const std::string& text)
{
    requireIdle();
    if (text.empty()) {
        grid.srsWkt.clear();
        return;
    }
    OGRSpatialReference srs;
    QuietGdal quiet;
    if (srs.SetFromUserInput(text.c_str()) != OGRERR_NONE)
        throw ValueError("crs: \"" + text + "\" is not a spatial reference GDAL knows");
    // Distances and areas are taken in map units: degrees would make
    // every parameter meaningless.
    if (srs.IsGeographic())
        throw ValueError(std::string("crs: ") + (srs.GetName() ? srs.GetName() : text.c_str())
                         + " is geographic, in degrees; the analysis measures lengths and areas in map "
                           "units: reproject the surface and the lines to a projected CRS first");
    grid.srsWkt = wktOf(srs);
}

int CoreAnalyser::setContours(const std::vector<std::pair<std::string, std::optional<double>>>& features)
{
    requireIdle();
    VqPlineList lines;
    for (size_t i = 0; i < features.size(); ++i) {
        const auto& [wkb, value] = features[i];
        const QString where = QStringLiteral("feature %1").arg(i);
        const std::unique_ptr<OGRGeometry> geometry = geometryFromWkb(wkb, "contours", i);
        if (containsPolygon(*geometry))
            throw ValueError("contours: feature " + std::to_string(i) + " " + polygonFeatureRefusal().toStdString());
        if (value)
            checkValue(*value, QStringLiteral("contours"), where);
        // Without a value, only 3D lines carry one: their z.
        if (!value && !geometry->Is3D())
            continue;
        // One feature may add several lines. `before` marks the first of them, so the checks below
        // cover this feature's lines and name it in their message.
        const int before = lines.getCount();
        appendLines(*geometry, value ? contourValueText(*value) : QByteArray(), !value, lines);
        checkCoordinates(lines, before, QStringLiteral("contours"), where);
        // Values taken from z end up as text in the lines' names. They are read back from there to
        // pass the same check as a value that was given.
        if (!value)
            for (int k = before; k < lines.getCount(); ++k)
                checkValue(std::atof(lines.getPline(k)->getName()), QStringLiteral("contours"), where);
    }
    contours = lines;
    return contours.getCount();
}

int CoreAnalyser::setFaults(const std::vector<std::string>& features)
{
    requireIdle();
    VqPlineList lines;
    for (size_t i = 0; i < features.size(); ++i) {
        const int before = lines.getCount();
        // No value text and no reading of z: a fault is only its course. An empty `features`
        // clears the faults.
        appendLines(*geometryFromWkb(features[i], "faults", i), QByteArray(), false, lines);
        checkCoordinates(lines, before, QStringLiteral("faults"), QStringLiteral("feature %1").arg(i));
    }
    faults = lines;
    return faults.getCount();
}

int CoreAnalyser::contour(double interval, double base)
{
    requireIdle();
    requireGrid();
    // The negated comparison also catches NaN, which `interval <= 0.0` would let through; isfinite
    // then refuses infinity.
    if (!(interval > 0.0) || !std::isfinite(interval))
        throw ValueError("interval: " + number(interval) + " is out of range; it must be greater than 0");
    if (!std::isfinite(base))
        throw ValueError("base: " + number(base) + " is not a number");
    VqPlineList lines;
    {
        // Set before the interpreter's lock is released and cleared once withoutInterpreter is
        // back, also on an exception. The contouring fills the local `lines`, so finding none
        // leaves the former contours as they were.
        Busy busy(*this);
        QuietGdal quiet;
        withoutInterpreter([&] { contourGrid(grid, interval, base, lines); });
    }
    if (lines.getCount() == 0)
        throw ValueError(QStringLiteral("interval: no contour at interval %1 from base %2 crosses the grid")
                             .arg(interval).arg(base).toStdString());
    contours = std::move(lines);
    return contours.getCount();
}

bool CoreAnalyser::run(const std::function<bool(const char*, int, int)>& progress, std::optional<double> maxArea)
{
    requireIdle();
    requireGrid();
    if (contours.getCount() == 0)
        throw ValueError("contours: no contour lines to analyse");
    if (analyser.minRelief > analyser.maxRelief)
        throw ValueError(QStringLiteral("min_relief: %1 is above max_relief %2")
                             .arg(analyser.minRelief).arg(analyser.maxRelief).toStdString());
    // The grid, contours and faults go in by pointer and are read during the run, which is why
    // their setters refuse while it is busy. The other settings are copied, and the copies are
    // compared with the members afterwards.
    MapRunInputs inputs;
    inputs.grid = &grid;
    inputs.contours = &contours;
    inputs.faults = &faults;
    inputs.refinements = refinements;
    inputs.zPositive = zPositive();
    inputs.progress = progress;
    inputs.traps.on = traps;
    inputs.traps.faultsSeal = faultsSeal;
    // A max_area the analyser does not take is refused once the run has
    // finished, before anything of it is dropped or measured.
    const std::optional<std::string> maxAreaProblem = maxArea ? maxAreaRefusal(*maxArea) : std::nullopt;
    if (maxArea && !maxAreaProblem)
        inputs.maxArea = *maxArea;
    MapRunResults results;
    // The old measures point into the analyser's lists, which the run is about to refill, so they
    // go first.
    measures.clear();
    trapShapes = TrapResults();
    {
        Busy busy(*this);
        withoutInterpreter([&] { results = runMap(analyser, inputs); });
    }
    // A cancelled run does not raise the refusal; it returns false as usual.
    if (maxAreaProblem && results.finished)
        throw ValueError(*maxAreaProblem);
    measures = std::move(results.structures);
    report = results.report;
    // Starts the count afresh for this run; later calls of dropLargerThan add to it.
    aboveMaxArea = results.dropped;
    insignificant = results.insignificant;
    trapShapes = std::move(results.traps);
    // The z direction and the refinements may be set while the run goes on
    // (from the progress callback, or another thread): the measures are
    // those of the settings the run ends with.
    if (zUp != (inputs.zPositive == ZPositive::Up)
        || refinements.dropClosureShoulders != inputs.refinements.dropClosureShoulders
        || refinements.shoulderDistance != inputs.refinements.shoulderDistance
        || traps != inputs.traps.on || faultsSeal != inputs.traps.faultsSeal)
        measure();
    return results.finished;
}

const VqPlineList& CoreAnalyser::outlines(int listIndex) const
{
    if (listIndex < 0 || listIndex >= 6)
        throw IndexError("list index " + std::to_string(listIndex) + " is not one of the six lists (0 to 5)");
    // list() gives a pointer to member, applied here to this analyser. The result refers to the
    // analyser's own list, not a copy, so a later run or drop changes what the caller sees.
    return analyser.*resultLists[listIndex].list();
}

void CoreAnalyser::writeGeoPackage(const std::string& path) const
{
    QuietGdal quiet;
    writeStructureGeoPackage(QFile::decodeName(path.c_str()), measures, grid.srsWkt, trapShapes);
}

void CoreAnalyser::writeCsv(const std::string& path) const
{
    // The trap columns follow what was measured, not the present `traps` setting: switching it
    // after a run does not change the columns.
    writeSummaryCsv(QFile::decodeName(path.c_str()), measures, trapShapes.measured);
}

std::string CoreAnalyser::json() const
{
    return structuresJson(measures, trapShapes.measured, runReportJson(runReportEntries(report, aboveMaxArea, insignificant, refinements, analyser)))
        .toStdString();
}

std::vector<std::tuple<std::string, std::string, int>> CoreAnalyser::runReport() const
{
    std::vector<std::tuple<std::string, std::string, int>> entries;
    // The same arguments as in json(), so both give the same entries; a change to one belongs in
    // the other.
    for (const RunReportEntry& e : runReportEntries(report, aboveMaxArea, insignificant, refinements, analyser))
        entries.emplace_back(e.key, e.what.toStdString(), e.count);
    return entries;
}

void CoreAnalyser::checkMaxArea(double maxArea) const
{
    if (const std::optional<std::string> problem = maxAreaRefusal(maxArea))
        throw ValueError(*problem);
}

int CoreAnalyser::dropLargerThan(double maxArea)
{
    requireIdle();
    // Checked before anything is dropped, so a refused value leaves the lists and the count
    // untouched.
    checkMaxArea(maxArea);
    const int dropped = dropStructuresLargerThan(analyser, maxArea);
    aboveMaxArea += dropped;
    // The drop takes outlines out of the lists the measures point into, so structures and traps
    // are measured again before anyone reads them.
    measure();
    return dropped;
}

void CoreAnalyser::setParameter(const AnalyserParameter& p, double v, const std::function<std::string()>& text)
{
    // checkedParameter is evaluated first, as an argument, so a value it refuses with an exception
    // does not reach the analyser.
    p.setIn(analyser, checkedParameter(p, v, text));
}

void CoreAnalyser::requireIdle() const
{
    // `busy` is a plain bool without a mutex; it is the interpreter's lock that keeps threads from
    // testing and setting it at once. A progress callback that tries to start another run ends up
    // here too.
    if (busy)
        throw std::runtime_error("the analyser is running; it runs on one thread at a time (one analyser per thread)");
}

// Measures what the analyser's lists hold now, with the present settings and without a new
// analysis. The structures come first, since the traps are measured from them; ranking uses the
// contour interval of the last run's report.
void CoreAnalyser::measure()
{
    measures = measureStructures(analyser, contours, grid, zPositive(), refinements);
    TrapOptions options;
    options.on = traps;
    options.faultsSeal = faultsSeal;
    trapShapes = traps ? measureTraps(measures, grid, faults, zPositive(), options, analyser.faultSearchDistance)
                       : TrapResults();
    rankStructures(measures, report.contourInterval);
}

void CoreAnalyser::requireGrid() const
{
    // A flag of its own is needed because `grid` can hold a spatial reference from setCrs before
    // it has any nodes.
    if (!hasGrid)
        throw ValueError("z: no grid set (set_grid)");
}

// Returns the reason instead of throwing, because its callers differ: checkMaxArea raises it at
// once, while run holds it until the analysis has finished.
std::optional<std::string> CoreAnalyser::maxAreaRefusal(double maxArea) const
{
    // Written as a negation so that NaN is refused as well. With a min_area of 500, a max_area of
    // 400 is refused below and 500 itself is accepted.
    if (!(maxArea > 0.0))
        return "max_area: " + number(maxArea) + " is out of range; it must be greater than 0";
    if (maxArea < analyser.minArea)
        return "max_area: " + number(maxArea) + " is below min_area " + number(analyser.minArea);
    return std::nullopt;
}
