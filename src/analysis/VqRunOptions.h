#pragma once

#include "geometry/vqexport.h"

#include <functional>

// What a host may ask of run() beyond the analyser's parameters. A default
// set asks for nothing, and run(VqRunOptions()) gives exactly what run()
// gives: every field here is opt-in.
struct VQ_EXPORT VqRunOptions
{
    // Reports the run as it goes, always on the thread that called run():
    // the stage's name ("filtering", "closed contours", "fault closures",
    // "open contours", "naming"), the work done in it and its total (in the
    // stage's own units: tasks, lists). Each stage reports done = 0 when it
    // starts and done = total when it ends. Returning false cancels the run:
    // run() stops at its next report, clears the six output lists, consumes
    // its inputs as a finished run does, and returns false. Worker tasks
    // already started are waited for, never abandoned.
    std::function<bool(const char* stage, int done, int total)> progress;
};
