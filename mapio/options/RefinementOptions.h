#pragma once

#include "analysis/VqRunOptions.h"

// The refinements of the results as hosts offer them: the tool's options
// (--drop-contour-ends ...) and the Python package's keywords
// (drop_contour_ends ...). Each is on by default in the hosts; plain, all
// are off and the analyser's own results come out.
struct RefinementOption
{
    const char* option; // kebab case; the keyword is its snake case
    bool VqRefinements::*flag;    // a switch, or
    double VqRefinements::*value; // a value, at least 0
    const char* unit;
    const char* help;
};
extern const RefinementOption refinementOptions[10];

