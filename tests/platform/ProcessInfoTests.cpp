/*
 * Looks up process names and ids for the test itself and for a helper child, first while the child
 * runs and again after it has been destroyed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "ChildProcess.h"
#include "launcher/platform/LinuxProcessInfo.h"
#include "support/TempDir.h"

namespace {

TEST(PlatformProcessInfo, NamesRunningProcessesByTheirExecutableAndEndedOnesNotAtAll) {
    launcher::platform::LinuxProcessInfo info;
    EXPECT_EQ(info.CurrentProcessId(), getpid());
    EXPECT_EQ(info.GetProcessName(getpid()), std::filesystem::read_symlink("/proc/self/exe").filename().string());

    std::int64_t ended = 0;
    {
        launcher::tests::TempDir dir;
        launcher::tests::ChildProcess child({PLATFORM_TEST_HELPER, "lock", dir.path().string(), "x"});
        ASSERT_EQ(child.ReadLine(), "acquired");
        ended = child.Pid();
        const auto ids = info.ListProcessIds();
        // A binary search needs sorted input, so these checks also rely on the ids coming in
        // ascending order.
        EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), ended));
        EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), static_cast<std::int64_t>(getpid())));
        // The kernel's short command name keeps 15 characters, here "platform_test_h"; the full
        // name shows that it comes from the executable.
        EXPECT_EQ(info.GetProcessName(ended), "platform_test_helper");
    }
    // Leaving the block destroyed the child object, which kills the process and waits for it, so
    // the id is no longer in use.
    EXPECT_EQ(info.GetProcessName(ended), std::nullopt);
    const auto after = info.ListProcessIds();
    EXPECT_FALSE(std::binary_search(after.begin(), after.end(), ended));
    // Zero and negative numbers are no process ids and give no name.
    EXPECT_EQ(info.GetProcessName(0), std::nullopt);
    EXPECT_EQ(info.GetProcessName(-5), std::nullopt);
}

}  // namespace
