#include "mapio/write/StructuresJson.h"

#include "mapio/fields/StructureFields.h"
#include "mapio/measure/ListSummary.h"

#include <QString>

namespace {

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
        json += QStringLiteral("%1\n    {\"list\": \"%2\", \"count\": %3, \"largest_area\": %4, \"max_relief\": %5, "
                               "\"max_diameter\": %6}")
                    .arg(QLatin1String(k ? "," : ""), QLatin1String(lists[k].list->name()))
                    .arg(lists[k].count)
                    .arg(lists[k].largestArea, 0, 'f', 3)
                    .arg(lists[k].maxRelief, 0, 'f', 2)
                    .arg(lists[k].maxDiameter, 0, 'f', 2)
                    .toUtf8();
    json += "\n  ],\n  \"structures\": [";
    const QVector<StructureField>& fields = outputFields(traps);
    for (int k = 0; k < structures.size(); ++k) {
        json += k ? ",\n    {" : "\n    {";
        for (int i = 0; i < fields.size(); ++i) {
            const StructureField& f = fields[i];
            const QVariant value = f.value(structures[k]);
            const QString text = fieldText(f, value);
            json += (i ? ", \"" : "\"") + QByteArray(f.name) + "\": ";
            if (value.isNull())
                json += "null";
            else if (f.type == StructureField::Text)
                json += jsonString(text);
            else
                json += text.toLatin1();
        }
        json += '}';
    }
    json += structures.isEmpty() ? "]" : "\n  ]";
    if (!report.isEmpty())
        json += ",\n  \"report\": " + report;
    json += "\n}\n";
    return json;
}
