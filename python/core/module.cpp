// vqmicro._core: the library's analyser with VqMapIO's grid rules,
// contouring, line rules, structure measures and writers, for the Python
// package. Only plain data crosses: numbers, WKB and numpy arrays. The
// package's Python side turns numpy, GeoPandas and shapely objects into them.

#include "mapio/GdalSupport.h"
#include "mapio/InputError.h"
#include "mapio/grid/SurfaceGrid.h"
#include "mapio/measure/Structures.h"
#include "mapio/options/AnalyserParameters.h"
#include "mapio/options/RefinementOptions.h"
#include "mapio/read/LineFiles.h"
#include "mapio/read/ValueField.h"
#include "mapio/write/StagedFolder.h"

#include "analysis/VqMicroStructure.h"
#include "polyline/VqPlineList.h"

#include <QFile>
#include <QThreadPool>

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace py = pybind11;

namespace {

// GDAL's messages go into the exceptions, not onto the console, while a
// call is in VqMapIO; the handler stack is the calling thread's own.
struct QuietGdal
{
    QuietGdal() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietGdal() { CPLPopErrorHandler(); }
};

std::string number(double v)
{
    return QString::number(v).toStdString();
}

// A tool option's keyword: "min-area" is min_area.
std::string snakeName(const char* option)
{
    std::string name = option;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// A property's doc string: its help and its unit.
std::string docOf(const char* help, const char* unit)
{
    return std::string(help) + (*unit ? std::string(" [") + unit + "]" : std::string());
}

const char* typeName(const AnalyserParameter& p)
{
    switch (p.type) {
    case AnalyserParameter::Flag:
        return "bool";
    case AnalyserParameter::Integer:
        return "int";
    case AnalyserParameter::Real:
        break;
    }
    return "float";
}

py::object pythonValue(const VqMicroStructure& analyser, const AnalyserParameter& p)
{
    const double v = p.valueIn(analyser);
    switch (p.type) {
    case AnalyserParameter::Flag:
        return py::bool_(v != 0.0);
    case AnalyserParameter::Integer:
        return py::int_(int32_t(v));
    case AnalyserParameter::Real:
        break;
    }
    return py::float_(v);
}

bool isBoolean(py::handle value)
{
    if (PyBool_Check(value.ptr()))
        return true;
    return py::hasattr(value, "dtype") && py::str(value.attr("dtype").attr("kind")).cast<std::string>() == "b";
}

// Checks a Python value for a parameter by the rule the tool's options
// follow; raises TypeError or ValueError naming the parameter.
double parameterFromPython(const AnalyserParameter& p, py::handle value)
{
    const std::string name = snakeName(p.option);
    const std::string type = py::str(py::type::handle_of(value).attr("__name__"));
    double v = 0.0;
    if (p.type == AnalyserParameter::Flag) {
        if (!isBoolean(value))
            throw py::type_error(name + ": expected True or False, got " + type);
        v = value.cast<bool>() ? 1.0 : 0.0;
    } else {
        if (isBoolean(value) || !PyNumber_Check(value.ptr()) || PyComplex_Check(value.ptr())
            || py::isinstance<py::str>(value))
            throw py::type_error(name + ": expected a number, got " + type);
        v = py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>();
    }
    if (!p.accepts(v)) {
        const std::string text = py::str(value);
        const bool inRange = v > p.lowest || (v == p.lowest && p.lowestIncluded);
        if (p.type == AnalyserParameter::Integer && std::isfinite(v) && inRange)
            throw py::value_error(name + ": " + text + " is not a whole number");
        throw py::value_error(name + ": " + text + " is out of range; it must be "
                              + (p.lowestIncluded ? "at least " : "greater than ") + number(p.lowest));
    }
    return v;
}

// The analyser as the package holds it: the inputs stay here and are handed
// over at each run, which consumes the analyser's own copies, so an analyser
// runs again on the same inputs after a parameter changes.
class CoreAnalyser
{
public:
    VqMicroStructure analyser;
    // The refinements of the results, all on as in the tool.
    VqRefinements refinements = VqRefinements::all();
    // The map's values grow upwards (elevations): the measures' highs and
    // lows, crests and closure heights read them so. The analysis is the same.
    bool zUp = false;

    void setGrid(py::array_t<double, py::array::c_style | py::array::forcecast> z, std::array<double, 6> transform,
                 std::optional<double> nodata)
    {
        requireIdle();
        if (z.ndim() != 2)
            throw py::value_error("z: expected a 2-D array, got " + std::to_string(z.ndim()) + " dimensions");
        const std::string shape = std::to_string(z.shape(0)) + " x " + std::to_string(z.shape(1));
        if (z.shape(0) < 2 || z.shape(1) < 2)
            throw py::value_error("z: an array of " + shape + " nodes; at least 2 x 2 are needed");
        if (z.shape(0) > INT32_MAX || z.shape(1) > INT32_MAX)
            throw py::value_error("z: an array of " + shape + " nodes is too large for the analysis");
        const int rows = int(z.shape(0));
        const int columns = int(z.shape(1));
        const double* noData = nodata ? &*nodata : nullptr;
        SurfaceGrid g = makeRasterGrid(transform.data(), columns, rows, QStringLiteral("transform"));
        setRasterRows(g, transform.data(), 0, rows, z.data(), noData);
        double lowest = 0.0, highest = 0.0;
        if (!g.valueRange(lowest, highest))
            throw py::value_error("z: every node is blank");
        g.srsWkt = grid.srsWkt;
        grid = std::move(g);
        hasGrid = true;
    }

    void setCrs(const std::string& text)
    {
        requireIdle();
        if (text.empty()) {
            grid.srsWkt.clear();
            return;
        }
        OGRSpatialReference srs;
        QuietGdal quiet;
        if (srs.SetFromUserInput(text.c_str()) != OGRERR_NONE)
            throw py::value_error("crs: \"" + text + "\" is not a spatial reference GDAL knows");
        // Distances and areas are taken in map units: degrees would make
        // every parameter meaningless.
        if (srs.IsGeographic())
            throw py::value_error(std::string("crs: ") + (srs.GetName() ? srs.GetName() : text.c_str())
                                  + " is geographic, in degrees; the analysis measures lengths and areas in map "
                                    "units: reproject the surface and the lines to a projected CRS first");
        grid.srsWkt = wktOf(srs);
    }

    std::string crs() const { return grid.srsWkt.toStdString(); }

    // Contours as WKB with their values; a missing value takes the z of each
    // line's first node. Returns how many lines were taken.
    int setContours(const std::vector<std::pair<py::bytes, std::optional<double>>>& features)
    {
        requireIdle();
        VqPlineList lines;
        for (size_t i = 0; i < features.size(); ++i) {
            const auto& [wkb, value] = features[i];
            const QString where = QStringLiteral("feature %1").arg(i);
            const std::unique_ptr<OGRGeometry> geometry = geometryFromWkb(wkb, "contours", i);
            if (containsPolygon(*geometry))
                throw py::value_error("contours: feature " + std::to_string(i)
                                      + " is a polygon; give the contours as lines");
            if (value)
                checkValue(*value, QStringLiteral("contours"), where);
            // Without a value, only 3D lines carry one: their z.
            if (!value && !geometry->Is3D())
                continue;
            const int before = lines.getCount();
            appendLines(*geometry, value ? contourValueText(*value) : QByteArray(), !value, lines);
            checkCoordinates(lines, before, QStringLiteral("contours"), where);
            if (!value)
                for (int k = before; k < lines.getCount(); ++k)
                    checkValue(std::atof(lines.getPline(k)->getName()), QStringLiteral("contours"), where);
        }
        contours = lines;
        return contours.getCount();
    }

    int setFaults(const std::vector<py::bytes>& features)
    {
        requireIdle();
        VqPlineList lines;
        for (size_t i = 0; i < features.size(); ++i) {
            const int before = lines.getCount();
            appendLines(*geometryFromWkb(features[i], "faults", i), QByteArray(), false, lines);
            checkCoordinates(lines, before, QStringLiteral("faults"), QStringLiteral("feature %1").arg(i));
        }
        faults = lines;
        return faults.getCount();
    }

    int contour(double interval, double base)
    {
        requireIdle();
        requireGrid();
        if (!(interval > 0.0) || !std::isfinite(interval))
            throw py::value_error("interval: " + number(interval) + " is out of range; it must be greater than 0");
        if (!std::isfinite(base))
            throw py::value_error("base: " + number(base) + " is not a number");
        VqPlineList lines;
        {
            Busy busy(*this);
            QuietGdal quiet;
            py::gil_scoped_release release;
            contourGrid(grid, interval, base, lines);
        }
        if (lines.getCount() == 0)
            throw py::value_error(QStringLiteral("interval: no contour at interval %1 from base %2 crosses the grid")
                                      .arg(interval).arg(base).toStdString());
        contours = std::move(lines);
        return contours.getCount();
    }

    // Runs the analysis without the GIL. The progress callback takes the GIL
    // for each report; False from it, or an exception, cancels the run, and
    // the exception is raised once the run has stopped.
    // Runs the analysis; with `maxArea`, the structures enclosing more are
    // dropped from a finished run before they are measured, as the tool
    // drops them.
    bool run(const py::object& progress, std::optional<double> maxArea)
    {
        requireIdle();
        requireGrid();
        if (contours.getCount() == 0)
            throw py::value_error("contours: no contour lines to analyse");
        if (analyser.minRelief > analyser.maxRelief)
            throw py::value_error(QStringLiteral("min_relief: %1 is above max_relief %2")
                                      .arg(analyser.minRelief).arg(analyser.maxRelief).toStdString());
        VqRunOptions options;
        options.refinements = refinements;
        std::exception_ptr failure;
        if (!progress.is_none()) {
            options.progress = [&progress, &failure](const char* stage, int done, int total) {
                py::gil_scoped_acquire gil;
                try {
                    // Only False cancels: a callback that returns nothing goes on.
                    return !progress(stage, done, total).is(py::bool_(false));
                } catch (...) {
                    failure = std::current_exception();
                    return false;
                }
            };
        }
        bool finished = false;
        structures.clear();
        {
            Busy busy(*this);
            py::gil_scoped_release release;
            analyser.setContourList(contours);
            analyser.setFaultList(faults);
            loadGrid(analyser, grid);
            finished = analyser.run(options);
        }
        if (maxArea && finished && !failure) {
            checkMaxArea(*maxArea);
            dropStructuresLargerThan(analyser, *maxArea);
        }
        measure();
        if (failure)
            std::rethrow_exception(failure);
        return finished;
    }

    // One list's outlines as (name, n x 2 array of x, y).
    py::list outlines(int listIndex) const
    {
        py::list out;
        for (const VqPline* p : (analyser.*resultList(listIndex).list).plines)
            if (p)
                out.append(py::make_tuple(QString::fromLocal8Bit(p->getName()).toStdString(), coordinates(*p)));
        return out;
    }

    // The contours as the analyser gets them: (value, n x 2 array).
    py::list contourLines() const
    {
        py::list out;
        for (const VqPline* p : contours.plines)
            out.append(py::make_tuple(std::atof(p->getName()), coordinates(*p)));
        return out;
    }

    py::list faultLines() const
    {
        py::list out;
        for (const VqPline* p : faults.plines)
            out.append(coordinates(*p));
        return out;
    }

    // Whether `maxArea` may filter this analyser's results: above 0 and not
    // below its min_area. Raises ValueError otherwise.
    void checkMaxArea(double maxArea) const
    {
        if (!(maxArea > 0.0))
            throw py::value_error("max_area: " + number(maxArea) + " is out of range; it must be greater than 0");
        if (maxArea < analyser.minArea)
            throw py::value_error("max_area: " + number(maxArea) + " is below min_area " + number(analyser.minArea));
    }

    // Drops the structures enclosing more than `maxArea`, as the tool's
    // --max-area does. Returns how many went.
    int dropLargerThan(double maxArea)
    {
        requireIdle();
        checkMaxArea(maxArea);
        const int dropped = dropStructuresLargerThan(analyser, maxArea);
        measure();
        return dropped;
    }

    // One row per structure in list order: the values of structureFields,
    // None where a structure has none.
    py::list structureRows() const
    {
        py::list rows;
        for (const Structure& s : structures) {
            py::list row;
            for (const StructureField& field : structureFields) {
                const QVariant v = field.value(s);
                if (v.isNull())
                    row.append(py::none());
                else if (field.type == StructureField::Integer)
                    row.append(py::int_(v.toInt()));
                else if (field.type == StructureField::Real)
                    row.append(py::float_(v.toDouble()));
                else
                    row.append(py::str(v.toString().toStdString()));
            }
            rows.append(py::tuple(row));
        }
        return rows;
    }

    void writeGeoPackage(const std::string& path) const
    {
        QuietGdal quiet;
        writeStructureGeoPackage(QFile::decodeName(path.c_str()), structures, grid.srsWkt);
    }

    void writeCsv(const std::string& path) const { writeSummaryCsv(QFile::decodeName(path.c_str()), structures); }

    std::string json() const { return structuresJson(structures).toStdString(); }

    // An analyser runs on one thread at a time: while a run or a contouring
    // goes on without the GIL, the other threads may neither start another
    // nor change what it reads. Checked with the GIL held.
    void requireIdle() const
    {
        if (busy)
            throw std::runtime_error("the analyser is running; it runs on one thread at a time (one analyser per thread)");
    }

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
    // The measures of the last run's structures; they point into the
    // analyser's lists.
    QVector<Structure> structures;

    void measure()
    {
        structures = measureStructures(analyser, contours, grid, zUp ? ZPositive::Up : ZPositive::Down, refinements);
    }

    void requireGrid() const
    {
        if (!hasGrid)
            throw py::value_error("z: no grid set (set_grid)");
    }

    static py::array_t<double> coordinates(const VqPline& p)
    {
        py::array_t<double> xy({py::ssize_t(p.getCount()), py::ssize_t(2)});
        auto view = xy.mutable_unchecked<2>();
        for (int i = 0; i < p.getCount(); ++i) {
            view(i, 0) = p.getAtPt(i).x;
            view(i, 1) = p.getAtPt(i).y;
        }
        return xy;
    }

    static const ResultList& resultList(int index)
    {
        if (index < 0 || index >= 6)
            throw py::index_error("list index " + std::to_string(index) + " is not one of the six lists (0 to 5)");
        return resultLists[index];
    }

public:
    static std::unique_ptr<OGRGeometry> geometryFromWkb(const py::bytes& wkb, const char* what, size_t index)
    {
        const std::string data = wkb;
        OGRGeometry* geometry = nullptr;
        if (OGRGeometryFactory::createFromWkb(data.data(), nullptr, &geometry, data.size()) != OGRERR_NONE || !geometry)
            throw py::value_error(std::string(what) + ": feature " + std::to_string(index)
                                  + " is not a valid geometry");
        return std::unique_ptr<OGRGeometry>(geometry);
    }
};

// The tool's value-field rule on a data frame's columns: (name, type,
// integer values or None) each, type one of "integer", "real", "text" and
// "other". Returns the column's index, -1 for the z of the lines, and why.
std::pair<int, std::string> chooseColumn(const std::vector<std::tuple<std::string, std::string,
                                                                      std::optional<std::vector<int64_t>>>>& columns,
                                         bool linesHaveZ, const std::string& requested)
{
    static const std::map<std::string, FieldSummary::Type> types = {
        {"integer", FieldSummary::Type::Integer}, {"real", FieldSummary::Type::Real},
        {"text", FieldSummary::Type::Text}, {"other", FieldSummary::Type::Other}};
    QVector<FieldSummary> fields;
    for (const auto& [name, type, integers] : columns) {
        FieldSummary field;
        field.name = QString::fromStdString(name);
        const auto t = types.find(type);
        field.type = t == types.end() ? FieldSummary::Type::Other : t->second;
        if (field.type == FieldSummary::Type::Integer && integers)
            summarizeIntegers(*integers, field);
        fields.append(field);
    }
    try {
        const ValueSource source =
            chooseValueField(fields, linesHaveZ, QString::fromStdString(requested), QStringLiteral("value_field: the contour frame"));
        return {source.field, source.reason.toStdString()};
    } catch (const InputError& e) {
        // The rule's advice names the tool's option; here it is the keyword.
        throw py::value_error(e.message().replace(QLatin1String("--value-field"), QLatin1String("value_field=")).toStdString());
    }
}

} // namespace

PYBIND11_MODULE(_core, m)
{
    m.doc() = "The VqMicroStructure library and its map readers and writers (vqmicro's core).";
    m.attr("__version__") = VQMICRO_VERSION;
    GDALAllRegister();

    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const InputError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const OutputError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        }
    });

    py::list parameters;
    const VqMicroStructure defaults;
    for (const AnalyserParameter& p : analyserParameters)
        parameters.append(py::make_tuple(snakeName(p.option), typeName(p), pythonValue(defaults, p), std::string(p.unit),
                                         std::string(p.help), p.lowest, p.lowestIncluded, p.hidden));
    m.attr("parameters") = parameters;
    py::list refinementList;
    const VqRefinements refined = VqRefinements::all();
    for (const RefinementOption& r : refinementOptions) {
        refinementList.append(py::make_tuple(snakeName(r.option), r.flag ? "bool" : "float",
                                             r.flag ? py::object(py::bool_(refined.*r.flag))
                                                    : py::object(py::float_(refined.*r.value)),
                                             std::string(r.unit), std::string(r.help)));
    }
    m.attr("refinements") = refinementList;

    py::list lists;
    for (const ResultList& list : resultLists)
        lists.append(py::make_tuple(list.name, list.prefix, list.kind, list.cls));
    m.attr("result_lists") = lists;
    py::list fields;
    for (const StructureField& field : structureFields) {
        const char* type = field.type == StructureField::Integer ? "integer"
                           : field.type == StructureField::Real  ? "real"
                                                                 : "text";
        fields.append(py::make_tuple(field.name, type, field.unit, field.description));
    }
    m.attr("structure_fields") = fields;
    m.def("layer_style", [](const std::string& name) {
        for (const ResultList& list : resultLists)
            if (name == list.name)
                return layerStyleQml(list).toStdString();
        throw py::value_error("layer_name: \"" + name + "\" is not one of the six lists (closedPositive ...)");
    }, py::arg("layer_name"), "The QGIS style (QML) of a list's layer, as structures.gpkg holds it.");

    m.def("lines_have_z", [](const std::vector<py::bytes>& features) {
        for (size_t i = 0; i < features.size(); ++i)
            if (hasNonZeroZ(*CoreAnalyser::geometryFromWkb(features[i], "contours", i)))
                return true;
        return false;
    }, py::arg("features"), "Whether any node of the WKB lines has a z other than 0.");
    m.def("choose_value_field", &chooseColumn, py::arg("columns"), py::arg("lines_have_z"), py::arg("requested"));
    m.def("write_staged_folder", [](const std::string& directory, const std::string& name, const py::dict& files) {
        QVector<QPair<QString, QByteArray>> entries;
        for (const auto& [entry, data] : files)
            entries.append({QString::fromStdString(entry.cast<std::string>()), QByteArray::fromStdString(data.cast<std::string>())});
        try {
            const py::gil_scoped_release unlocked;
            writeStagedFolder(QString::fromStdString(directory), QString::fromStdString(name), entries);
        } catch (const FolderError& e) {
            // As Python's own calls raise it: OSError(errno, strerror, path).
            errno = e.code();
            if (e.path().isEmpty())
                PyErr_SetFromErrno(PyExc_OSError);
            else
                PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, py::str(e.path().toStdString()).ptr());
            throw py::error_already_set();
        }
    }, py::arg("directory"), py::arg("name"), py::arg("files"),
       "Writes DIRECTORY/NAME as a folder of exactly `files` (name: bytes) in one step, through a staging folder "
       "with the tool's lock file beside it.");
    m.def("thread_count", [] { return QThreadPool::globalInstance()->maxThreadCount(); },
          "How many threads the library's thread pool runs at most (for the whole process).");
    m.def("set_thread_count", [](int n) {
        if (n < 1)
            throw py::value_error("threads: " + std::to_string(n) + " is out of range; it must be at least 1");
        QThreadPool::globalInstance()->setMaxThreadCount(n);
    }, py::arg("threads"));

    auto cls = py::class_<CoreAnalyser>(m, "CoreAnalyser", py::dynamic_attr())
        .def(py::init<>())
        .def("set_grid", &CoreAnalyser::setGrid, py::arg("z"), py::arg("transform"), py::arg("nodata") = py::none())
        .def_readwrite("z_up", &CoreAnalyser::zUp)
        .def("set_crs", &CoreAnalyser::setCrs, py::arg("crs"))
        .def_property_readonly("crs_wkt", &CoreAnalyser::crs)
        .def("set_contour_wkb", &CoreAnalyser::setContours, py::arg("features"))
        .def("set_fault_wkb", &CoreAnalyser::setFaults, py::arg("features"))
        .def("contour", &CoreAnalyser::contour, py::arg("interval"), py::arg("base") = 0.0)
        .def("run", &CoreAnalyser::run, py::arg("progress") = py::none(), py::arg("max_area") = py::none())
        .def("set_plain", [](CoreAnalyser& a) { a.refinements = VqRefinements(); },
             "Turns every refinement off: the analyser's own results.")
        .def("outlines", &CoreAnalyser::outlines, py::arg("list"))
        .def("contour_lines", &CoreAnalyser::contourLines,
             "The contours as the analyser gets them: (value, n x 2 array of x, y) per line.")
        .def("fault_lines", &CoreAnalyser::faultLines, "The fault lines: an n x 2 array of x, y per line.")
        .def("structure_rows", &CoreAnalyser::structureRows)
        .def("write_geopackage", &CoreAnalyser::writeGeoPackage, py::arg("path"))
        .def("write_csv", &CoreAnalyser::writeCsv, py::arg("path"))
        .def("structures_json", &CoreAnalyser::json)
        .def("check_max_area", &CoreAnalyser::checkMaxArea, py::arg("max_area"))
        .def("drop_larger_than", &CoreAnalyser::dropLargerThan, py::arg("max_area"));
    for (const RefinementOption& r : refinementOptions) {
        const std::string name = snakeName(r.option), doc = docOf(r.help, r.unit);
        if (r.flag)
            cls.def_property(name.c_str(), [&r](const CoreAnalyser& a) { return a.refinements.*r.flag; },
                             [&r](CoreAnalyser& a, py::handle value) {
                                 if (!py::isinstance<py::bool_>(value))
                                     throw py::type_error(std::string(r.option) + ": expected True or False");
                                 a.refinements.*r.flag = value.cast<bool>();
                             },
                             doc.c_str());
        else
            cls.def_property(name.c_str(), [&r](const CoreAnalyser& a) { return a.refinements.*r.value; },
                             [&r, name](CoreAnalyser& a, py::handle value) {
                                 if (py::isinstance<py::bool_>(value) || !PyNumber_Check(value.ptr()))
                                     throw py::type_error(name + ": expected a number");
                                 const double v = py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>();
                                 if (!(v >= 0.0))
                                     throw py::value_error(name + ": " + number(v) + " is out of range; it must be at least 0");
                                 a.refinements.*r.value = v;
                             },
                             doc.c_str());
    }
    for (const AnalyserParameter& p : analyserParameters) {
        const std::string doc = docOf(p.help, p.unit);
        cls.def_property(snakeName(p.option).c_str(),
                         [&p](const CoreAnalyser& a) { return pythonValue(a.analyser, p); },
                         [&p](CoreAnalyser& a, py::handle value) {
                             a.requireIdle();
                             p.setIn(a.analyser, parameterFromPython(p, value));
                         },
                         doc.c_str());
    }
}
