#pragma once

#include "analysis/VqRunOptions.h"
#include "parallel/threadPool.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace vq::detail {

// The reporting side of VqRunOptions::progress inside run(): forwards reports
// to the host's callback, on the thread that called run() only, and
// remembers a cancel, which is final. The stages' work on the pool reads the
// cancel between its items and inside its long ones (goOn), and those on the
// caller's thread report the stage again once kReportInterval has passed, so
// that the host hears of the run, and may cancel it, however long one stage
// or one item takes.
class RunProgress
{
public:
    // How long the caller's thread works at most between two reports, where
    // the work looks in often enough: often enough for a host's cancel to take
    // effect at once, seldom enough that the callback costs nothing.
    static constexpr std::chrono::milliseconds kReportInterval{50};

    explicit RunProgress(const VqRunOptions& options)
        : callback(options.progress), caller(std::this_thread::get_id()), lastReport(Clock::now())
    {
    }
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;

    // Reports now (the caller's thread only) and answers whether the run goes
    // on; the stage and its total stay for goOn. Once cancelled, nothing more
    // reaches the host.
    bool report(const char* stage, int done, int total)
    {
        current = stage;
        stageTotal = total;
        stageDone.store(done, std::memory_order_relaxed);
        return call(done);
    }

    // Any thread: the stage of the last report has done `steps` more of its
    // work. On the caller's thread the stage is reported again, its work done
    // up to its total, once kReportInterval has passed since the last report.
    // Answers whether the run goes on.
    bool goOn(int steps = 0)
    {
        if (steps != 0)
            stageDone.fetch_add(steps, std::memory_order_relaxed);
        if (!callback || cancelled() || std::this_thread::get_id() != caller)
            return !cancelled();
        if (Clock::now() - lastReport < kReportInterval)
            return true;
        const int done = stageDone.load(std::memory_order_relaxed);
        return call(done < stageTotal ? done : stageTotal);
    }

    // goOn, the stage's work done now `done`.
    bool goOnAt(int done)
    {
        stageDone.store(done, std::memory_order_relaxed);
        return goOn();
    }

    // Any thread.
    bool cancelled() const { return cancel.load(std::memory_order_relaxed); }

    // goOn as a pool loop asks it (forEachOnPool's goOn).
    const std::function<bool()>& poolWatch() const { return watch; }

private:
    using Clock = std::chrono::steady_clock;

    bool call(int done)
    {
        if (!cancel.load(std::memory_order_relaxed) && callback && !callback(current, done, stageTotal))
            cancel.store(true, std::memory_order_relaxed);
        lastReport = Clock::now();
        return !cancelled();
    }

    const std::function<bool(const char*, int, int)>& callback;
    const std::thread::id caller;
    std::atomic<bool> cancel{false};
    // The stage last reported: written on the caller's thread only; the pool
    // adds to its work done.
    const char* current = "";
    int stageTotal = 0;
    std::atomic<int> stageDone{0};
    Clock::time_point lastReport;
    const std::function<bool()> watch = [this] { return goOn(); };
};

// forEachOnPool, watched by `progress` when there is one.
inline void forEachOnPool(int count, const std::function<void(int)>& work, RunProgress* progress)
{
    if (progress)
        forEachOnPool(count, work, progress->poolWatch());
    else
        forEachOnPool(count, work);
}

} // namespace vq::detail
