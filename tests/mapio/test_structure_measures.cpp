// The per-structure measures of VqMapIO and the one field table every output
// is written from: relief type and crest on depth and elevation maps, the
// closing level and closure height of closures, the level along a nose, and
// the GeoPackage, CSV and JSON forms of the table.

#include "mapio/GdalSupport.h"
#include "mapio/MapRun.h"
#include "mapio/SampleMap.h"
#include "mapio/fields/StructureFields.h"
#include "mapio/grid/Contouring.h"
#include "mapio/grid/SurfaceGrid.h"
#include "mapio/measure/Structures.h"
#include "mapio/write/StructureGeoPackage.h"
#include "mapio/write/StructuresJson.h"
#include "mapio/write/SummaryCsv.h"

#include "analysis/VqMicroStructure.h"
#include "analysis/VqRunOptions.h"
#include "polyline/VqPlineList.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A 21 x 21 grid, spacing 10, with a bell of height `amplitude` at (100, 100)
// on a flat surface at `base`.
SurfaceGrid bellGrid(double base, double amplitude)
{
    SurfaceGrid g;
    g.columns = g.rows = 21;
    g.dx = g.dy = 10.0;
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.columns; ++c) {
            const double d2 = std::pow(c * 10.0 - 100.0, 2) + std::pow(r * 10.0 - 100.0, 2);
            g.values.append(float(base + amplitude * std::exp(-d2 / 2000.0)));
        }
    return g;
}

VqPline* square(double x0, double y0, double side, const char* name)
{
    auto* p = new VqPline;
    p->addTailPt(x0, y0, 0);
    p->addTailPt(x0 + side, y0, 0);
    p->addTailPt(x0 + side, y0 + side, 0);
    p->addTailPt(x0, y0 + side, 0);
    p->addTailPt(x0, y0, 0);
    p->setName(name);
    return p;
}

const ResultList& listNamed(const char* name)
{
    for (const ResultList& list : resultLists)
        if (qstrcmp(list.name(), name) == 0)
            return list;
    throw std::logic_error(name);
}

TEST(StructureMeasures, ReliefTypeAndCrestFollowTheClassTheReferenceSignAndTheZDirection)
{
    // One closed contour around a bell; the analyser's class of it, and so
    // the list it is in, is given with the map.
    struct Case
    {
        const char* what;
        double base, amplitude; // the surface
        const char* level;      // the contour around the bell
        const char* list;       // where the analyser puts it
        ZPositive z;
        bool high;
    };
    const Case cases[] = {
        {"depths, a shallower bell", 1000, -20, "995", "closedPositive", ZPositive::Down, true},
        {"depths, a deeper bell", 1000, 20, "1005", "closedNegative", ZPositive::Down, false},
        {"elevations, a raised bell", 1000, 20, "1005", "closedNegative", ZPositive::Up, true},
        {"elevations, a sunken bell", 1000, -20, "995", "closedPositive", ZPositive::Up, false},
        {"negative elevations, a raised bell", -1000, 20, "-995", "closedPositive", ZPositive::Up, true},
        {"negative elevations, a sunken bell", -1000, -20, "-1005", "closedNegative", ZPositive::Up, false},
        {"negative depths, a shallower bell", -1000, -20, "-1005", "closedNegative", ZPositive::Down, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SurfaceGrid grid = bellGrid(c.base, c.amplitude);
        VqPlineList contours;
        contours.addPline(square(50, 50, 100, c.level));
        VqMicroStructure analyser;
        VqPline* result = contours.getPline(0)->clone();
        result->setName(QByteArray(listNamed(c.list).prefix()).append("=0,10.000000,19.00,141.42,100.00").constData());
        (analyser.*listNamed(c.list).list()).addPline(result);

        const QVector<Structure> s = measureStructures(analyser, contours, grid, c.z);
        ASSERT_EQ(s.size(), 1);
        EXPECT_TRUE(s[0].parsed);
        EXPECT_EQ(s[0].high, c.high);
        EXPECT_DOUBLE_EQ(s[0].closingLevel, std::atof(c.level));
        // The bell's top is the node at (100, 100): the extreme inside on the
        // bell's side, the structure's crest; the other extreme lies at the
        // outline.
        EXPECT_EQ(s[0].crestX, 100.0);
        EXPECT_EQ(s[0].crestY, 100.0);
        EXPECT_EQ(s[0].crestZ, double(grid.at(10, 10)));
        // A proper closure: the crest lies beyond the closing level.
        EXPECT_NEAR(s[0].closureHeight, std::fabs(s[0].crestZ - s[0].closingLevel), 1e-9);
        EXPECT_GT(s[0].closureHeight, 0.0);
        EXPECT_TRUE(std::isnan(s[0].outlineLevel));
    }
}

TEST(StructureMeasures, ClosuresFindTheirContourNosesTheLevelAlongTheOutline)
{
    const SurfaceGrid grid = bellGrid(1000, -20);
    VqPlineList contours;
    // Two contours starting at the same node; the fault closure was made
    // from the second (it holds the closure's second node), and a fault path
    // was appended to its tail.
    contours.addPline(square(50, 50, 100, "990"));
    auto* other = new VqPline;
    other->addTailPt(50, 50, 0);
    other->addTailPt(60, 150, 0);
    other->addTailPt(150, 150, 0);
    other->setName("985");
    contours.addPline(other);
    VqMicroStructure analyser;
    VqPline* closure = other->clone();
    closure->addTailPt(150, 50, 0);
    closure->setName("fp=0,10.000000,19.00,141.42,100.00");
    analyser.faultPositiveList.addPline(closure);
    // A nose that starts nowhere a contour does, and a structure off the
    // grid: no crest, no level.
    VqPline* nose = square(60, 60, 80, "np=3,6.400000,10.00,113.14,80.00");
    analyser.openPositiveList.addPline(nose);
    analyser.openNegativeList.addPline(square(500, 500, 50, "nn=0,2.500000,0.00,70.71,50.00"));

    const QVector<Structure> s = measureStructures(analyser, contours, grid, ZPositive::Down);
    ASSERT_EQ(s.size(), 3);
    EXPECT_EQ(s[0].list->name(), std::string("faultPositive"));
    EXPECT_EQ(s[0].closingLevel, 985.0);
    EXPECT_EQ(s[0].crestZ, double(grid.at(10, 10)));

    EXPECT_TRUE(s[1].isNose());
    EXPECT_TRUE(std::isnan(s[1].closingLevel));
    EXPECT_TRUE(std::isnan(s[1].closureHeight));
    EXPECT_EQ(s[1].crestZ, double(grid.at(10, 10)));
    EXPECT_TRUE(s[1].high);
    // The four corners at nodes (6, 6), (14, 6), (14, 14), (6, 14), each once.
    const double corners = (double(grid.at(6, 6)) + grid.at(14, 6) + grid.at(14, 14) + grid.at(6, 14)) / 4.0;
    EXPECT_NEAR(s[1].outlineLevel, corners, 1e-9);

    EXPECT_TRUE(std::isnan(s[2].crestZ));
    EXPECT_TRUE(std::isnan(s[2].outlineLevel));
    EXPECT_TRUE(std::isnan(s[2].closureHeight));
}

TEST(StructureMeasures, TheSampleMapsClosuresCloseOnItsContourLevels)
{
    GDALAllRegister();
    const SampleMap map = makeSampleMap();
    VqPlineList contours;
    contourGrid(map.grid, map.contourInterval, 0.0, contours);
    // Plain, and refined: trimmed contour ends start the fault closures at a
    // later node of their contour.
    for (const bool refined : {false, true}) {
        SCOPED_TRACE(refined ? "refined" : "plain");
        VqMicroStructure analyser;
        MapRunInputs inputs;
        inputs.grid = &map.grid;
        inputs.contours = &contours;
        inputs.faults = &map.faults;
        if (refined)
            inputs.refinements = VqRefinements::all();
        const MapRunResults run = runMap(analyser, inputs);
        ASSERT_TRUE(run.finished);
        const QVector<Structure>& structures = run.structures;
        int closures = 0, faultClosures = 0;
        for (const Structure& s : structures) {
            SCOPED_TRACE(s.name.toStdString());
            ASSERT_TRUE(s.parsed);
            // On this depth map the library's positive class is the high.
            EXPECT_EQ(s.high, s.list->positive());
            ASSERT_FALSE(std::isnan(s.crestZ));
            EXPECT_TRUE(s.outline->contains(s.crestX, s.crestY));
            if (s.isNose()) {
                EXPECT_TRUE(std::isnan(s.closingLevel));
                EXPECT_FALSE(std::isnan(s.outlineLevel));
                // The crest of a high lies above (shallower than) the outline.
                EXPECT_EQ(s.crestZ < s.outlineLevel, s.high);
                continue;
            }
            ++closures;
            faultClosures += s.list->row.kind == VqResultList::Fault;
            EXPECT_EQ(std::fmod(s.closingLevel, map.contourInterval), 0.0);
            // The crest lies beyond the closing level by no more than the relief.
            EXPECT_GT(s.closureHeight, 0.0);
            EXPECT_LE(s.closureHeight, s.relief + 0.01 + map.contourInterval);
        }
        EXPECT_GE(closures, 4);
        EXPECT_GE(faultClosures, 2);
    }
}

TEST(StructureMeasures, MaxAreaDropsTheLargerStructuresOfEveryList)
{
    VqMicroStructure analyser;
    analyser.closedPositiveList.addPline(square(0, 0, 100, "cp=0,10.000000,0.00,141.42,100.00"));
    analyser.closedPositiveList.addPline(square(0, 0, 10, "cp=1,0.100000,0.00,14.14,10.00"));
    analyser.openNegativeList.addPline(square(0, 0, 200, "nn=0,40.000000,0.00,282.84,200.00"));
    // A name without measures goes by the outline's own area.
    analyser.faultNegativeList.addPline(square(0, 0, 50, "fault closure"));
    EXPECT_EQ(dropStructuresLargerThan(analyser, 2500.0), 2);
    ASSERT_EQ(analyser.closedPositiveList.getCount(), 1);
    EXPECT_STREQ(analyser.closedPositiveList.getPline(0)->getName(), "cp=1,0.100000,0.00,14.14,10.00");
    EXPECT_EQ(analyser.openNegativeList.getCount(), 0);
    EXPECT_EQ(analyser.faultNegativeList.getCount(), 1);
}

TEST(ResultLists, EachRowIsTheCoresRowWithTheTextAndStyleOfItsKindAndClass)
{
    const char* const kinds[] = {"closed", "fault", "open"};
    QSet<QRgb> fills;
    for (int k = 0; k < 6; ++k) {
        const ResultList& list = resultLists[k];
        SCOPED_TRACE(list.name());
        EXPECT_EQ(&list.row, &vqResultLists[k]);
        EXPECT_STREQ(list.kindText(), kinds[vqResultLists[k].kind]);
        EXPECT_STREQ(list.classText(), vqResultLists[k].positive ? "positive" : "negative");
        // The texts the outputs write spell the list's name: closedPositive
        // holds closed structures of the positive class.
        QString cls = QLatin1String(list.classText());
        cls[0] = cls[0].toUpper();
        EXPECT_EQ(QLatin1String(list.name()), QLatin1String(list.kindText()) + cls);
        EXPECT_EQ(list.isOpen(), vqResultLists[k].kind == VqResultList::Open);
        // Noses dashed; warm fills for the positive class, cool ones for the
        // negative; no two lists alike.
        EXPECT_EQ(list.style().dashed, list.isOpen());
        EXPECT_EQ(qRed(list.style().fill) > qBlue(list.style().fill), list.positive());
        fills.insert(list.style().fill);
    }
    EXPECT_EQ(fills.size(), 6);
}

TEST(StructureFields, NamesAreUniqueAndNoSqlOrPythonKeywords)
{
    const QSet<QString> keywords = {
        // Python
        "False", "None", "True", "and", "as", "assert", "async", "await", "break", "class", "continue", "def",
        "del", "elif", "else", "except", "finally", "for", "from", "global", "if", "import", "in", "is", "lambda",
        "nonlocal", "not", "or", "pass", "raise", "return", "try", "while", "with", "yield", "match", "case",
        // SQL (reserved words of the standard and SQLite that could name a column)
        "index", "order", "group", "table", "select", "where", "from", "key", "level", "position", "rank", "value",
        "values", "type", "default", "check", "column", "primary", "references", "limit", "offset", "range", "row",
        "rows", "user", "date", "time", "to", "on", "by", "all", "any", "case", "cast", "count", "end", "first",
        "last", "left", "right", "join", "natural", "union", "unique", "view", "when", "window"};
    QSet<QString> seen;
    for (const StructureField& f : structureFields) {
        const QString name = QLatin1String(f.name);
        EXPECT_FALSE(keywords.contains(name.toLower())) << f.name;
        EXPECT_FALSE(seen.contains(name)) << f.name;
        EXPECT_TRUE(QRegularExpression("^[a-z][a-z_]*$").match(name).hasMatch()) << f.name;
        EXPECT_TRUE(*f.description) << f.name;
        EXPECT_EQ(f.type == StructureField::Real, *f.unit != '\0') << f.name;
        seen.insert(name);
    }
    for (const char* wanted : {"kind", "library_class", "relief_type", "list_index", "area", "relief",
                               "bounding_diameter", "inscribed_diameter", "closing_level", "crest_x", "crest_y",
                               "crest_z", "closure_height", "outline_level", "plunge_of", "name"})
        EXPECT_TRUE(seen.contains(QLatin1String(wanted))) << wanted;
}

TEST(StructureFields, GeoPackageCsvAndJsonCarryTheSameTable)
{
    GDALAllRegister();
    const SurfaceGrid grid = bellGrid(1000, -20);
    VqPlineList contours;
    contours.addPline(square(50, 50, 100, "995"));
    VqMicroStructure analyser;
    VqPline* closed = contours.getPline(0)->clone();
    closed->setName("cp=0,10.000000,19.00,141.42,100.00");
    analyser.closedPositiveList.addPline(closed);
    analyser.openNegativeList.addPline(square(60, 60, 80, "nn=4,6.400000,10.00,113.14,80.00"));
    analyser.openNegativeList.addPline(square(60, 60, 80, "nn=not measures, \"quoted\""));
    const QVector<Structure> structures = measureStructures(analyser, contours, grid, ZPositive::Down);
    ASSERT_EQ(structures.size(), 3);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeStructureGeoPackage(dir.filePath("s.gpkg"), structures, QByteArray());
    writeSummaryCsv(dir.filePath("s.csv"), structures);
    const QJsonDocument json = QJsonDocument::fromJson(structuresJson(structures));
    ASSERT_TRUE(json.isObject());
    const QJsonArray rows = json.object().value("structures").toArray();
    ASSERT_EQ(rows.size(), structures.size());

    QFile csvFile(dir.filePath("s.csv"));
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> csv = csvFile.readAll().trimmed().split('\n');
    ASSERT_EQ(csv.size(), structures.size() + 1);
    QStringList header;
    for (const StructureField& f : structureFields)
        header << f.name;
    EXPECT_EQ(QString::fromUtf8(csv[0]), header.join(','));

    Dataset gpkg(GDALDataset::FromHandle(GDALOpenEx(
        QFile::encodeName(dir.filePath("s.gpkg")).constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr)));
    ASSERT_TRUE(gpkg);
    // Every list has its layer, the empty ones too, with the table's fields.
    int k = 0;
    for (const ResultList& list : resultLists) {
        OGRLayer* layer = gpkg->GetLayerByName(list.name());
        ASSERT_NE(layer, nullptr) << list.name();
        EXPECT_EQ(wkbFlatten(layer->GetGeomType()), wkbPolygon);
        OGRFeatureDefn* defn = layer->GetLayerDefn();
        ASSERT_EQ(defn->GetFieldCount(), structureFields.size());
        for (int i = 0; i < defn->GetFieldCount(); ++i) {
            EXPECT_STREQ(defn->GetFieldDefn(i)->GetNameRef(), structureFields[i].name);
            const OGRFieldType type = structureFields[i].type == StructureField::Text      ? OFTString
                                      : structureFields[i].type == StructureField::Integer ? OFTInteger
                                                                                           : OFTReal;
            EXPECT_EQ(defn->GetFieldDefn(i)->GetType(), type) << structureFields[i].name;
        }
        for (auto& feature : *layer) {
            ASSERT_LT(k, structures.size());
            const Structure& s = structures[k];
            EXPECT_EQ(s.list, &list);
            const QJsonObject row = rows[k].toObject();
            for (int i = 0; i < structureFields.size(); ++i) {
                const StructureField& f = structureFields[i];
                SCOPED_TRACE(std::string(f.name) + " of " + s.name.toStdString());
                const QVariant v = f.value(s);
                EXPECT_EQ(feature->IsFieldNull(i), v.isNull());
                EXPECT_EQ(row.value(f.name).isNull(), v.isNull());
                if (v.isNull())
                    continue;
                if (f.type == StructureField::Text) {
                    EXPECT_EQ(QString::fromUtf8(feature->GetFieldAsString(i)), v.toString());
                    EXPECT_EQ(row.value(f.name).toString(), v.toString());
                } else {
                    EXPECT_EQ(feature->GetFieldAsDouble(i), v.toDouble());
                    EXPECT_EQ(row.value(f.name).toDouble(), fieldText(f, s).toDouble());
                }
            }
            ++k;
        }
    }
    EXPECT_EQ(k, structures.size());
    // The unparsed name survives CSV quoting whole.
    EXPECT_TRUE(csv[3].endsWith("\"nn=not measures, \"\"quoted\"\"\"")) << csv[3].constData();

    // A default style per layer in QGIS's table, in the picture's colours.
    OGRLayer* styles = gpkg->GetLayerByName("layer_styles");
    ASSERT_NE(styles, nullptr);
    EXPECT_EQ(styles->GetFeatureCount(), 6);
    for (auto& style : *styles) {
        const ResultList& list = listNamed(style->GetFieldAsString("f_table_name"));
        EXPECT_EQ(style->GetFieldAsInteger("useAsDefault"), 1);
        EXPECT_STREQ(style->GetFieldAsString("f_geometry_column"), "geom");
        QXmlStreamReader qml(QString::fromUtf8(style->GetFieldAsString("styleQML")));
        QMap<QString, QString> props;
        while (!qml.atEnd())
            if (qml.readNext() == QXmlStreamReader::StartElement && qml.name() == QLatin1String("prop"))
                props[qml.attributes().value("k").toString()] = qml.attributes().value("v").toString();
        EXPECT_FALSE(qml.hasError()) << qml.errorString().toStdString();
        const QRgb fill = list.style().fill, line = list.style().line;
        EXPECT_EQ(props["color"],
                  QString("%1,%2,%3,%4").arg(qRed(fill)).arg(qGreen(fill)).arg(qBlue(fill)).arg(qAlpha(fill)));
        EXPECT_EQ(props["outline_color"], QString("%1,%2,%3,255").arg(qRed(line)).arg(qGreen(line)).arg(qBlue(line)));
        EXPECT_EQ(props["outline_style"], list.style().dashed ? "dash" : "solid");
        QXmlStreamReader sld(QString::fromUtf8(style->GetFieldAsString("styleSLD")));
        while (!sld.atEnd())
            sld.readNext();
        EXPECT_FALSE(sld.hasError()) << sld.errorString().toStdString();
    }
}

// A name read as measures may hold "nan" or "inf", which JSON has no number
// for: they are null, and the document stays readable.
TEST(StructureFields, JsonWritesNullForMeasuresThatAreNoNumber)
{
    const SurfaceGrid grid = bellGrid(1000, -20);
    VqPlineList contours;
    contours.addPline(square(50, 50, 100, "995"));
    const struct
    {
        const char* name;
        const char* field;  // the measure that is no number
        const char* inList; // the list's measure it makes, if any
    } cases[] = {
        {"cp=0,inf,19.00,141.42,100.00", "area", "largest_area"},
        {"cp=0,nan,19.00,141.42,100.00", "area", nullptr}, // the largest of the others
        {"cp=0,10.000000,-inf,141.42,100.00", "relief", nullptr},
        {"cp=0,10.000000,inf,141.42,100.00", "relief", "max_relief"},
        {"cp=0,10.000000,19.00,inf,100.00", "bounding_diameter", "max_diameter"},
        {"cp=0,10.000000,19.00,141.42,nan", "inscribed_diameter", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VqMicroStructure analyser;
        analyser.closedPositiveList.addPline(square(50, 50, 100, c.name));
        const QVector<Structure> structures = measureStructures(analyser, contours, grid, ZPositive::Down);
        ASSERT_EQ(structures.size(), 1);
        ASSERT_TRUE(structures[0].parsed);
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(structuresJson(structures), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        const QJsonObject row = json.object().value("structures").toArray().at(0).toObject();
        EXPECT_TRUE(row.value(c.field).isNull());
        // The other measures are numbers still.
        for (const char* field : {"area", "relief", "bounding_diameter", "inscribed_diameter"})
            if (qstrcmp(field, c.field) != 0)
                EXPECT_TRUE(row.value(field).isDouble()) << field;
        const QJsonObject list = json.object().value("lists").toArray().at(0).toObject();
        EXPECT_EQ(list.value("count").toInt(), 1);
        for (const char* measure : {"largest_area", "max_relief", "max_diameter"})
            EXPECT_EQ(list.value(measure).isNull(), c.inList && qstrcmp(measure, c.inList) == 0) << measure;
    }
}

} // namespace
