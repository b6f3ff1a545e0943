#pragma once

#include "mapio/styles/ListStyles.h"

#include "analysis/VqMicroStructure.h"

// The six output lists of the analyser, in the order it fills them.
struct ResultList
{
    const char* name;   // "closedPositive": layer and file name
    const char* prefix; // "cp": the front of each result's name
    const char* kind;   // "closed", "fault" or "open"
    const char* cls;    // the library's class: "positive" or "negative"
    VqPlineList VqMicroStructure::*list;
    ListStyle style;
};
extern const ResultList resultLists[6];
