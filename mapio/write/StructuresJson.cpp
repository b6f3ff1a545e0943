#include "mapio/write/StructuresJson.h"

#include "mapio/fields/StructureFields.h"
#include "mapio/measure/ListSummary.h"

#include <QString>

#include <cmath>

namespace {

// A list's measure with `decimals` decimals. JSON has no number for NaN or
// an infinity: such a measure is null, as a missing one is, and the document
// stays readable.
QByteArray jsonNumber(double v, int decimals)
{
    return std::isfinite(v) ? QString::number(v, 'f', decimals).toLatin1() : QByteArray("null");
}

QByteArray jsonString(const QString& text)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (uchar(c) < 0x20)
            out += QByteArray("\\u00") + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out + '"';
}

} // namespace

QByteArray structuresJson(const QVector<Structure>& structures, bool traps, const QByteArray& report)
{
    // Written by hand: the members keep the field table's order, which
    // QJsonObject would sort by name, and the numbers summary.csv's decimals,
    // where QJsonDocument writes a double's shortest digits (752350.88 for
    // 752350.880). The values read back are the same either way.
    QByteArray json = "{\n  \"lists\": [";
    const QVector<ListSummary> lists = summarizeLists(structures);
    for (int k = 0; k < lists.size(); ++k)
        json += (k ? ",\n    {\"list\": \"" : "\n    {\"list\": \"") + QByteArray(lists[k].list->name())
                + "\", \"count\": " + QByteArray::number(lists[k].count)
                + ", \"largest_area\": " + jsonNumber(lists[k].largestArea, 3)
                + ", \"max_relief\": " + jsonNumber(lists[k].maxRelief, 2)
                + ", \"max_diameter\": " + jsonNumber(lists[k].maxDiameter, 2) + '}';
    json += "\n  ],\n  \"structures\": [";
    const QVector<StructureField>& fields = outputFields(traps);
    for (int k = 0; k < structures.size(); ++k) {
        json += k ? ",\n    {" : "\n    {";
        for (int i = 0; i < fields.size(); ++i) {
            const StructureField& f = fields[i];
            const QVariant value = f.value(structures[k]);
            json += (i ? ", \"" : "\"") + QByteArray(f.name) + "\": ";
            if (value.isNull() || (f.type == StructureField::Real && !std::isfinite(value.toDouble())))
                json += "null"; // JSON has no number for NaN or an infinity
            else if (f.type == StructureField::Text)
                json += jsonString(fieldText(f, value));
            else
                json += fieldText(f, value).toLatin1();
        }
        json += '}';
    }
    json += structures.isEmpty() ? "]" : "\n  ]";
    if (!report.isEmpty())
        json += ",\n  \"report\": " + report;
    json += "\n}\n";
    return json;
}
