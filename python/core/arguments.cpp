/*
 * Plain values from the bindings are checked here, handed to the mapio rules as Qt or OGR types,
 * and the answers go back as standard C++ types. A refusal is thrown as ValueError, and the rule's
 * own InputError is turned into one where the column is chosen. The contour checks share one WKB
 * reader, so a bad geometry is worded alike in each. No changing state is kept here; the thread
 * calls act on Qt's global pool.
 */
#include "arguments.h"

#include "mapio/InputError.h"
#include "mapio/measure/ResultList.h"
#include "mapio/options/AnalyserParameters.h"
#include "mapio/read/LineFiles.h"
#include "mapio/read/ValueField.h"
#include "mapio/read/ZDirection.h"
#include "mapio/styles/ListStyles.h"

#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <ogr_geometry.h>

#include <algorithm>
#include <cmath>
#include <map>

// QString::number writes six significant digits by default, so 1234567 reads as "1.23457e+06" and
// a message may show a rounded value.
std::string number(double v)
{
    return QString::number(v).toStdString();
}

std::string snakeName(const char* option)
{
    std::string name = option;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// An empty unit adds no brackets: "Smallest area" with "m2" gives "Smallest area [m2]", with ""
// just the help. Both pointers are read, so neither may be null.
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

double checkedParameter(const AnalyserParameter& p, double v, const std::function<std::string()>& text)
{
    // The two messages tell a fraction from a value out of range. For an Integer with lowest 1
    // included, a refused 2.5 is in range and "is not a whole number", while 0 must be "at least
    // 1". NaN and infinity are not finite, so they get the range message.
    if (!p.accepts(v)) {
        const std::string name = snakeName(p.option);
        const bool inRange = v > p.lowest || (v == p.lowest && p.lowestIncluded);
        if (p.type == AnalyserParameter::Integer && std::isfinite(v) && inRange)
            throw ValueError(name + ": " + text() + " is not a whole number");
        throw ValueError(name + ": " + text() + " is out of range; it must be "
                         + (p.lowestIncluded ? "at least " : "greater than ") + number(p.lowest));
    }
    return v;
}

double checkedRefinementValue(const std::string& name, double v)
{
    // The comparison is negated so that NaN, for which every comparison is false, is refused along
    // with negative values.
    if (!(v >= 0.0))
        throw ValueError(name + ": " + number(v) + " is out of range; it must be at least 0");
    return v;
}

std::unique_ptr<OGRGeometry> geometryFromWkb(const std::string& wkb, const char* what, size_t index)
{
    // OGR creates the object and leaves it to the caller, so the unique_ptr takes it over. The
    // size is passed to bound the read, and a null result counts as a failure even when no error
    // is returned.
    OGRGeometry* geometry = nullptr;
    if (OGRGeometryFactory::createFromWkb(wkb.data(), nullptr, &geometry, wkb.size()) != OGRERR_NONE || !geometry)
        throw ValueError(std::string(what) + ": feature " + std::to_string(index) + " is not a valid geometry");
    return std::unique_ptr<OGRGeometry>(geometry);
}

void refusePolygonContours(const std::vector<std::optional<std::string>>& features)
{
    // For a missing geometry, a line and two polygons, geometries is 3, polygons is 2 and first is
    // 2: the index counts the missing feature, the totals do not.
    std::optional<size_t> first;
    size_t polygons = 0, geometries = 0;
    for (size_t i = 0; i < features.size(); ++i) {
        if (!features[i])
            continue;
        ++geometries;
        if (containsPolygon(*geometryFromWkb(*features[i], "contours", i))) {
            ++polygons;
            // value_or keeps the index already found, so the message names the first polygon.
            first = first.value_or(i);
        }
    }
    if (!first)
        return;
    if (polygons == geometries)
        throw ValueError("contours: the frame " + polygonLayerRefusal().toStdString());
    throw ValueError("contours: feature " + std::to_string(*first) + " " + polygonFeatureRefusal().toStdString());
}

bool linesHaveZ(const std::vector<std::string>& features)
{
    // The search stops at the first such node, so later features are not parsed and an invalid one
    // among them is not reported.
    for (size_t i = 0; i < features.size(); ++i)
        if (hasNonZeroZ(*geometryFromWkb(features[i], "contours", i)))
            return true;
    return false;
}

std::pair<int, std::string> chooseColumn(const std::vector<FrameColumn>& columns, bool linesHaveZ,
                                         const std::string& requested)
{
    static const std::map<std::string, FieldSummary::Type> types = {
        {"integer", FieldSummary::Type::Integer}, {"real", FieldSummary::Type::Real},
        {"text", FieldSummary::Type::Text}, {"other", FieldSummary::Type::Other}};
    // The fields keep the order of the columns, so the index the rule returns is also an index
    // into `columns`.
    QVector<FieldSummary> fields;
    for (const auto& [name, type, integers] : columns) {
        FieldSummary field;
        field.name = QString::fromStdString(name);
        // A type word missing from the map counts as Other rather than as an error.
        const auto t = types.find(type);
        field.type = t == types.end() ? FieldSummary::Type::Other : t->second;
        // Only integer columns that came with their values are summarized; without them the field
        // has just its name and type.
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
        throw ValueError(e.message().replace(QLatin1String("--value-field"), QLatin1String("value_field=")).toStdString());
    }
}

std::string layerStyle(const std::string& name, const std::string& relief)
{
    // Relief is tested before the name, so a wrong relief is reported even when the name is
    // unknown too.
    if (!relief.empty() && relief != "high" && relief != "low")
        throw ValueError("relief: expected 'high' or 'low', got '" + relief + "'");
    for (const ResultList& list : resultLists)
        if (name == list.name())
            return (relief.empty() ? layerStyleQml(list) : layerStyleQml(reliefStyle(list.row, relief == "high")))
                .toStdString();
    throw ValueError("layer_name: \"" + name + "\" is not one of the six lists (closedPositive ...)");
}

std::optional<std::pair<std::string, std::string>> rasterZDirection(const std::string& srsWkt,
                                                                    const std::vector<std::string>& datasetItems,
                                                                    const std::vector<std::string>& bandItems,
                                                                    const std::string& bandName)
{
    const auto texts = [](const std::vector<std::string>& items) {
        QStringList list;
        for (const std::string& item : items)
            list << QString::fromStdString(item);
        return list;
    };
    const std::optional<ZDirectionHint> hint = zDirectionOfRaster(
        QByteArray::fromStdString(srsWkt), texts(datasetItems), texts(bandItems), QString::fromStdString(bandName));
    if (!hint)
        return std::nullopt;
    // The hint has two outcomes here: Up gives "up", and anything else gives "down".
    return std::make_pair(std::string(hint->zPositive == ZPositive::Up ? "up" : "down"), hint->source.toStdString());
}

int threadCount()
{
    return QThreadPool::globalInstance()->maxThreadCount();
}

void setThreadCount(int threads)
{
    // The test comes before the pool is touched, so a refused count leaves the old limit in force.
    if (threads < 1)
        throw ValueError("threads: " + std::to_string(threads) + " is out of range; it must be at least 1");
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
}
