#pragma once

#include <cstdint>

class VqPlineList;

// The argument of one open-contour search task, handed over by value: the
// shared contour list, the task's inclusive index range and the analyser's
// bend-search parameters. contourCloseDistance and spareFlag travel along
// for hosts that fill the record themselves; the search does not read them.
class QwtDotsCommand
{
public:
    VqPlineList* contourList = nullptr;
    int32_t startIndex = 0;
    int32_t endIndex = -1;
    double offsetDistance = 0;
    double offsetTolerance = 0;
    double contourCloseDistance = 0;
    double bendAngle = 0;
    double ellipseSize = 0;
    bool spareFlag = false;
};
