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
#include "launcher/platform/PosixProcessStarter.h"
#include "support/TempDir.h"

using launcher::platform::LinuxProcessControl;
using launcher::platform::PosixProcessStarter;
using launcher::tests::TempDir;
namespace fs = std::filesystem;

namespace {

bool Exists(std::int64_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// Waits for the process to be gone (and reaped) for at most `limit`.
bool WaitGone(std::int64_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Exists(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(PosixProcessStarter, StartsTheProgramWithItsArgumentsAndFolderAndNothingElseOfOurs) {
    TempDir dir;
    const fs::path record = dir / "record.txt";
    // A descriptor of ours without close-on-exec must still not reach the child.
    const int devNull = open("/dev/null", O_RDONLY);
    const int leaked = fcntl(devNull, F_DUPFD, 60);
    close(devNull);
    ASSERT_GE(leaked, 60);
    PosixProcessStarter starter;
    const auto pid = starter.Start(
        "/bin/sh",
        {"-c", "{ printf '%s|' \"$@\"; echo; pwd; ls /proc/self/fd; } > " + record.string(), "sh", "a b", "--from-update"},
        dir.path());
    EXPECT_TRUE(WaitGone(pid)) << "the ended child is reaped";
    close(leaked);
    std::istringstream lines(launcher::tests::ReadText(record));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "a b|--from-update|");
    std::getline(lines, line);
    EXPECT_EQ(fs::path(line), fs::canonical(dir.path()));
    bool sawStandardOutput = false;
    while (std::getline(lines, line)) {
        EXPECT_NE(line, std::to_string(leaked));
        sawStandardOutput = sawStandardOutput || line == "1";
    }
    EXPECT_TRUE(sawStandardOutput);
}

TEST(PosixProcessStarter, AMissingProgramRaises) {
    PosixProcessStarter starter;
    EXPECT_THROW(starter.Start("/nonexistent/program", {}), launcher::core::IoError);
}

TEST(LinuxProcessControl, EndsOnlyTheProcessItWasAskedAbout) {
    PosixProcessStarter starter;
    LinuxProcessControl control;
    const auto pid = starter.Start("/bin/sleep", {"30"});
    EXPECT_EQ(control.OwnerUserId(pid), control.CurrentUserId());
    ASSERT_TRUE(control.ExecutablePath(pid).has_value());
    EXPECT_EQ(fs::path(*control.ExecutablePath(pid)).filename(), "sleep");

    // The check after pinning says it is someone else: left alone.
    EXPECT_FALSE(control.TerminateAndWait(pid, [] { return false; }, std::chrono::milliseconds(100)));
    EXPECT_TRUE(Exists(pid));

    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(control.TerminateAndWait(pid, [] { return true; }, std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(WaitGone(pid));
    EXPECT_FALSE(control.ExecutablePath(pid).has_value());
    EXPECT_FALSE(control.TerminateAndWait(pid, {}, std::chrono::milliseconds(100)));
}

}  // namespace
