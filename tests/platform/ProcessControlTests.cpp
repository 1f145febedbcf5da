/*
 * Starts a real sleep process and ends it through the process control, watching /proc to see
 * whether it lives. Ending takes a callback that confirms the target and a time limit for the
 * wait. The same process is first spared by a callback that says no and then ended by one that
 * says yes, so the order of the steps matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "launcher/core/Errors.h"
#include "launcher/platform/LinuxProcessControl.h"
#include "launcher/platform/LinuxProcessInfo.h"
#include "launcher/platform/PosixSpawnProcessStarter.h"
#include "support/TempDir.h"

using launcher::platform::LinuxProcessControl;
using launcher::platform::LinuxProcessInfo;
using launcher::platform::PosixSpawnProcessStarter;
using launcher::tests::TempDir;
namespace fs = std::filesystem;

namespace {

// A zombie keeps its /proc entry, so this stays true until the ended child has been collected.
bool Exists(std::int64_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// Waits for the process to be gone (and reaped) for at most `limit`.
bool WaitGone(std::int64_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // Uses the steady clock, so a change of the system time neither shortens nor extends the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Exists(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(LinuxProcessControl, EndsOnlyTheProcessItWasAskedAbout) {
    PosixSpawnProcessStarter starter;
    LinuxProcessControl control;
    // Sleeps longer than the waits in this test, yet ends by itself should the test stop early.
    const auto pid = starter.Start({"/bin/sleep", {"30"}, {}});
    EXPECT_EQ(control.OwnerUserId(pid), control.CurrentUserId());

    // The check after pinning says it is someone else: left alone.
    EXPECT_FALSE(control.TerminateAndWait(pid, [] { return false; }, std::chrono::milliseconds(100)));
    EXPECT_TRUE(Exists(pid));

    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(control.TerminateAndWait(pid, [] { return true; }, std::chrono::seconds(5)));
    // Returning before the limit shows that the end was noticed, not that the wait ran out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // The process may have ended but not yet been collected, so its /proc entry can linger for a
    // moment.
    EXPECT_TRUE(WaitGone(pid));
    EXPECT_FALSE(control.OwnerUserId(pid).has_value());
    // With the process gone there is nothing to end, and the answer is false, not an exception.
    EXPECT_FALSE(control.TerminateAndWait(pid, {}, std::chrono::milliseconds(100)));
}

}  // namespace
