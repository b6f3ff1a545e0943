#pragma once

// The Python package's rules for what it is given, in plain C++: the
// exceptions it raises, the keywords of the analyser's parameters and of the
// refinements and their checks, and the calls of the module itself (the
// value-field rule on a data frame, the lines' z, the layer styles, the
// thread pool). The bindings (module.cpp) turn Python objects into the plain
// values these take and the exceptions into Python's.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class OGRGeometry;
struct AnalyserParameter;

// Raised in Python as the built-in exception of the same name; the message
// names the argument.
struct ValueError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
struct TypeError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
struct IndexError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A number as the messages write it: "0.5", "1000".
std::string number(double v);

// A tool option's keyword: "min-area" is min_area.
std::string snakeName(const char* option);

// A property's doc string: its help and its unit.
std::string docOf(const char* help, const char* unit);

// The Python type of a parameter's values: "bool", "int" or "float".
const char* typeName(const AnalyserParameter& p);

// `v` for parameter `p` by the rule the tool's options follow; raises
// ValueError naming the parameter, with the value as `text()` reads it.
double checkedParameter(const AnalyserParameter& p, double v, const std::function<std::string()>& text);

// A refinement's distance `v` for the keyword `name`: at least 0; raises
// ValueError otherwise.
double checkedRefinementValue(const std::string& name, double v);

// The geometry of a feature's WKB; ValueError naming the input (`what`,
// "contours") and the feature when it is none.
std::unique_ptr<OGRGeometry> geometryFromWkb(const std::string& wkb, const char* what, size_t index);

// Refuses contours that are polygons with the tool's words, before any
// field is read: "contours: the frame holds polygons (contour bands ...)"
// when every feature is one, else "contours: feature 3 is a polygon ...".
// Features without a geometry count for neither.
void refusePolygonContours(const std::vector<std::optional<std::string>>& features);

// Whether any node of the WKB lines has a z other than 0.
bool linesHaveZ(const std::vector<std::string>& features);

// The tool's value-field rule on a data frame's columns: (name, type,
// integer values or None) each, type one of "integer", "real", "text" and
// "other". Returns the column's index, -1 for the z of the lines, and why.
using FrameColumn = std::tuple<std::string, std::string, std::optional<std::vector<int64_t>>>;
std::pair<int, std::string> chooseColumn(const std::vector<FrameColumn>& columns, bool linesHaveZ,
                                         const std::string& requested);

// The QGIS style (QML) of the list named `name`; ValueError for another name.
// With `relief` "high" or "low": the style of that list's structures as
// highs or lows (warm or cool, whatever the class); "" is the list's own.
std::string layerStyle(const std::string& name, const std::string& relief = std::string());

// Which way the grid's values grow as a raster says it, by the tool's rule
// (zDirectionOfRaster): from its spatial reference (WKT, or empty), the
// metadata items ("key=value") of its dataset and band, and the band's
// name. ("down" or "up", where it says it), or nothing when nothing says.
std::optional<std::pair<std::string, std::string>> rasterZDirection(const std::string& srsWkt,
                                                                    const std::vector<std::string>& datasetItems,
                                                                    const std::vector<std::string>& bandItems,
                                                                    const std::string& bandName);

// The library's thread pool, for the whole process: how many threads it runs
// at most, and setting that (at least 1, else ValueError).
int threadCount();
void setThreadCount(int threads);
