/*
 * Turns the counts of a run into a list of entries and that list into JSON. The counts come from
 * three places: the library's report, the host's drop by area and the significance filters; the
 * option values quoted in the texts come from the analyser and the refinements. An entry is made
 * even when its count is 0, so the keys are the same for every run.
 */
#include "mapio/measure/RunReport.h"

#include "analysis/VqMicroStructure.h"

#include <cmath>

// The analyser must still hold the parameters it ran with, as its limits are read here, after the
// run, for the texts.
QVector<RunReportEntry> runReportEntries(const VqRunReport& r, int aboveMaxArea, const SignificanceDrops& d,
                                         const MapRefinements& m, const VqMicroStructure& a)
{
    // Up to ten significant digits without trailing zeros: 2500.0 reads "2500" and 0.25 reads
    // "0.25".
    const auto n = [](double v) { return QString::number(v, 'g', 10); };
    // Stays empty when no noise was estimated, so the two texts that end with it then name the
    // option alone.
    const QString noise = std::isnan(d.thresholds.gridNoise)
                              ? QString()
                              : QStringLiteral(", at least --noise-factor %1 times the grid's noise %2 up to %3 intervals")
                                    .arg(n(m.noiseFactor), QString::number(d.thresholds.gridNoise, 'g', 4),
                                         n(noiseCap));
    // The order here is the order of the report and of the JSON keys. Column and amplitude limits
    // are quoted twice, in grid units as applied and in contour intervals as given.
    return {
        {"contours_below_min_area", QStringLiteral("contours enclosing less than --min-area %1 map units² dropped")
                                        .arg(n(a.minArea)), r.contoursTooSmall},
        {"contours_below_min_point_count",
         QStringLiteral("contours of fewer than --min-point-count %1 nodes dropped").arg(a.minPointCount),
         r.contoursTooSparse},
        {"contours_in_closed_faults", QStringLiteral("contours inside a closed fault dropped"),
         r.contoursInClosedFaults},
        {"nested_closures", QStringLiteral("closures inside the outermost closure of their nest dropped"),
         r.nestedClosures},
        {"structures_without_area", QStringLiteral("structures without area dropped"), r.withoutArea},
        {"structures_outside_relief",
         QStringLiteral("structures with a relief outside --min-relief %1 to --max-relief %2 (grid units) dropped")
             .arg(n(a.minRelief), n(a.maxRelief)),
         r.outsideRelief},
        {"structures_too_elongated",
         QStringLiteral("structures more elongated than --max-elongation %1 dropped").arg(n(a.maxElongation)),
         r.tooElongated},
        {"nested_opposite_kept", QStringLiteral("closures inside one of the other class kept (--keep-nested-opposite)"),
         r.nestedOppositeKept},
        {"contour_ends_trimmed", QStringLiteral("contours with their ends trimmed (--drop-contour-ends)"),
         r.contourEndsTrimmed},
        {"rounded_noses_added", QStringLiteral("rounded noses added (--find-rounded-noses)"), r.roundedNosesAdded},
        {"low_closures_dropped",
         QStringLiteral("closures below --min-closure-height (contour intervals) dropped"), r.lowClosuresDropped},
        {"shoulders_dropped", QStringLiteral("open structures on closures' shoulders dropped (--drop-closure-shoulders)"),
         r.shouldersDropped},
        {"nose_bends_joined", QStringLiteral("nose outlines joined into another (--join-nose-bends)"),
         r.noseBendsJoined},
        {"structures_above_max_area", QStringLiteral("structures enclosing more than --max-area dropped"),
         aboveMaxArea},
        {"low_columns_dropped",
         QStringLiteral("closures with a column below %1 (grid units: --min-column-height %2 contour intervals%3) "
                        "dropped")
             .arg(n(d.thresholds.column), n(m.minColumnHeight), noise), d.lowColumns},
        {"shared_crests_dropped",
         QStringLiteral("closures holding the crest of a larger closure of their relief dropped (--min-column-height)"),
         d.sharedCrests},
        {"flat_noses_dropped",
         QStringLiteral("noses with an amplitude below %1 (grid units: --min-nose-amplitude %2 contour intervals%3) "
                        "dropped")
             .arg(n(d.thresholds.amplitude), n(m.minNoseAmplitude), noise), d.flatNoses},
        {"few_contour_noses_dropped",
         QStringLiteral("noses made of fewer than --min-nose-contours %1 contours dropped").arg(n(m.minNoseContours)),
         d.fewContourNoses},
    };
}

// Built by hand to keep the order. Keys are put in unescaped, so they have to stay plain
// identifiers without quotes or backslashes.
QByteArray runReportJson(const QVector<RunReportEntry>& entries)
{
    QByteArray json = "{";
    // Entries after the first bring their own comma, so no list ends in one and an empty list
    // gives "{}".
    for (int i = 0; i < entries.size(); ++i)
        json += (i ? ", \"" : "\"") + QByteArray(entries[i].key) + "\": " + QByteArray::number(entries[i].count);
    return json + '}';
}
