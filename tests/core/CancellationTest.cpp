/*
 * Checks how waiting threads are released: by cancellation, by a timer or by a result. The first
 * half covers tokens, linked sources, delayed cancellation and callbacks registered on a token;
 * the second covers TaskCompletionSource, whose waits can also be ended by a token. Waits that
 * should be woken use a limit of 30 seconds, so a missed wake-up fails the test instead of hanging
 * it. Several tests destroy an object while a timer, a parent or another thread may still know of
 * it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "launcher/core/CancellationToken.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"
#include "launcher/core/TaskCompletionSource.h"
#include "core/Later.h"

namespace launcher::core {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough that reaching it means the wake-up was missed, never hit by a slow machine.
constexpr auto kLong = 30s;

using launcher::tests::Later;

TEST(CancellationTokenTest, DefaultTokenNeverFires) {
    const CancellationToken none = CancellationToken::None();
    EXPECT_FALSE(none.CanBeCanceled());
    EXPECT_FALSE(none.IsCancellationRequested());
    EXPECT_NO_THROW(none.ThrowIfCancellationRequested());
    // True means the whole time passed without cancellation, and false means the wait was cut
    // short.
    EXPECT_TRUE(none.WaitFor(1ms));
}

TEST(CancellationTokenTest, CancelledWaitReturnsPromptly) {
    CancellationTokenSource source;
    const auto start = Clock::now();
    {
        Later canceller([&] { source.Cancel(); });
        EXPECT_FALSE(source.Token().WaitFor(kLong));
    }
    // The wait's false result alone does not show that it ended early, so the time is checked as
    // well: less than 15 of the 30 seconds.
    EXPECT_LT(Clock::now() - start, kLong / 2);

    // The token is cancelled by now, so no waiting is needed. Delay reports this by throwing,
    // where WaitFor returns false.
    EXPECT_THROW(source.Token().Delay(kLong), OperationCanceled);
    EXPECT_THROW(source.Token().ThrowIfCancellationRequested(), OperationCanceled);
}

TEST(CancellationTokenTest, LinkedTokenFiresWhenEitherSourceDoes) {
    // The rounds cancel the first parent, the second parent and the linked source itself, in that
    // order.
    for (int which = 0; which < 3; ++which) {
        CancellationTokenSource first, second;
        auto linked = CancellationTokenSource::CreateLinkedTokenSource(first.Token(), second.Token());
        EXPECT_FALSE(linked->IsCancellationRequested());
        if (which == 0) first.Cancel();
        if (which == 1) second.Cancel();
        if (which == 2) linked->Cancel();
        EXPECT_TRUE(linked->Token().IsCancellationRequested()) << which;
        // Cancelling the linked source never flows back to its parents.
        EXPECT_EQ(first.IsCancellationRequested(), which == 0);
        EXPECT_EQ(second.IsCancellationRequested(), which == 1);
    }
}

TEST(CancellationTokenTest, LinkedToAlreadyCancelledOrUncancellableToken) {
    CancellationTokenSource cancelled;
    cancelled.Cancel();
    EXPECT_TRUE(CancellationTokenSource::CreateLinkedTokenSource(cancelled.Token())->IsCancellationRequested());

    auto linked = CancellationTokenSource::CreateLinkedTokenSource(CancellationToken::None());
    EXPECT_FALSE(linked->IsCancellationRequested());
    // Even with a parent that can never fire, the linked source can be cancelled directly, so its
    // token must say so.
    EXPECT_TRUE(linked->Token().CanBeCanceled());
}

TEST(CancellationTokenTest, ParentOutlivingLinkedSourceIsSafe) {
    CancellationTokenSource parent;
    { auto linked = CancellationTokenSource::CreateLinkedTokenSource(parent.Token()); }
    parent.Cancel();  // must not touch the destroyed linked source
    EXPECT_TRUE(parent.IsCancellationRequested());
}

TEST(CancellationTokenTest, CancelAfterFires) {
    CancellationTokenSource source;
    source.CancelAfter(30ms);
    EXPECT_FALSE(source.Token().WaitFor(kLong));
    EXPECT_TRUE(source.IsCancellationRequested());

    CancellationTokenSource immediate;
    immediate.CancelAfter(0ms);
    // Checked without any wait, so a delay of zero has to cancel before CancelAfter returns.
    EXPECT_TRUE(immediate.IsCancellationRequested());
}

TEST(CancellationTokenTest, CancelAfterIsReplacedAndDroppedWithTheSource) {
    CancellationTokenSource source;
    source.CancelAfter(300ms);
    source.CancelAfter(std::chrono::milliseconds(std::chrono::hours(1)));
    // Waits twice as long as the first delay of 300 ms. Had the second call not replaced the first
    // timer, the token would fire halfway through and the wait would return false.
    EXPECT_TRUE(source.Token().WaitFor(600ms));
    EXPECT_FALSE(source.IsCancellationRequested());

    // A source destroyed before its delay is not touched by the timer afterwards.
    for (int i = 0; i < 50; ++i) {
        CancellationTokenSource shortLived;
        shortLived.CancelAfter(1ms);
    }
    // Leaves the 1 ms timers of the destroyed sources time to come due while the test is still
    // running, so that a late access would happen here.
    std::this_thread::sleep_for(20ms);
}

TEST(CancellationTokenTest, RegistrationRunsOnCancelOrAtOnceAndNotAfterDestruction) {
    CancellationTokenSource source;
    std::atomic<int> calls{0};
    {
        // Adds 100 where the others add 1, so a call after its destruction would be plain to see:
        // the count after Cancel would be 101 and not 1.
        CancellationRegistration dropped(source.Token(), [&] { calls += 100; });
    }
    CancellationRegistration registration(source.Token(), [&] { ++calls; });
    EXPECT_EQ(calls, 0);
    source.Cancel();
    // Read right after Cancel, so the callback must have run before Cancel returned.
    EXPECT_EQ(calls, 1);

    // Registering on a token that has already fired runs the callback within the constructor.
    CancellationRegistration late(source.Token(), [&] { ++calls; });
    EXPECT_EQ(calls, 2);
}

TEST(TaskCompletionSourceTest, FirstResultWins) {
    TaskCompletionSource<int> tcs;
    EXPECT_FALSE(tcs.IsCompleted());
    EXPECT_TRUE(tcs.TrySetResult(7));
    // Once a result is set, the Try forms refuse with false, whatever kind of end they bring,
    // while the plain SetResult throws. The 7 stays, and it can be read more than once.
    EXPECT_FALSE(tcs.TrySetResult(8));
    EXPECT_FALSE(tcs.TrySetCanceled());
    EXPECT_FALSE(tcs.TrySetException(std::make_exception_ptr(IoError("x"))));
    EXPECT_THROW(tcs.SetResult(9), InvalidOperationError);
    EXPECT_TRUE(tcs.IsCompleted());
    EXPECT_EQ(tcs.Wait(), 7);
    EXPECT_EQ(tcs.WaitFor(1ms), 7);
}

TEST(TaskCompletionSourceTest, WaiterWakesWithValueFromAnotherThread) {
    TaskCompletionSource<bool> tcs;
    // The thread completes its own copy while the test waits on the original, so copies must share
    // one state.
    std::thread setter([copy = tcs]() mutable {
        std::this_thread::sleep_for(20ms);
        copy.SetResult(true);
    });
    EXPECT_TRUE(tcs.Wait());
    setter.join();
}

TEST(TaskCompletionSourceTest, TheWaiterMayDestroyItAsSoonAsItWakes) {
    // The object the setter runs on is the one the waiter destroys; the setter must not reach
    // it, or the state through it, once the result is visible. Repeated so that the waiter
    // often wakes while the setter is still inside the call.
    for (int i = 0; i < 500; ++i) {
        auto tcs = std::make_unique<TaskCompletionSource<int>>();
        std::thread setter([source = tcs.get(), i] { source->SetResult(i); });
        EXPECT_EQ(tcs->Wait(), i);
        // Destroyed before the join on purpose: the setter may still be inside SetResult at this
        // moment.
        tcs.reset();
        setter.join();
    }
}

TEST(TaskCompletionSourceTest, FailureAndCancellationReachTheWaiter) {
    TaskCompletionSource<bool> failed;
    failed.SetException(std::make_exception_ptr(IoError("disk", 28)));
    try {
        // Wait rethrows the stored exception with its type and error number intact, so 28 arrives
        // in the handler below.
        failed.Wait();
        FAIL() << "no exception";
    } catch (const IoError& e) {
        EXPECT_EQ(e.Errno(), 28);
    }
    EXPECT_TRUE(failed.IsFaulted());

    TaskCompletionSource<bool> canceled;
    canceled.SetCanceled();
    EXPECT_TRUE(canceled.IsCanceled());
    EXPECT_THROW(canceled.Wait(), OperationCanceled);
}

TEST(TaskCompletionSourceTest, TokenEndsTheWait) {
    TaskCompletionSource<bool> tcs;
    // Running out of time is no error here: it gives an empty optional, while cancellation throws.
    EXPECT_EQ(tcs.WaitFor(10ms), std::nullopt);

    CancellationTokenSource source;
    Later canceller([&] { source.Cancel(); });
    const auto start = Clock::now();
    EXPECT_THROW(tcs.Wait(source.Token()), OperationCanceled);
    EXPECT_LT(Clock::now() - start, kLong);
    EXPECT_THROW(tcs.WaitFor(kLong, source.Token()), OperationCanceled);
    // The token ends the wait and not the task, so the source is still open after two cancelled
    // waits.
    EXPECT_FALSE(tcs.IsCompleted());
}

}  // namespace
}  // namespace launcher::core
