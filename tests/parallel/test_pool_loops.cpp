#include "parallel/threadPool.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vq::detail;

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `reached` holds, for ten seconds at most (a loop that never
// gets there fails its test rather than hanging); answers whether it did.
template<typename Condition>
bool waitUntil(Condition reached)
{
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
    while (!reached()) {
        if (Clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class PoolLoops : public ::testing::Test
{
protected:
    void SetUp() override { QThreadPool::globalInstance()->setMaxThreadCount(4); }
    void TearDown() override { QThreadPool::globalInstance()->setMaxThreadCount(threadsBefore); }

    const int threadsBefore = QThreadPool::globalInstance()->maxThreadCount();
};

} // namespace

TEST_F(PoolLoops, AWatchedLoopAsksTheCallersThreadOnlyAndAsksItWhileThePoolsItemsRun)
{
    // The pool's items end only once goOn has been asked more often after
    // one of them started than the caller's thread has items to ask it
    // after: a loop that asked nothing while it waited would leave them
    // waiting. The caller's own items wait until a pool thread has taken one,
    // so that the pool surely has some.
    QThread* const caller = QThread::currentThread();
    std::atomic<int> asked{0}, askedOffCaller{0}, onPool{0}, timedOut{0};
    std::vector<std::atomic<int>> runs(8);
    const std::function<bool()> goOn = [&] {
        if (QThread::currentThread() != caller)
            ++askedOffCaller;
        ++asked;
        return true;
    };
    forEachOnPool(int(runs.size()), [&](int i) {
        ++runs[std::size_t(i)];
        if (QThread::currentThread() == caller) {
            timedOut += !waitUntil([&] { return onPool.load() > 0; });
            return;
        }
        const int askedBefore = asked.load();
        ++onPool;
        timedOut += !waitUntil([&] { return asked.load() > askedBefore + int(runs.size()); });
    }, goOn);

    EXPECT_GT(onPool.load(), 0);
    EXPECT_EQ(timedOut.load(), 0);
    EXPECT_EQ(askedOffCaller.load(), 0);
    for (const std::atomic<int>& r : runs)
        EXPECT_EQ(r.load(), 1);
}

TEST_F(PoolLoops, AStoppedLoopStartsNoFurtherItemAndReturnsOnceTheItemsBegunHaveEnded)
{
    struct Case
    {
        const char* name;
        bool throws;          // goOn throws rather than answering false
        bool firstItemThrows; // the item begun first throws
    };
    const Case cases[] = {
        {"goOn answers false", false, false},
        {"goOn throws", true, false},
        {"goOn answers false, an item threw", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kItems = 2000; // a millisecond each: seconds of work, were the loop not stopped
        std::atomic<int> begun{0}, ended{0};
        int endedAtReturn = -1;
        const std::function<bool()> goOn = [&] {
            if (c.throws)
                throw std::runtime_error("stop");
            return false;
        };
        try {
            forEachOnPool(kItems, [&](int) {
                const int order = begun++;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++ended;
                if (c.firstItemThrows && order == 0)
                    throw std::logic_error("item");
            }, goOn);
            endedAtReturn = ended.load();
            EXPECT_FALSE(c.throws || c.firstItemThrows) << "nothing rethrown";
        } catch (const std::runtime_error& e) {
            endedAtReturn = ended.load();
            EXPECT_TRUE(c.throws);
            EXPECT_STREQ(e.what(), "stop");
        } catch (const std::logic_error& e) {
            endedAtReturn = ended.load();
            EXPECT_TRUE(c.firstItemThrows);
            EXPECT_STREQ(e.what(), "item");
        }
        // Far fewer than all began, and every one begun had ended.
        EXPECT_LT(begun.load(), kItems / 2);
        EXPECT_EQ(endedAtReturn, begun.load());
    }
}
