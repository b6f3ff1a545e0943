#include "mapio/PoolLoop.h"

#include "parallel/threadHandOff.h"

#include <QFuture>
#include <QList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

namespace {

// The items of one forEachOnPool call, shared by the threads that take them.
struct PoolItems
{
    PoolItems(int n, const std::function<void(int)>& w) : count(n), work(w), failures(size_t(std::max(n, 0))) {}

    const int count;
    const std::function<void(int)>& work;
    std::vector<std::exception_ptr> failures;
    std::atomic<int> next{0};

    // A pool thread takes the items over from the caller (token: the items)
    // and hands what it wrote back (token: the failures).
    static void takeOnPool(PoolItems* items)
    {
        vq::takeOver(items);
        items->take();
        vq::handOff(&items->failures);
    }

    void take()
    {
        for (int k = next++; k < count; k = next++) {
            try {
                work(k);
            } catch (...) {
                failures[size_t(k)] = std::current_exception();
            }
        }
    }
};

} // namespace

void forEachOnPool(int count, const std::function<void(int)>& work)
{
    if (count <= 0)
        return;
    PoolItems items(count, work);
    QList<QFuture<void>> helpers;
    vq::handOff(&items);
    const int threads = std::min(std::max(QThreadPool::globalInstance()->maxThreadCount(), 1), count);
    for (int t = 1; t < threads; ++t)
        helpers.append(QtConcurrent::run(QThreadPool::globalInstance(), &PoolItems::takeOnPool, &items));
    items.take();
    for (QFuture<void>& helper : helpers)
        helper.waitForFinished();
    vq::takeOver(&items.failures);
    for (const std::exception_ptr& failure : items.failures)
        if (failure)
            std::rethrow_exception(failure);
}

