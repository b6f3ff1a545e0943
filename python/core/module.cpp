// vqmicro._core: the bindings of the Python package's C++ side, the
// library's analyser with VqMapIO's grid rules, contouring, line rules, run,
// structure measures and writers (CoreAnalyser.h, arguments.h). Only plain
// data crosses: numbers, WKB and numpy arrays; the package's Python side
// turns numpy, GeoPandas and shapely objects into them. Here the Python
// objects become plain values and back, the interpreter's lock is let go for
// the long calls, and the C++ exceptions become Python's.

#include "CoreAnalyser.h"
#include "arguments.h"

#include "mapio/InputError.h"
#include "mapio/fields/StructureFields.h"
#include "mapio/measure/ResultList.h"
#include "mapio/options/AnalyserParameters.h"
#include "mapio/options/RefinementOptions.h"
#include "mapio/styles/ListStyles.h"
#include "mapio/write/StagedFolder.h"

#include "analysis/VqMicroStructure.h"
#include "polyline/VqPlineList.h"

#include <gdal_priv.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

// The lock is let go for the scope of `release`, so `work` must not touch Python objects unless it
// takes the lock again. The destructor takes it back on an exception too, so the translators run
// with it held.
void withoutInterpreter(const std::function<void()>& work)
{
    py::gil_scoped_release release;
    work();
}

namespace {

py::object pythonValue(const VqMicroStructure& analyser, const AnalyserParameter& p)
{
    // valueIn gives a double for each type, and the switch restores the Python type the keyword
    // promises: a flag of 1.0 becomes True, an integer of 3.0 becomes 3.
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
    // numpy.bool_ does not derive from Python's bool, so PyBool_Check misses it; its dtype has the
    // kind "b", which the second test looks for.
    if (PyBool_Check(value.ptr()))
        return true;
    return py::hasattr(value, "dtype") && py::str(value.attr("dtype").attr("kind")).cast<std::string>() == "b";
}

// A Python value for a parameter as a number (flags 0 or 1), by the type the
// tool's options take; raises TypeError naming the parameter.
double parameterFromPython(const AnalyserParameter& p, py::handle value)
{
    const std::string name = snakeName(p.option);
    const std::string type = py::str(py::type::handle_of(value).attr("__name__"));
    if (p.type == AnalyserParameter::Flag) {
        // Flags take booleans alone, so 0 and 1 are refused rather than read as False and True.
        if (!isBoolean(value))
            throw py::type_error(name + ": expected True or False, got " + type);
        return value.cast<bool>() ? 1.0 : 0.0;
    }
    // Python's bool is a kind of int, so without the first test True would pass as 1.0. Complex
    // numbers satisfy PyNumber_Check but have no float value. Strings are refused by name because
    // the conversion below would parse "5" as 5.0.
    if (isBoolean(value) || !PyNumber_Check(value.ptr()) || PyComplex_Check(value.ptr())
        || py::isinstance<py::str>(value))
        throw py::type_error(name + ": expected a number, got " + type);
    // The conversion goes through Python's own float(), so numpy scalars and other objects with
    // __float__ are accepted. Range and wholeness are not tested here.
    return py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>();
}

// The array is sized from getCount before it is filled, because the unchecked view tests no
// bounds: both loops must keep to that count and to columns 0 and 1. A line without points gives a
// 0 x 2 array.
py::array_t<double> coordinates(const VqPline& p)
{
    py::array_t<double> xy({py::ssize_t(p.getCount()), py::ssize_t(2)});
    auto view = xy.mutable_unchecked<2>();
    for (int i = 0; i < p.getCount(); ++i) {
        view(i, 0) = p.getAtPt(i).x;
        view(i, 1) = p.getAtPt(i).y;
    }
    return xy;
}

// Each bytes object is copied with its full length, so the zero bytes common in WKB survive. The
// copies no longer depend on Python objects, but making them needs the interpreter's lock.
std::vector<std::string> byteStrings(const std::vector<py::bytes>& features)
{
    std::vector<std::string> out;
    out.reserve(features.size());
    for (const py::bytes& wkb : features)
        out.push_back(wkb);
    return out;
}

// One list's outlines as (name, n x 2 array of x, y).
py::list outlines(const CoreAnalyser& a, int listIndex)
{
    // Null entries are skipped, so a position in the result need not be the position in the list.
    // Names are taken from the local 8-bit encoding to UTF-8, which pybind11 expects when it makes
    // a Python string.
    py::list out;
    for (const VqPline* p : a.outlines(listIndex).plines)
        if (p)
            out.append(py::make_tuple(QString::fromLocal8Bit(p->getName()).toStdString(), coordinates(*p)));
    return out;
}

// The contours as the analyser gets them: (value, n x 2 array).
py::list contourLines(const CoreAnalyser& a)
{
    // A contour line carries its value as text in its name, and atof reads it back: "120.5" gives
    // 120.5. A name that does not start with a number would give 0.
    py::list out;
    for (const VqPline* p : a.contourLines().plines)
        out.append(py::make_tuple(std::atof(p->getName()), coordinates(*p)));
    return out;
}

// Fault lines have no value to report, so each is a bare coordinate array, in the order of the
// list.
py::list faultLines(const CoreAnalyser& a)
{
    py::list out;
    for (const VqPline* p : a.faultLines().plines)
        out.append(coordinates(*p));
    return out;
}

// A structure's values of `fields`, None where it has none.
py::tuple fieldValues(const QVector<StructureField>& fields, const Structure& s)
{
    py::list row;
    for (const StructureField& field : fields) {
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
    return py::tuple(row);
}

// One row per structure in list order: the values of the last run's output
// fields (outputFields: the trap fields last when it measured traps).
py::list structureRows(const CoreAnalyser& a)
{
    // The field list depends on whether the last run measured traps. output_fields asks
    // outputFields with the same flag, so its entries line up with the values of each row; change
    // both together.
    const QVector<StructureField>& fields = outputFields(a.trapResults().measured);
    py::list rows;
    for (const Structure& s : a.structures())
        rows.append(fieldValues(fields, s));
    return rows;
}

// (name, type, unit, description) of each field.
py::list fieldTable(const QVector<StructureField>& fields)
{
    py::list table;
    for (const StructureField& field : fields) {
        // Whatever is neither Integer nor Real is called "text", in step with fieldValues, which
        // turns such values into strings.
        const char* type = field.type == StructureField::Integer ? "integer"
                           : field.type == StructureField::Real  ? "real"
                                                                 : "text";
        table.append(py::make_tuple(field.name, type, field.unit, field.description));
    }
    return table;
}

// The counterpart of `coordinates` for Qt's points, with the same rule about the unchecked view.
// No points give a 0 x 2 array, which is how an empty spill path keeps its two columns.
py::array_t<double> pointArray(const QVector<QPointF>& points)
{
    py::array_t<double> xy({py::ssize_t(points.size()), py::ssize_t(2)});
    auto view = xy.mutable_unchecked<2>();
    for (int i = 0; i < points.size(); ++i) {
        view(i, 0) = points[i].x();
        view(i, 1) = points[i].y();
    }
    return xy;
}

// Each closure's trap: (values of trapLayerFields, polygons as lists of
// rings, n x 2 arrays, the outer ring first; the spill path, an n x 2
// array, empty when the trap never spills).
py::list trapShapes(const CoreAnalyser& a)
{
    py::list out;
    for (const TrapShape& shape : a.trapResults().shapes) {
        py::list polygons;
        // The nesting is kept as it stands: a trap may have several polygons, each a list of
        // rings, and the order of the rings tells the outer one from the holes.
        for (const QVector<QPolygonF>& rings : shape.polygons) {
            py::list polygon;
            for (const QPolygonF& ring : rings)
                polygon.append(pointArray(ring));
            polygons.append(polygon);
        }
        // shape.structure is an index into a.structures(), so the shapes and the structures must
        // come from the same run; dropping or reordering structures alone would pair a trap with
        // another structure's values.
        out.append(py::make_tuple(fieldValues(trapLayerFields(), a.structures()[shape.structure]), polygons,
                                  pointArray(shape.spillPath)));
    }
    return out;
}

// Runs the analysis without the GIL. The run's reports take the GIL; a
// signal the interpreter has pending (Ctrl-C: KeyboardInterrupt), False
// from the progress callback, or an exception from it, cancels the run, and
// the exception is raised once the run has stopped. Without a callback the
// run still reports, for the signals: the library reports at least every
// twentieth of a second of work, so that Ctrl-C stops it as quickly.
bool run(CoreAnalyser& a, const py::object& progress, std::optional<double> maxArea)
{
    // Holds the first reason to stop that is an exception. The callback stores it and answers
    // false, so that no Python exception travels through the analyser's own code.
    std::exception_ptr failure;
    const std::function<bool(const char*, int, int)> report = [&progress, &failure](const char* stage, int done,
                                                                                     int total) {
        // The run has let the lock go, so it must be taken before any Python call below, the
        // signal check and the making of the callback's arguments included.
        py::gil_scoped_acquire gil;
        try {
            // A nonzero answer means that a signal handler has raised and Python's error is set;
            // error_already_set picks it up, and the catch below stores it like an error from the
            // callback. Signals are checked before the callback is called, and also when there is
            // none.
            if (PyErr_CheckSignals() != 0)
                throw py::error_already_set();
            // Only False cancels: a callback that returns nothing goes on.
            return progress.is_none() || !progress(stage, done, total).is(py::bool_(false));
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
    };
    const bool finished = a.run(report, maxArea);
    // This is tested whatever a.run returned, so a stored exception is not lost. A callback that
    // returned False stores nothing, and the caller then sees only the return value.
    if (failure)
        std::rethrow_exception(failure);
    return finished;
}

} // namespace

// Runs once at import. Drivers and the exception translator are set up first, then the option and
// field tables, the free functions and the class. The last two loops add a property to the class
// for each refinement and each analyser parameter, so a new table entry needs no binding of its
// own.
PYBIND11_MODULE(_core, m)
{
    m.doc() = "The VqMicroStructure library and its map readers and writers (vqmicro's core).";
    m.attr("__version__") = VQMICRO_VERSION;
    // GDAL finds no format until its drivers are registered, so this comes before any call that
    // opens or writes a map file.
    GDALAllRegister();

    // pybind11 asks the translators registered last first, so these types are caught before its
    // own rule makes a RuntimeError of a std::runtime_error. An exception that matches no handler
    // leaves the lambda and goes on to the next translator.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const InputError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const OutputError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        } catch (const ValueError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const TypeError& e) {
            PyErr_SetString(PyExc_TypeError, e.what());
        } catch (const IndexError& e) {
            PyErr_SetString(PyExc_IndexError, e.what());
        }
    });

    py::list parameters;
    // The defaults are read from a freshly made analyser, so the table follows the library and no
    // second list of defaults has to be kept in step.
    const VqMicroStructure defaults;
    for (const AnalyserParameter& p : analyserParameters)
        parameters.append(py::make_tuple(snakeName(p.option), typeName(p), pythonValue(defaults, p), std::string(p.unit),
                                         std::string(p.help), p.lowest, p.lowestIncluded, p.hidden));
    m.attr("parameters") = parameters;
    py::list refinementList;
    // The values shown for the refinements are those of MapRefinements::all(), not of a
    // default-constructed MapRefinements, which set_plain uses to turn them off.
    const MapRefinements refined = MapRefinements::all();
    for (const RefinementOption& r : refinementOptions) {
        // An option points to either a flag or a value in MapRefinements, and a null `flag` means
        // the value is to be read. Both branches are wrapped in py::object because a conditional
        // needs one common type.
        refinementList.append(py::make_tuple(snakeName(r.option), r.flag ? "bool" : "float",
                                             r.flag ? py::object(py::bool_(refined.*r.flag))
                                                    : py::object(py::float_(refined.*r.value)),
                                             std::string(r.unit), std::string(r.help)));
    }
    m.attr("refinements") = refinementList;

    py::list lists;
    for (const ResultList& list : resultLists)
        lists.append(py::make_tuple(list.name(), list.prefix(), list.kindText(), list.classText()));
    m.attr("result_lists") = lists;
    m.attr("structure_fields") = fieldTable(structureFields);
    m.attr("trap_fields") = fieldTable(trapFields);
    m.attr("trap_layer_fields") = fieldTable(trapLayerFields());
    // The two layer names are matched exactly; another name, the empty one included, raises
    // ValueError through the translator.
    m.def("trap_layer_style", [](const std::string& layer) {
        if (layer == "traps")
            return trapLayerStyleQml().toStdString();
        if (layer == "spill_paths")
            return spillPathStyleQml().toStdString();
        throw ValueError("layer_name: \"" + layer + "\" is neither traps nor spill_paths");
    }, py::arg("layer_name"), "The QGIS style (QML) of the traps or spill_paths layer, as structures.gpkg holds it.");
    m.def("layer_style", [](const std::string& name, const std::string& relief) { return layerStyle(name, relief); },
          py::arg("layer_name"), py::arg("relief") = std::string(),
          "The QGIS style (QML) of a list's layer; relief 'high' or 'low': as its structures are.");

    m.def("lines_have_z", [](const std::vector<py::bytes>& features) { return linesHaveZ(byteStrings(features)); },
          py::arg("features"), "Whether any node of the WKB lines has a z other than 0.");
    m.def("raster_z_direction", &rasterZDirection, py::arg("srs_wkt"), py::arg("dataset_items"),
          py::arg("band_items"), py::arg("band_name"),
          "Which way a raster's values grow as it says it: (\"down\" or \"up\", where it says it), or None.");
    m.def("refuse_polygon_contours",
          [](const std::vector<std::optional<py::bytes>>& features) {
              std::vector<std::optional<std::string>> wkbs;
              wkbs.reserve(features.size());
              // None stays in the list as an empty optional instead of being dropped, so the
              // feature number in a message is the position in the caller's list.
              for (const std::optional<py::bytes>& wkb : features)
                  wkbs.push_back(wkb ? std::optional<std::string>(*wkb) : std::nullopt);
              refusePolygonContours(wkbs);
          },
          py::arg("features"), "Raises ValueError, as the tool words it, when the contours are polygons.");
    m.def("choose_value_field", &chooseColumn, py::arg("columns"), py::arg("lines_have_z"), py::arg("requested"));
    m.def("write_staged_folder", [](const std::string& directory, const std::string& name, const py::dict& files) {
        // Names and contents are copied into Qt's types while the lock is still held, because the
        // dict may not be read once it has been let go.
        QVector<QPair<QString, QByteArray>> entries;
        for (const auto& [entry, data] : files)
            entries.append({QString::fromStdString(entry.cast<std::string>()), QByteArray::fromStdString(data.cast<std::string>())});
        try {
            // The lock is released only inside the try block. When writeStagedFolder throws,
            // `unlocked` is destroyed before the handler starts, so the Python calls there hold
            // the lock again.
            const py::gil_scoped_release unlocked;
            writeStagedFolder(QString::fromStdString(directory), QString::fromStdString(name), entries);
        } catch (const FolderError& e) {
            // As Python's own calls raise it: OSError(errno, strerror, path).
            errno = e.code();
            if (e.path().isEmpty())
                PyErr_SetFromErrno(PyExc_OSError);
            else
                PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, py::str(e.path().toStdString()).ptr());
            // Python's error is already set at this point; the throw only unwinds the C++ side and
            // hands that error on unchanged.
            throw py::error_already_set();
        }
    }, py::arg("directory"), py::arg("name"), py::arg("files"),
       "Writes DIRECTORY/NAME as a folder of exactly `files` (name: bytes) in one step, through a staging folder "
       "with the tool's lock file beside it.");
    m.def("thread_count", &threadCount,
          "How many threads the library's thread pool runs at most (for the whole process).");
    m.def("set_thread_count", &setThreadCount, py::arg("threads"));

    // dynamic_attr gives each object a __dict__, so Python code can attach attributes of its own.
    // Assigning to a misspelt property therefore makes a new attribute instead of raising.
    auto cls = py::class_<CoreAnalyser>(m, "CoreAnalyser", py::dynamic_attr())
        .def(py::init<>())
        .def("set_grid",
             [](CoreAnalyser& a, py::array_t<double, py::array::c_style | py::array::forcecast> z,
                std::array<double, 6> transform, std::optional<double> nodata) {
                 // The argument's flags make z a row-major block of doubles, converted if need be.
                 // That may be a temporary, so the pointer holds only for this call. The shape is
                 // passed with however many dimensions the array has; their number is not tested
                 // here.
                 a.setGrid(z.data(), std::vector<int64_t>(z.shape(), z.shape() + z.ndim()), transform, nodata);
             },
             py::arg("z"), py::arg("transform"), py::arg("nodata") = py::none())
        .def_readwrite("z_up", &CoreAnalyser::zUp)
        .def("set_crs", &CoreAnalyser::setCrs, py::arg("crs"))
        .def_property_readonly("crs_wkt", &CoreAnalyser::crs)
        .def("set_contour_wkb",
             [](CoreAnalyser& a, const std::vector<std::pair<py::bytes, std::optional<double>>>& features) {
                 std::vector<std::pair<std::string, std::optional<double>>> wkbs;
                 wkbs.reserve(features.size());
                 // A feature without a value keeps an empty optional beside its geometry, so None
                 // reaches setContours as "no value" and not as 0.
                 for (const auto& [wkb, value] : features)
                     wkbs.emplace_back(wkb, value);
                 return a.setContours(wkbs);
             },
             py::arg("features"))
        .def("set_fault_wkb",
             [](CoreAnalyser& a, const std::vector<py::bytes>& features) { return a.setFaults(byteStrings(features)); },
             py::arg("features"))
        .def("contour", &CoreAnalyser::contour, py::arg("interval"), py::arg("base") = 0.0)
        .def("run", &run, py::arg("progress") = py::none(), py::arg("max_area") = py::none())
        .def("set_plain", [](CoreAnalyser& a) { a.refinements = MapRefinements(); },
             "Turns every refinement off: the analyser's own results.")
        .def("outlines", &outlines, py::arg("list"))
        .def("contour_lines", &contourLines,
             "The contours as the analyser gets them: (value, n x 2 array of x, y) per line.")
        .def("fault_lines", &faultLines, "The fault lines: an n x 2 array of x, y per line.")
        .def("structure_rows", &structureRows)
        .def("output_fields", [](const CoreAnalyser& a) { return fieldTable(outputFields(a.trapResults().measured)); },
             "The fields of structure_rows: (name, type, unit, description) each; the trap fields last when the "
             "last run measured traps.")
        .def("trap_shapes", &trapShapes)
        .def_property("traps", [](const CoreAnalyser& a) { return a.traps; },
                      [](CoreAnalyser& a, py::handle value) {
                          // Only Python's own bool is taken, so 1 and numpy.bool_ raise TypeError,
                          // although the analyser's flag parameters do accept numpy.bool_.
                          if (!py::isinstance<py::bool_>(value))
                              throw py::type_error("traps: expected True or False, got "
                                                   + std::string(py::str(py::type::handle_of(value).attr("__name__"))));
                          // A run lets the interpreter's lock go, so another Python thread can get
                          // here meanwhile; requireIdle is therefore called before the member is
                          // written.
                          a.requireIdle();
                          a.traps = value.cast<bool>();
                      },
                      "Measures each closure's trap (spill level and point, column height, trap area and volume, "
                      "where it spills) after the structures")
        .def_property("faults_seal", [](const CoreAnalyser& a) { return a.faultsSeal; },
                      [](CoreAnalyser& a, py::handle value) {
                          // The steps are those of `traps`: type first, then requireIdle, then the
                          // write, so a refused value leaves the setting as it was.
                          if (!py::isinstance<py::bool_>(value))
                              throw py::type_error("faults_seal: expected True or False, got "
                                                   + std::string(py::str(py::type::handle_of(value).attr("__name__"))));
                          a.requireIdle();
                          a.faultsSeal = value.cast<bool>();
                      },
                      "Faults are barriers to the spill and the missing data along them (within "
                      "fault_search_distance) seals; False: the spill crosses faults")
        .def("write_geopackage", &CoreAnalyser::writeGeoPackage, py::arg("path"))
        .def("write_csv", &CoreAnalyser::writeCsv, py::arg("path"))
        .def("structures_json", &CoreAnalyser::json)
        .def("run_report", &CoreAnalyser::runReport)
        .def("check_max_area", &CoreAnalyser::checkMaxArea, py::arg("max_area"))
        .def("drop_larger_than", &CoreAnalyser::dropLargerThan, py::arg("max_area"));
    // The lambdas keep a reference to the table's entry and are called long after this loop has
    // ended, so refinementOptions must stay in place, unmoved, for as long as the class exists.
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
                                 // True would otherwise be taken as a distance of 1.0, since
                                 // Python's bool counts as a number.
                                 if (py::isinstance<py::bool_>(value) || !PyNumber_Check(value.ptr()))
                                     throw py::type_error(name + ": expected a number");
                                 const double v = py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>();
                                 // The check throws before the assignment takes place: -1 raises
                                 // ValueError and the former distance stays, while 0 is stored.
                                 a.refinements.*r.value = checkedRefinementValue(name, v);
                             },
                             doc.c_str());
    }
    for (const AnalyserParameter& p : analyserParameters) {
        const std::string doc = docOf(p.help, p.unit);
        // As with the refinements, both lambdas refer to an entry of a table that must outlive
        // them.
        cls.def_property(snakeName(p.option).c_str(),
                         [&p](const CoreAnalyser& a) { return pythonValue(a.analyser, p); },
                         [&p](CoreAnalyser& a, py::handle value) {
                             // Here requireIdle comes before the value is looked at, the other way
                             // round from `traps`, so it is called even for a value of the wrong
                             // type.
                             a.requireIdle();
                             a.setParameter(p, parameterFromPython(p, value),
                                            [value] { return std::string(py::str(value)); });
                         },
                         doc.c_str());
    }
}
