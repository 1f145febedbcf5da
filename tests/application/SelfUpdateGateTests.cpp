// The self-update gate: the check runs on a worker while the calling thread runs GLib's loop
// (needs GLib only, no display).
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "launcher/application/SelfUpdateGate.h"
#include "launcher/platform/gtk/GlibUiDispatcher.h"

namespace {

using launcher::application::SelfUpdateGate;
using launcher::core::CancellationToken;
using launcher::platform::gtk::GlibUiDispatcher;

TEST(SelfUpdateGate, TheCheckRunsOnAWorkerWhileThisThreadServesItsWindowWork) {
    struct Case {
        const char* what;
        bool result;
        bool throws;
    };
    for (const auto& c : {Case{"replaced", true, false}, Case{"nothing to do", false, false}, Case{"failed", false, true}}) {
        GlibUiDispatcher dispatcher;
        std::thread::id checkThread;
        std::thread::id workThread;
        const auto check = [&](const CancellationToken&) {
            checkThread = std::this_thread::get_id();
            // What the progress window does from the check: run on the window thread and wait.
            EXPECT_TRUE(dispatcher.InvokeSync([&] { workThread = std::this_thread::get_id(); }));
            if (c.throws) throw std::runtime_error("mirror on fire");
            return c.result;
        };
        if (c.throws) {
            EXPECT_THROW(SelfUpdateGate::Run(check, dispatcher, CancellationToken::None()), std::runtime_error) << c.what;
        } else {
            EXPECT_EQ(SelfUpdateGate::Run(check, dispatcher, CancellationToken::None()), c.result) << c.what;
        }
        EXPECT_NE(checkThread, std::this_thread::get_id()) << c.what;
        EXPECT_EQ(workThread, std::this_thread::get_id()) << c.what;
        // Window work arriving after the check is refused instead of waiting for a loop that ended.
        EXPECT_FALSE(dispatcher.InvokeSync([] {})) << c.what;
    }
}

TEST(SelfUpdateGate, ACheckThatEndsAtOnceStillEndsTheLoop) {
    GlibUiDispatcher dispatcher;
    EXPECT_FALSE(SelfUpdateGate::Run([](const CancellationToken&) { return false; }, dispatcher, CancellationToken::None()));
}

}  // namespace
