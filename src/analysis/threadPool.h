#pragma once

// Threads of Qt's global pool, at least one: the number of tasks every
// parallel stage of run() spreads its work over. A host that sets the
// pool's maxThreadCount sets how many cores the analysis uses.
int poolThreadCount();
