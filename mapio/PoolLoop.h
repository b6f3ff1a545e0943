#pragma once

#include <functional>

// Calls work(k) once for every k in [0, count), on the caller's thread and on
// as many threads of Qt's global pool as it runs, and returns when every call
// has; what the calls wrote is seen by the caller then, and the failure of
// the lowest k is rethrown. The hand-offs between the threads are annotated
// for ThreadSanitizer (parallel/threadHandOff.h) as the library's own loops
// annotate theirs: the pool threads start from a plain function and its
// argument, never from a lambda's captures.
void forEachOnPool(int count, const std::function<void(int)>& work);
