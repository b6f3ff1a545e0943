#include "mapio/measure/ResultList.h"

// Warm colours for the positive class, cool ones for the negative; the kind
// (closed, fault, open) shows in the shade and in the outline.
const ResultList resultLists[6] = {
    {"closedPositive", "cp", "closed", "positive", &VqMicroStructure::closedPositiveList,
     {qRgba(215, 48, 39, 150), qRgb(150, 20, 15), false}},
    {"closedNegative", "cn", "closed", "negative", &VqMicroStructure::closedNegativeList,
     {qRgba(69, 117, 180, 150), qRgb(25, 60, 130), false}},
    {"faultPositive", "fp", "fault", "positive", &VqMicroStructure::faultPositiveList,
     {qRgba(244, 109, 67, 140), qRgb(170, 60, 20), false}},
    {"faultNegative", "fn", "fault", "negative", &VqMicroStructure::faultNegativeList,
     {qRgba(116, 173, 209, 150), qRgb(40, 100, 150), false}},
    {"openPositive", "np", "open", "positive", &VqMicroStructure::openPositiveList,
     {qRgba(253, 174, 97, 150), qRgb(190, 110, 20), true}},
    {"openNegative", "nn", "open", "negative", &VqMicroStructure::openNegativeList,
     {qRgba(171, 217, 233, 170), qRgb(60, 130, 170), true}},
};
