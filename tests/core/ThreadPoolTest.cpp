#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/Errors.h"
#include "launcher/core/TaskCompletionSource.h"
#include "launcher/core/ThreadPool.h"
#include "launcher/core/Timer.h"

namespace launcher::core {
namespace {

using namespace std::chrono_literals;
constexpr auto kLong = 30s;

// Counts arrivals; Await waits (bounded) for a number of them.
class Counter {
public:
    void Arrive() {
        {
            std::lock_guard lock(_mutex);
            ++_count;
        }
        _changed.notify_all();
    }
    bool Await(int count, std::chrono::milliseconds timeout = kLong) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _count >= count; });
    }
    int Value() {
        std::lock_guard lock(_mutex);
        return _count;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    int _count = 0;
};

TEST(ThreadPoolTest, RunsWorkOnTheSharedPool) {
    TaskCompletionSource<std::thread::id> ran;
    ThreadPool::Run([ran]() mutable { ran.SetResult(std::this_thread::get_id()); });
    EXPECT_NE(ran.Wait(), std::this_thread::get_id());
}

TEST(ThreadPoolTest, FailingItemGoesToTheHandlerAndThePoolGoesOn) {
    ThreadPool pool(1, 1);
    std::mutex mutex;
    std::vector<std::string> failures;
    pool.SetFailureHandler([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::lock_guard lock(mutex);
            failures.emplace_back(e.what());
        } catch (...) {
            std::lock_guard lock(mutex);
            failures.emplace_back("other");
        }
    });
    pool.Post([] { throw IoError("broken"); });
    pool.Post([] { throw 42; });
    Counter after;
    pool.Post([&] { after.Arrive(); });
    EXPECT_TRUE(after.Await(1));
    EXPECT_TRUE(pool.WaitIdle(kLong));
    std::lock_guard lock(mutex);
    EXPECT_EQ(failures, (std::vector<std::string>{"broken", "other"}));
}

TEST(ThreadPoolTest, GrowsWhenEveryThreadIsBlocked) {
    ThreadPool pool(2, 8);
    Counter arrived;
    std::atomic<int> sawAll{0};
    // Each item blocks until all four run at once: with only the two base threads they never would.
    for (int i = 0; i < 4; ++i)
        pool.Post([&] {
            arrived.Arrive();
            if (arrived.Await(4)) ++sawAll;
        });
    EXPECT_TRUE(pool.WaitIdle(2 * kLong));
    EXPECT_EQ(sawAll, 4);
    EXPECT_LE(pool.ThreadCount(), 8u);
}

TEST(ThreadPoolTest, ShutdownRunsQueuedWorkAndPoolRestarts) {
    ThreadPool pool(1, 1);
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i)
        pool.Post([&] {
            std::this_thread::sleep_for(1ms);
            ++done;
        });
    pool.Shutdown();
    EXPECT_EQ(done, 20);
    EXPECT_EQ(pool.ThreadCount(), 0u);
    pool.Post([&] { ++done; });
    EXPECT_TRUE(pool.WaitIdle(kLong));
    EXPECT_EQ(done, 21);

    TaskCompletionSource<bool> refused;
    pool.Post([&] {
        try {
            pool.Shutdown();
            refused.SetResult(false);
        } catch (const InvalidOperationError&) {
            refused.SetResult(true);
        }
    });
    EXPECT_TRUE(refused.Wait());
}

TEST(ThreadPoolTest, WorkPostedWhileShuttingDownRunsAndEveryThreadIsJoined) {
    // The counters outlive the pool: a worker may still be inside Arrive's notification when
    // the test has already seen the count, and only the pool's end joins it.
    Counter shutdownBegan, inner, later;
    ThreadPool pool(1, 2);
    pool.Post([&] {
        // Shutdown has taken the threads away once the count drops to zero.
        for (int i = 0; i < 30000 && pool.ThreadCount() != 0; ++i) std::this_thread::sleep_for(1ms);
        if (pool.ThreadCount() == 0) shutdownBegan.Arrive();
        // An item that waits for work it posted must not hang the shutdown.
        pool.Post([&] { inner.Arrive(); });
        inner.Await(1);
    });
    std::thread stopper([&] { pool.Shutdown(); });
    stopper.join();
    EXPECT_EQ(shutdownBegan.Value(), 1);
    EXPECT_EQ(inner.Value(), 1);
    // A thread started for that work is joined too, so none is left that has already ended...
    EXPECT_EQ(pool.ThreadCount(), 0u);
    // ...and work posted afterwards gets a live thread.
    pool.Post([&] { later.Arrive(); });
    EXPECT_TRUE(later.Await(1));
}

TEST(TimerTest, FiresPeriodicallyUntilDisposed) {
    Counter ticks;
    Timer timer([&] { ticks.Arrive(); }, 10ms, 10ms);
    EXPECT_TRUE(ticks.Await(3));
    timer.Dispose();
    // Calls handed to the pool before the dispose may still end; no later one starts.
    EXPECT_TRUE(ThreadPool::Shared().WaitIdle(kLong));
    const int afterDispose = ticks.Value();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ticks.Value(), afterDispose);
}

TEST(TimerTest, ZeroPeriodFiresOnceAndDestructionCancels) {
    Counter once;
    {
        Timer timer([&] { once.Arrive(); }, 1ms, 0ms);
        EXPECT_TRUE(once.Await(1));
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(once.Value(), 1);

    Counter never;
    { Timer timer([&] { never.Arrive(); }, 1h, 1h); }
    EXPECT_EQ(never.Value(), 0);
}

TEST(TimerTest, CallsMayOverlap) {
    std::atomic<int> running{0}, peak{0};
    Counter ends;
    Timer timer(
        [&] {
            const int now = ++running;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(60ms);
            --running;
            ends.Arrive();
        },
        1ms, 10ms);
    EXPECT_TRUE(ends.Await(3));
    timer.Dispose();
    EXPECT_GE(peak, 2);
    ThreadPool::Shared().WaitIdle(kLong);
}

}  // namespace
}  // namespace launcher::core
