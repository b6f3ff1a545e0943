/*
 * Defines the constant table that lets code loop over the analyser's output lists instead of
 * naming each one.
 */
#include "analysis/VqResultLists.h"

// The closures must stay in the first four rows, which vqClosureListCount counts. The member
// pointers belong to no one analyser: apply them with .* to the one at hand.
const VqResultList vqResultLists[6] = {
    {"closedPositive", "cp", VqResultList::Closed, true, &VqMicroStructure::closedPositiveList,
     &VqMicroStructure::findClosedStructures},
    {"closedNegative", "cn", VqResultList::Closed, false, &VqMicroStructure::closedNegativeList,
     &VqMicroStructure::findClosedStructures},
    {"faultPositive", "fp", VqResultList::Fault, true, &VqMicroStructure::faultPositiveList,
     &VqMicroStructure::findFaultStructures},
    {"faultNegative", "fn", VqResultList::Fault, false, &VqMicroStructure::faultNegativeList,
     &VqMicroStructure::findFaultStructures},
    {"openPositive", "np", VqResultList::Open, true, &VqMicroStructure::openPositiveList,
     &VqMicroStructure::findOpenStructures},
    {"openNegative", "nn", VqResultList::Open, false, &VqMicroStructure::openNegativeList,
     &VqMicroStructure::findOpenStructures},
};
