#include "parallel/threadPool.h"

#include "parallel/threadHandOff.h"

#include <QFuture>
#include <QList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

namespace vq::detail {

namespace {

// How often the caller's thread of a watched loop looks in while it waits.
constexpr std::chrono::milliseconds kWatchStep{20};

// The items of one forEachOnPool call, shared by the threads that take them.
struct Items
{
    Items(int n, const std::function<void(int)>& w, const std::function<bool()>* g)
        : count(n), work(w), goOn(g), errors(std::size_t(n))
    {
    }

    const int count;
    const std::function<void(int)>& work;
    const std::function<bool()>* const goOn; // null: the loop is not watched
    std::vector<std::exception_ptr> errors;
    std::exception_ptr watchError;
    std::atomic<int> next{0};
    std::atomic<bool> stopped{false};
    // Items taken and ended, run or passed over once stopped; a pool thread
    // that finds none left says so under the lock, for a watching caller.
    std::atomic<int> ended{0};
    std::mutex mutex;
    std::condition_variable threadDone;

    // Takes items until none is left. A pool thread takes the items over
    // from the caller (token: the items) and hands its results back (token:
    // the errors).
    static void takeOnPool(Items* items)
    {
        takeOver(items);
        items->take(false);
        {
            const std::lock_guard<std::mutex> lock(items->mutex);
        }
        items->threadDone.notify_all();
        handOff(&items->errors);
    }

    void take(bool onCaller)
    {
        for (int i = next++; i < count; i = next++) {
            if (!stopped.load(std::memory_order_relaxed)) {
                try {
                    work(i);
                } catch (...) {
                    errors[std::size_t(i)] = std::current_exception();
                }
            }
            ended.fetch_add(1);
            if (onCaller && goOn)
                askCaller();
        }
    }

    void askCaller()
    {
        if (stopped.load(std::memory_order_relaxed))
            return;
        try {
            if (!(*goOn)())
                stopped.store(true, std::memory_order_relaxed);
        } catch (...) {
            watchError = std::current_exception();
            stopped.store(true, std::memory_order_relaxed);
        }
    }

    // The caller's thread, its own items taken, waits for those the pool's
    // threads took and asks goOn as it waits. No item is left to take, so
    // every one taken is being run by a thread that runs.
    void watchPool()
    {
        const int taken = std::min(next.exchange(count), count);
        std::unique_lock<std::mutex> lock(mutex);
        while (ended.load() < taken) {
            threadDone.wait_for(lock, kWatchStep);
            lock.unlock();
            askCaller();
            lock.lock();
        }
    }
};

void runItems(int count, const std::function<void(int)>& work, const std::function<bool()>* goOn)
{
    if (count <= 0)
        return;
    Items items(count, work, goOn);
    QList<QFuture<void>> helpers;
    handOff(&items);
    for (int t = 1; t < std::min(poolThreadCount(), count); ++t)
        helpers.append(QtConcurrent::run(QThreadPool::globalInstance(), &Items::takeOnPool, &items));
    items.take(true);
    if (goOn)
        items.watchPool();
    // A helper the pool has not started is run here, finding nothing left,
    // so a caller that is itself a pool thread never waits on a full pool.
    for (QFuture<void>& helper : helpers)
        helper.waitForFinished();
    takeOver(&items.errors);
    if (items.watchError)
        std::rethrow_exception(items.watchError);
    for (const std::exception_ptr& error : items.errors)
        if (error)
            std::rethrow_exception(error);
}

} // namespace

int poolThreadCount()
{
    return std::max(QThreadPool::globalInstance()->maxThreadCount(), 1);
}

void forEachOnPool(int count, const std::function<void(int)>& work)
{
    runItems(count, work, nullptr);
}

void forEachOnPool(int count, const std::function<void(int)>& work, const std::function<bool()>& goOn)
{
    runItems(count, work, goOn ? &goOn : nullptr);
}

} // namespace vq::detail
