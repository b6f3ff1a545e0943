#include "parallel/threadPool.h"

#include "parallel/threadHandOff.h"

#include <QFuture>
#include <QList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

namespace vq::detail {

namespace {

// The items of one forEachOnPool call, shared by the threads that take them.
struct Items
{
    Items(int n, const std::function<void(int)>& w) : count(n), work(w), errors(std::size_t(n)) {}

    const int count;
    const std::function<void(int)>& work;
    std::vector<std::exception_ptr> errors;
    std::atomic<int> next{0};

    // Takes items until none is left. A pool thread takes the items over
    // from the caller (token: the items) and hands its results back (token:
    // the errors).
    static void takeOnPool(Items* items)
    {
        takeOver(items);
        items->take();
        handOff(&items->errors);
    }

    void take()
    {
        for (int i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                errors[std::size_t(i)] = std::current_exception();
            }
        }
    }
};

} // namespace

int poolThreadCount()
{
    return std::max(QThreadPool::globalInstance()->maxThreadCount(), 1);
}

void forEachOnPool(int count, const std::function<void(int)>& work)
{
    if (count <= 0)
        return;
    Items items(count, work);
    QList<QFuture<void>> helpers;
    handOff(&items);
    for (int t = 1; t < std::min(poolThreadCount(), count); ++t)
        helpers.append(QtConcurrent::run(QThreadPool::globalInstance(), &Items::takeOnPool, &items));
    items.take();
    // A helper the pool has not started is run here, finding nothing left,
    // so a caller that is itself a pool thread never waits on a full pool.
    for (QFuture<void>& helper : helpers)
        helper.waitForFinished();
    takeOver(&items.errors);
    for (const std::exception_ptr& error : items.errors)
        if (error)
            std::rethrow_exception(error);
}

} // namespace vq::detail
