#pragma once

#include "analysis/VqMicroStructure.h"

// The analyser's six output lists, in the order run() fills and names them:
// the one table of them that the pipeline, the refinements and the hosts read.
struct VqResultList
{
    enum Kind { Closed, Fault, Open };

    const char* name;   // "closedPositive": the list's member name without "List"
    const char* prefix; // "cp": the front of each structure's name
    Kind kind;
    bool positive; // the library's class of the list's structures
    VqPlineList VqMicroStructure::*list;
    bool VqMicroStructure::*foundBy; // the stage switch that fills the list
};

VQ_EXPORT extern const VqResultList vqResultLists[6];

// The first four rows: the closures, outlined by a closed contour or closed
// against a fault.
constexpr int vqClosureListCount = 4;
