#pragma once

#include <cstdint>
#include <functional>

class VqPlineList;

// The argument of one open-contour search task, handed over by value: the
// shared contour list, the task's inclusive index range and the analyser's
// bend-search parameters. contourCloseDistance and spareFlag travel along
// for hosts that fill the record themselves; the search does not read them.
// `goOn`, when set, is asked before each contour of the range, on the
// task's thread; the search stops when it answers false, its pieces so far
// handed back.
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
    const std::function<bool()>* goOn = nullptr;
};
