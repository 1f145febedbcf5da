/*
 * Exercises the blocking and multi-threaded primitives: a channel, a semaphore, a parallel loop,
 * an event and a progress sink. Where a test must be woken from outside, it hands a lambda to
 * Later, which runs it on a second thread after a short pause and joins that thread at the end of
 * the scope. The test body meanwhile blocks in the call under test. Counters shared between
 * threads are atomic, except where the primitive under test is itself expected to serialise the
 * access.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Channel.h"
#include "launcher/core/Errors.h"
#include "launcher/core/Event.h"
#include "launcher/core/Parallel.h"
#include "launcher/core/Progress.h"
#include "launcher/core/SemaphoreSlim.h"
#include "core/Later.h"

namespace launcher::core {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// Upper bound for waits that are expected to be cut short, so a missed wake-up there ends in a
// failed check instead of a hang.
constexpr auto kLong = 30s;

using launcher::tests::Later;

// ---- Channel

TEST(ChannelTest, DeliversInOrderAndDrainsAfterClose) {
    Channel<int> channel;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(channel.TryWrite(i));
    EXPECT_EQ(channel.Count(), 3u);
    EXPECT_TRUE(channel.Complete());
    EXPECT_FALSE(channel.Complete());
    EXPECT_FALSE(channel.TryWrite(9));
    EXPECT_THROW(channel.Write(9), InvalidOperationError);
    // Closed, but three items are still queued, so the channel is not completed yet. That takes
    // the reads below, which drain 0, 1 and 2 and then get an empty optional.
    EXPECT_FALSE(channel.IsCompleted());
    EXPECT_EQ(channel.Read(), 0);
    EXPECT_EQ(channel.TryRead(), 1);
    EXPECT_EQ(channel.Read(), 2);
    EXPECT_EQ(channel.Read(), std::nullopt);
    EXPECT_EQ(channel.TryRead(), std::nullopt);
    EXPECT_TRUE(channel.IsCompleted());
}

TEST(ChannelTest, CloseReleasesBlockedConsumer) {
    Channel<std::string> channel;
    // Declared after the channel, so it is destroyed first: the helper thread is joined while the
    // channel it refers to still exists.
    Later close([&] { channel.Complete(); });
    EXPECT_EQ(channel.Read(), std::nullopt);
}

TEST(ChannelTest, CancellationReleasesBlockedConsumer) {
    Channel<int> channel;
    CancellationTokenSource source;
    {
        Later cancel([&] { source.Cancel(); });
        EXPECT_THROW(channel.Read(source.Token()), OperationCanceled);
    }
    // An already-cancelled token fails at once, even with an item queued.
    channel.Write(1);
    EXPECT_THROW(channel.Read(source.Token()), OperationCanceled);
    // The refused read must leave the queued item in place for a later reader.
    EXPECT_EQ(channel.Count(), 1u);
}

TEST(ChannelTest, ManyProducersAndConsumersLoseNothing) {
    Channel<int> channel;
    constexpr int kProducers = 4, kPerProducer = 2000, kConsumers = 3;
    std::atomic<long long> sum{0};
    std::atomic<int> received{0};
    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; ++c) {
        consumers.emplace_back([&] {
            // Read blocks while the channel is open and empty. It yields an empty optional only
            // once the channel is closed and drained, which is what ends this loop.
            while (auto item = channel.Read()) {
                sum += *item;
                ++received;
            }
        });
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&] {
            for (int i = 1; i <= kPerProducer; ++i) channel.Write(i);
        });
    // The order matters. Closing before the producers are done would make Write throw on their
    // threads, and joining the consumers before closing would block forever, as they would still
    // be waiting for items.
    for (auto& t : producers) t.join();
    channel.Complete();
    for (auto& t : consumers) t.join();
    EXPECT_EQ(received, kProducers * kPerProducer);
    // Each producer writes 1 to 2000, which adds up to 2,001,000, so four give 8,004,000. The
    // count finds lost or repeated items, and the sum also finds altered values.
    EXPECT_EQ(sum, static_cast<long long>(kProducers) * kPerProducer * (kPerProducer + 1) / 2);
}

// ---- SemaphoreSlim

TEST(SemaphoreSlimTest, AlreadyCancelledTokenFailsAtOnceEvenWhenFree) {
    SemaphoreSlim lock;
    CancellationTokenSource source;
    source.Cancel();
    EXPECT_THROW(lock.Wait(source.Token()), OperationCanceled);
    EXPECT_THROW(lock.Wait(kLong, source.Token()), OperationCanceled);
    EXPECT_THROW((void)lock.Acquire(source.Token()), OperationCanceled);
    EXPECT_EQ(lock.CurrentCount(), 1);  // the slot was not taken
}

TEST(SemaphoreSlimTest, CancellationWhileWaitingRaises) {
    SemaphoreSlim lock;
    auto held = lock.Acquire();
    CancellationTokenSource source;
    Later cancel([&] { source.Cancel(); });
    const auto start = Clock::now();
    EXPECT_THROW(lock.Wait(source.Token()), OperationCanceled);
    EXPECT_LT(Clock::now() - start, kLong);
    // The slot still belongs to the guard: a cancelled wait neither takes one nor gives one back.
    EXPECT_EQ(lock.CurrentCount(), 0);
}

TEST(SemaphoreSlimTest, TimeoutReleaseAndGuard) {
    SemaphoreSlim lock;
    {
        auto guard = lock.Acquire();
        EXPECT_TRUE(guard);
        EXPECT_FALSE(lock.Wait(10ms));
        EXPECT_FALSE(lock.TryAcquire(10ms).has_value());
        // Ownership of the slot moves with the guard. Only the new guard releases at the end of
        // the scope, so the count returns to exactly 1; a second release would exceed the maximum.
        auto moved = std::move(guard);
        EXPECT_FALSE(guard);
        EXPECT_EQ(lock.CurrentCount(), 0);
    }
    EXPECT_EQ(lock.CurrentCount(), 1);
    EXPECT_THROW(lock.Release(), InvalidOperationError);  // above the maximum
    lock.Wait();  // takes the free slot
    {
        // No guard owns the slot taken above, so it has to be released by hand. The count goes
        // from 0 to 1 and back to 0 when the wait below takes the slot.
        Later release([&] { lock.Release(); });
        EXPECT_TRUE(lock.Wait(kLong));  // woken by the release
    }
    EXPECT_EQ(lock.CurrentCount(), 0);
    EXPECT_THROW(SemaphoreSlim(2, 1), ArgumentOutOfRangeError);
}

TEST(SemaphoreSlimTest, ExcludesAndCountsSlots) {
    SemaphoreSlim lock;
    long long counter = 0;  // deliberately not atomic: the lock protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto guard = lock.Acquire();
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 8000);

    SemaphoreSlim slots(0, 3);
    // Release returns the count from before the call, here 0. It frees two slots, so two waits
    // succeed and the third times out.
    EXPECT_EQ(slots.Release(2), 0);
    EXPECT_TRUE(slots.Wait(1ms));
    EXPECT_TRUE(slots.Wait(1ms));
    EXPECT_FALSE(slots.Wait(1ms));
}

// ---- Parallel::ForEach

TEST(ParallelTest, NeverRunsMoreThanTheDegree) {
    for (int degree : {1, 3, 8}) {
        std::vector<int> items(40);
        std::iota(items.begin(), items.end(), 0);
        std::atomic<int> running{0}, peak{0}, done{0};
        Parallel::ForEach(items, degree, {}, [&](int) {
            const int now = ++running;
            int seen = peak.load();
            // Raises peak to now unless another thread has already stored a higher value. A failed
            // exchange reloads seen, so the loop ends as soon as seen has caught up with now.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            // Keeps the bodies overlapping long enough for a breach of the degree to show up in
            // peak.
            std::this_thread::sleep_for(2ms);
            --running;
            ++done;
        });
        EXPECT_EQ(done, 40);
        EXPECT_LE(peak, degree);
        // Only 1 is certain from below: how many bodies really overlap depends on the scheduler.
        EXPECT_GE(peak, 1);
    }
}

TEST(ParallelTest, FirstFailureIsRethrownAfterRunningItemsFinished) {
    std::vector<int> items(20);
    std::iota(items.begin(), items.end(), 0);
    std::atomic<int> started{0}, finished{0};
    std::atomic<bool> runningItemSawCancellation{false};
    try {
        Parallel::ForEach(items, 4, {}, [&](int item, const CancellationToken& token) {
            ++started;
            // Counting in a destructor includes the bodies that leave by an exception, so finished
            // can match started even for items 1 and 3.
            struct Finish {
                std::atomic<int>& count;
                ~Finish() { ++count; }
            } finish{finished};
            // Items 0-2 are taken before item 3 by the order of the loop.
            if (item == 3) throw IoError("first", 5);
            // WaitFor returns false when the token fires before the time is up, so true is stored
            // here if the failure of item 3 reached this running body.
            if (item == 0) runningItemSawCancellation = !token.WaitFor(kLong);
            // The token fires only once the first failure is recorded, so this one comes second
            // however slowly the threads start.
            if (item == 1) {
                token.WaitFor(kLong);
                throw IoError("second", 6);
            }
            std::this_thread::sleep_for(30ms);
        });
        FAIL() << "no exception";
    } catch (const IoError& e) {
        EXPECT_STREQ(e.what(), "first");
        // Every body that started had ended when the failure came back.
        EXPECT_EQ(started.load(), finished.load());
    }
    EXPECT_TRUE(runningItemSawCancellation);
    // The failure must also keep the remaining items from starting. The pause at the end of the
    // body leaves time for that before the list runs out.
    EXPECT_LT(started, 20);
}

TEST(ParallelTest, CancellationStopsNewItemsAndRaises) {
    std::list<int> items(200, 0);  // not random access; 1 s of work at degree 2
    CancellationTokenSource source;
    std::atomic<int> started{0}, finished{0};
    {
        Later cancel([&] { source.Cancel(); }, 30ms);
        EXPECT_THROW(Parallel::ForEach(items, 2, source.Token(),
                                       [&](int&) {
                                           ++started;
                                           std::this_thread::sleep_for(10ms);
                                           ++finished;
                                       }),
                     OperationCanceled);
        EXPECT_EQ(started.load(), finished.load());
    }
    EXPECT_LT(started, 200);
    // The source stays cancelled, so a new loop raises as well, although its body would finish at
    // once.
    EXPECT_THROW(Parallel::ForEach(items, 2, source.Token(), [](int&) {}), OperationCanceled);
    EXPECT_THROW(Parallel::ForEach(items, 0, {}, [](int&) {}), ArgumentOutOfRangeError);
}

TEST(ParallelTest, DegreeOneRunsInOrderOnTheCaller) {
    const std::vector<std::string> items{"a", "b", "c"};
    std::string order;
    std::set<std::thread::id> threads;
    // Neither order nor threads is synchronised; this is sound only because degree one keeps every
    // call on the calling thread.
    Parallel::ForEach(items, 1, {}, [&](const std::string& item) {
        order += item;
        threads.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(order, "abc");
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    Parallel::ForEach(std::vector<int>{}, 4, {}, [](int) { FAIL(); });
}

// ---- Event and Progress

struct Changed {
    int value;
};

TEST(EventTest, SubscribeRaiseUnsubscribe) {
    Event<Changed> changed;
    std::vector<int> seen;
    // Handlers run in the order they subscribed: raising 1 appends 1 and -1, and after the first
    // is removed, raising 2 appends only -2.
    const auto first = changed.Subscribe([&](const Changed& e) { seen.push_back(e.value); });
    const auto second = changed.Subscribe([&](const Changed& e) { seen.push_back(-e.value); });
    changed.Raise({1});
    EXPECT_TRUE(changed.Unsubscribe(first));
    EXPECT_FALSE(changed.Unsubscribe(first));
    changed.Raise({2});
    EXPECT_EQ(seen, (std::vector<int>{1, -1, -2}));
    EXPECT_EQ(changed.HandlerCount(), 1u);
    changed.Unsubscribe(second);
    changed.Raise({3});
    EXPECT_EQ(seen.size(), 3u);

    Event<> plain;
    int calls = 0;
    plain.Subscribe([&] { ++calls; });
    plain.Raise();
    EXPECT_EQ(calls, 1);
}

TEST(EventTest, HandlerMayUnsubscribeDuringRaise) {
    Event<Changed> changed;
    int calls = 0;
    SubscriptionId self = 0;
    // The handler captures self by reference because the id is known only after Subscribe returns,
    // which is before the first Raise reads it.
    self = changed.Subscribe([&](const Changed&) {
        ++calls;
        changed.Unsubscribe(self);  // would deadlock if called under the lock
        changed.Subscribe([](const Changed&) {});
    });
    changed.Raise({0});
    changed.Raise({0});
    EXPECT_EQ(calls, 1);
}

TEST(EventTest, ConcurrentSubscribersAndRaisers) {
    Event<Changed> changed;
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // While subscribed, this handler can also be called by raises on the other
                // threads, so the total may exceed 4 * 200 = 800.
                const auto id = changed.Subscribe([&](const Changed&) { ++calls; });
                changed.Raise({i});
                changed.Unsubscribe(id);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(changed.HandlerCount(), 0u);
    EXPECT_GE(calls, 800);  // each raise saw at least its own handler
}

TEST(ProgressTest, ReportsFromManyThreadsReachTheHandlerOneAtATime) {
    long long total = 0;  // not atomic: the reports are serialised
    Progress<int> progress([&](const int& value) { total += value; });
    IProgress<int>& sink = progress;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) sink.Report(1);
        });
    for (auto& t : threads) t.join();
    // Joining the threads makes their writes visible here, so total can be read without a lock.
    EXPECT_EQ(total, 4000);
    Progress<int>().Report(1);  // no handler: nothing happens
}

}  // namespace
}  // namespace launcher::core
