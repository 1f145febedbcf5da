#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "launcher/platform/gtk/GlibUiDispatcher.h"

namespace {

using launcher::platform::gtk::GlibUiDispatcher;
using namespace std::chrono_literals;

// Needs no display: only GLib's main loop. Each test runs the loop on the test thread, which
// made the dispatcher and so is its window thread.
TEST(GlibUiDispatcherTest, WorkFromWorkersRunsOnTheWindowThreadInPostedOrder) {
    GlibUiDispatcher dispatcher;
    const auto uiThread = std::this_thread::get_id();
    std::vector<int> order;
    std::atomic<bool> offThread{false};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            dispatcher.Post([&, i] {
                if (std::this_thread::get_id() != uiThread) offThread = true;
                order.push_back(i);
            });
        int seen = -1;
        EXPECT_TRUE(dispatcher.InvokeSync([&] { seen = static_cast<int>(order.size()); }));
        EXPECT_EQ(seen, 50);  // posts queued before it ran first
        EXPECT_THROW(dispatcher.InvokeSync([] { throw std::runtime_error("fails on the window thread"); }),
                     std::runtime_error);
        EXPECT_FALSE(dispatcher.IsOnUiThread());
        dispatcher.Quit();
    });
    dispatcher.Run();
    worker.join();
    EXPECT_FALSE(offThread);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_TRUE(dispatcher.IsOnUiThread());
}

TEST(GlibUiDispatcherTest, ShutdownReleasesWaitingCallersAndRefusesNewWork) {
    GlibUiDispatcher dispatcher;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    // The loop is not running: these can only end through Shutdown.
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            const bool ran = dispatcher.InvokeSync([] { ADD_FAILURE() << "dropped work ran"; });
            if (!ran) ++released;
        });
    // Long enough for the three to queue; one that comes later is refused at once, which
    // releases it just the same.
    std::this_thread::sleep_for(100ms);
    dispatcher.Shutdown();
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(released, 3);
    EXPECT_FALSE(dispatcher.Post([] {}));
    EXPECT_FALSE(dispatcher.InvokeSync([] {}));
    EXPECT_EQ(dispatcher.PostDelayed(1ms, [] {}), 0u);
}

TEST(GlibUiDispatcherTest, DelayedWorkRunsAfterItsDelayUnlessCancelled) {
    GlibUiDispatcher dispatcher;
    bool cancelledRan = false;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration waited{};
    const auto cancelled = dispatcher.PostDelayed(20ms, [&] { cancelledRan = true; });
    dispatcher.PostDelayed(40ms, [&] {
        waited = std::chrono::steady_clock::now() - start;
        dispatcher.Quit();
    });
    dispatcher.CancelDelayed(cancelled);
    dispatcher.CancelDelayed(12345);  // unknown: ignored
    dispatcher.Run();
    EXPECT_FALSE(cancelledRan);
    EXPECT_GE(waited, 40ms);
}

TEST(GlibUiDispatcherTest, AFailingPostReachesTheFailureHandlerAndTheLoopGoesOn) {
    GlibUiDispatcher dispatcher;
    std::string failure;
    dispatcher.SetFailureHandler([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& ex) {
            failure = ex.what();
        }
    });
    bool after = false;
    dispatcher.Post([] { throw std::runtime_error("posted work failed"); });
    dispatcher.Post([&] {
        after = true;
        dispatcher.Quit();
    });
    dispatcher.Run();
    EXPECT_EQ(failure, "posted work failed");
    EXPECT_TRUE(after);
}

}  // namespace
