/*
 * Checks a pause switch, in which a source sets the state and tokens read it or block on it, and
 * the result record of a download. The blocking cases go through Waiter, which runs the wait on
 * its own thread and turns the outcome into a bool: true for a resume, false for a cancellation. A
 * timeout on the future shows that the thread is still blocked; a ready future shows that it was
 * let go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/network/DownloadResult.h"
#include "launcher/infrastructure/network/PauseToken.h"
#include "launcher/infrastructure/network/PauseTokenSource.h"

namespace {
using namespace std::chrono_literals;
using launcher::core::CancellationTokenSource;
using launcher::core::OperationCanceled;
using launcher::infrastructure::network::DownloadResult;
using launcher::infrastructure::network::PauseToken;
using launcher::infrastructure::network::PauseTokenSource;

// Starts a waiter on another thread; the future is ready when the wait returned or threw.
std::future<bool> Waiter(const PauseToken& token, const launcher::core::CancellationToken& cancel = {}) {
    // A real thread is required: with a deferred launch, wait_for would report deferred and the
    // wait would start only in get(). The lambda copies both tokens, so it does not depend on the
    // caller's temporaries.
    return std::async(std::launch::async, [token, cancel] {
        try {
            token.WaitWhilePausedAsync(cancel);
            return true;
        } catch (const OperationCanceled&) {
            return false;
        }
    });
}

TEST(PauseTokenSourceTest, DefaultTokenNeverPausesEvenWithACancelledToken) {
    PauseToken token;
    CancellationTokenSource cancelled;
    cancelled.Cancel();
    EXPECT_FALSE(token.IsPaused());
    EXPECT_NO_THROW(token.WaitWhilePausedAsync(cancelled.Token()));
}

TEST(PauseTokenSourceTest, FreshSourceRunsAndTokensShareIt) {
    PauseTokenSource source;
    PauseToken a = source.Token();
    PauseToken b = a;
    EXPECT_FALSE(a.IsPaused());
    source.SetIsPaused(true);
    EXPECT_TRUE(a.IsPaused());
    EXPECT_TRUE(b.IsPaused());
    EXPECT_TRUE(source.IsPaused());
}

TEST(PauseTokenSourceTest, DoublePauseIsReleasedByOneResume) {
    PauseTokenSource source;
    source.SetIsPaused(true);
    source.SetIsPaused(true);
    auto waiter = Waiter(source.Token());
    // This short limit is spent in full on a good run, while the 5s below is only an upper bound
    // that a resumed waiter does not use up.
    EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
    source.SetIsPaused(false);
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}

TEST(PauseTokenSourceTest, WaiterOfAnEarlierPauseIsReleasedEvenWhenANewPauseBegan) {
    PauseTokenSource source;
    source.SetIsPaused(true);
    auto first = Waiter(source.Token());
    std::this_thread::sleep_for(50ms);  // the waiter holds the first pause's signal
    source.SetIsPaused(false);
    source.SetIsPaused(true);
    ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(first.get());
    // The second pause is still on, so a waiter that starts now has to block until the next
    // resume.
    auto second = Waiter(source.Token());
    EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
    source.SetIsPaused(false);
    ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(second.get());
}

TEST(PauseTokenSourceTest, CancellingAWaitLeavesTheSourcePaused) {
    PauseTokenSource source;
    source.SetIsPaused(true);
    CancellationTokenSource cancel;
    auto waiter = Waiter(source.Token(), cancel.Token());
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    cancel.Cancel();
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    // False shows that cancellation ended the wait, since nothing resumed the source.
    EXPECT_FALSE(waiter.get());
    EXPECT_TRUE(source.IsPaused());
}

TEST(PauseTokenSourceTest, TokenOutlivesItsSource) {
    PauseToken token;
    {
        PauseTokenSource source;
        source.SetIsPaused(true);
        token = source.Token();
    }
    // The source was destroyed while paused, so the token must keep the shared state alive itself.
    EXPECT_TRUE(token.IsPaused());
}

TEST(DownloadResultTest, FailedKeepsAPresentZeroApartFromNoStatus) {
    const DownloadResult plain = DownloadResult::Failed();
    EXPECT_FALSE(plain.Success);
    EXPECT_FALSE(plain.HttpStatusCode.has_value());
    EXPECT_FALSE(plain.AllMirrorsExhausted);
    // An explicit 0 must stay a present value, unlike the empty status of the plain failure above.
    const DownloadResult exhausted = DownloadResult::Failed(0, true);
    ASSERT_TRUE(exhausted.HttpStatusCode.has_value());
    EXPECT_EQ(*exhausted.HttpStatusCode, 0);
    EXPECT_TRUE(exhausted.AllMirrorsExhausted);
    const DownloadResult ok = DownloadResult::Successful();
    EXPECT_TRUE(ok.Success);
    EXPECT_FALSE(ok.HttpStatusCode.has_value());
    EXPECT_FALSE(ok.AllMirrorsExhausted);
}

}  // namespace
