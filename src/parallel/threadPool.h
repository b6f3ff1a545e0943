#pragma once

#include <functional>

namespace vq::detail {

// Threads of Qt's global pool, at least one: the number of tasks every
// parallel stage of run() spreads its work over. A host that sets the
// pool's maxThreadCount sets how many cores the analysis uses.
int poolThreadCount();

// Calls work(i) once for every i in [0, count), on up to poolThreadCount()
// threads, the caller's among them, and returns when every call has. The
// items go out in rising i as threads come free: put the costliest first.
// What a call writes is seen by the caller afterwards. A call that throws
// leaves the others to run; the failure of the lowest i is rethrown.
void forEachOnPool(int count, const std::function<void(int)>& work);

// forEachOnPool, watched: `goOn` is called on the caller's thread only, after
// each item that thread runs and every few hundredths of a second while it
// waits for the items of the pool's threads, so that a host on that thread
// hears of a long loop. Once it answers false, no thread starts another
// item, and the call returns when the items begun have ended, the others
// never called. What goOn throws stops the loop as false does and is
// rethrown once the items begun have ended.
void forEachOnPool(int count, const std::function<void(int)>& work, const std::function<bool()>& goOn);

} // namespace vq::detail
