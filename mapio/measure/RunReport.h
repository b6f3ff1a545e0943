#pragma once

#include "mapio/measure/Significance.h"
#include "mapio/options/RefinementOptions.h"

#include "analysis/VqRunOptions.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class VqMicroStructure;

// One count of what a run's filters and refinements removed or added: a key
// for JSON and Python, a line for a person (with the option and its value,
// in the units the option is in), and the count.
struct RunReportEntry
{
    const char* key;
    QString what;
    int count;
};

// Every filter and refinement of a run, in the order the run applies them:
// the library's counts (VqRunReport) with the parameters `analyser` ran
// with, then the host's drop above --max-area, then the map run's
// significance filters with the thresholds of `refinements`.
QVector<RunReportEntry> runReportEntries(const VqRunReport& report, int aboveMaxArea,
                                         const SignificanceDrops& insignificant, const MapRefinements& refinements,
                                         const VqMicroStructure& analyser);

// {"key": count, ...} of every entry, on one line, in the entries' order
// (QJsonObject would sort the keys).
QByteArray runReportJson(const QVector<RunReportEntry>& entries);
