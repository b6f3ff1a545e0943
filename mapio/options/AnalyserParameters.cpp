/*
 * Describes the analyser's settings as a constant table and checks, reads, writes and prints a
 * setting through its row. A row holds no value, only a member pointer; the value lives in the
 * VqMicroStructure passed to each call. The row's type decides which of its three pointers is
 * followed. Checking and writing are separate steps, so a number from outside should pass accepts
 * before it goes to setIn.
 */
#include "mapio/options/AnalyserParameters.h"

#include <cmath>

using P = AnalyserParameter;

// Each row sets just the member pointer that matches its type, in the order real, integer, flag,
// and leaves the other two null. The methods follow the pointer without testing it, so a row whose
// type and pointer disagree would dereference a null member pointer.
const AnalyserParameter analyserParameters[20] = {
    {"min-area", P::Real, &VqMicroStructure::minArea, nullptr, nullptr, "map units²",
     "contours enclosing less are dropped; also the least area of a contour closed against a fault", 0.0, true},
    {"min-point-count", P::Integer, nullptr, &VqMicroStructure::minPointCount, nullptr, "nodes",
     "contours with fewer nodes are dropped", 0.0, true},
    {"remove-contours-in-closed-faults", P::Flag, nullptr, nullptr,
     &VqMicroStructure::removeContoursInClosedFaults, "", "drop the contours that lie inside a closed fault", 0.0, true},
    {"fault-close-distance", P::Real, &VqMicroStructure::faultCloseDistance, nullptr, nullptr,
     "map units", "a fault whose ends lie at most this far apart counts as closed", 0.0, true},
    {"find-closed-structures", P::Flag, nullptr, nullptr,
     &VqMicroStructure::findClosedStructures, "", "find structures outlined by closed contours", 0.0, true},
    {"contour-close-distance", P::Real, &VqMicroStructure::contourCloseDistance, nullptr,
     nullptr, "map units", "a contour whose ends lie at most this far apart counts as closed", 0.0, true},
    {"find-fault-structures", P::Flag, nullptr, nullptr,
     &VqMicroStructure::findFaultStructures, "", "find contours closed against a fault", 0.0, true},
    {"fault-search-distance", P::Real, &VqMicroStructure::faultSearchDistance, nullptr,
     nullptr, "map units", "how far beyond its end a contour may be joined to a fault", 0.0, true},
    {"find-open-structures", P::Flag, nullptr, nullptr, &VqMicroStructure::findOpenStructures,
     "", "find structures where open contours bend sharply (noses)", 0.0, true},
    {"offset-distance", P::Real, &VqMicroStructure::offsetDistance, nullptr, nullptr, "map units",
     "distance of the offset curves drawn on both sides of an open contour", 0.0, false},
    {"bend-angle", P::Real, &VqMicroStructure::bendAngle, nullptr, nullptr, "degrees",
     "offset-curve nodes with a smaller angle are bends", 0.0, false},
    {"offset-tolerance", P::Real, &VqMicroStructure::offsetTolerance, nullptr, nullptr,
     "map units", "tolerance with which the offset curves are thinned", 0.0, true},
    {"ellipse-size", P::Real, &VqMicroStructure::ellipseSize, nullptr, nullptr, "map units",
     "radius of the circle placed on each bend; the contour inside it is the structure", 0.0, false},
    {"smooth-outlines", P::Flag, nullptr, nullptr, &VqMicroStructure::smoothOutlines, "",
     "spline-smooth the outlines of open structures", 0.0, true},
    {"buffer-distance", P::Real, &VqMicroStructure::bufferDistance, nullptr, nullptr, "map units",
     "buffer around each open-structure outline; 0 switches it off", 0.0, true},
    {"overlap-ratio", P::Real, &VqMicroStructure::overlapRatio, nullptr, nullptr, "",
     "of a positive and a negative open structure overlapping by this share of the smaller, the smaller is dropped",
     0.0, true},
    {"spare-flag", P::Flag, nullptr, nullptr, &VqMicroStructure::spareFlag, "",
     "handed to the open-contour search; changes nothing", 0.0, true, true},
    {"max-elongation", P::Real, &VqMicroStructure::maxElongation, nullptr, nullptr, "",
     "largest bounding over inscribed diameter of a structure", 0.0, true},
    {"min-relief", P::Real, &VqMicroStructure::minRelief, nullptr, nullptr, "grid units",
     "least relief (highest minus lowest grid value inside) of a structure", 0.0, true},
    {"max-relief", P::Real, &VqMicroStructure::maxRelief, nullptr, nullptr, "grid units",
     "largest relief of a structure", 0.0, true},
};

bool AnalyserParameter::accepts(double v) const
{
    // Infinity passes here, since a flag only asks whether the number is zero; NaN has no such
    // answer.
    if (type == Flag)
        return !std::isnan(v);
    // An excluded bound refuses only the bound itself: offset-distance takes 0.001 but not 0,
    // while min-area takes 0 as well.
    if (!std::isfinite(v) || v < lowest || (v == lowest && !lowestIncluded))
        return false;
    // The upper limit is the largest int32_t, so that the cast in setIn stays in range. For
    // min-point-count, 3.0 passes and 2.5 fails, as its floor is 2.
    return type == Real || (v == std::floor(v) && v <= 2147483647.0);
}

double AnalyserParameter::valueIn(const VqMicroStructure& analyser) const
{
    switch (type) {
    case Flag:
        return analyser.*flag ? 1.0 : 0.0;
    case Integer:
        return analyser.*integer;
    case Real:
        break;
    }
    return analyser.*real;
}

// Does not check v: the caller must have had it accepted. A NaN would switch a flag on, because
// NaN != 0.0 holds.
void AnalyserParameter::setIn(VqMicroStructure& analyser, double v) const
{
    switch (type) {
    case Flag:
        analyser.*flag = v != 0.0;
        return;
    case Integer:
        // The cast cuts off any fraction (2.9 would become 2) and is undefined for numbers beyond
        // int32_t.
        analyser.*integer = int32_t(v);
        return;
    case Real:
        break;
    }
    analyser.*real = v;
}

QString AnalyserParameter::valueText(const VqMicroStructure& analyser) const
{
    switch (type) {
    case Flag:
        return QLatin1String(analyser.*flag ? "true" : "false");
    case Integer:
        return QString::number(analyser.*integer);
    case Real:
        break;
    }
    // Twelve significant digits hide binary rounding, so 0.1 + 0.2 reads "0.3"; the text can
    // therefore differ slightly from the stored value.
    return QString::number(analyser.*real, 'g', 12);
}
