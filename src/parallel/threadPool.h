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

} // namespace vq::detail
