/*
 * Starts programs for real and checks what reaches them, how failures are reported and when a
 * process counts as running. A fake game client records its arguments, working folder and open
 * descriptors, and the test compares that record with what it asked for. Programs that cannot be
 * executed must surface as IoError with the errno of the failed start. The last test forks a child
 * of its own to get a zombie at a known moment.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "launcher/core/Errors.h"
#include "launcher/platform/LinuxProcessInfo.h"
#include "launcher/platform/PosixSpawnProcessStarter.h"
#include "support/FakeGameClient.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using launcher::platform::LinuxProcessInfo;
using launcher::platform::PosixSpawnProcessStarter;
using launcher::platform::ProcessStartInfo;

TEST(PlatformProcessStarter, StartsTheArgumentVectorAsIsInItsFolderWithNothingInheritedAndCollectsTheEnd) {
    launcher::tests::TempDir dir;
    // The space in the folder name would break a start that joins path and arguments into one
    // command line.
    const fs::path program = launcher::tests::InstallFakeGameClient(dir / "game dir" / "client");
    // A descriptor of ours that is not close-on-exec: the child must not get it all the same.
    const int leaked = open("/dev/null", O_RDONLY);
    // Standing above 0, 1 and 2, the descriptor would show up as an extra entry in the child's
    // record if it were inherited.
    ASSERT_GE(leaked, 3);

    PosixSpawnProcessStarter starter;
    // A shell would split, drop, expand or run these; each must arrive as exactly one argument,
    // the empty one included.
    const std::vector<std::string> arguments{"plain", "two words", "", "$HOME", "; rm -rf x", "quote\"s"};
    const std::int64_t pid = starter.Start({program.string(), arguments, (dir / "game dir").string()});
    // Closed only after the start, since it has to be open while the child is created.
    close(leaked);
    ASSERT_GT(pid, 0);
    const auto record = launcher::tests::WaitForFakeGameRecord(dir / "game dir", pid);
    ASSERT_TRUE(record);

    // The first entry of the child's argument vector is the program's own path, followed by the
    // arguments in order.
    std::vector<std::string> expected{program.string()};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(record->Argv, expected);
    EXPECT_EQ(fs::path(record->Cwd), dir / "game dir");
    EXPECT_EQ(record->Fds, (std::vector<int>{0, 1, 2}));
    // A session leader's session id equals its process id.
    EXPECT_EQ(getsid(static_cast<pid_t>(pid)), pid) << "the child leads a session of its own";

    LinuxProcessInfo processes;
    EXPECT_TRUE(processes.IsRunning(pid));
    EXPECT_EQ(processes.GetExecutablePath(pid), program.string());
    EXPECT_TRUE(launcher::tests::StopFakeGameClient(pid, program));
    // False requires the child to have ended, whether or not it is still listed as a zombie.
    EXPECT_FALSE(processes.IsRunning(pid));
}

TEST(PlatformProcessStarter, ProgramsThatCannotRunAreReportedWithTheirErrno) {
    launcher::tests::TempDir dir;
    // Written without execute permission, which gives EACCES before the content matters.
    launcher::tests::WriteText(dir / "text", "not a program");
    launcher::tests::WriteText(dir / "foreign.exe", "MZ\x90");
    // With execute permission the kernel gets as far as the content, finds no format it can run
    // and answers ENOEXEC.
    fs::permissions(dir / "foreign.exe", fs::perms::owner_all);
    PosixSpawnProcessStarter starter;

    struct Case {
        fs::path file;
        int errnoValue;
    };
    for (const auto& c : {Case{dir / "missing", ENOENT}, Case{dir / "text", EACCES}, Case{dir / "foreign.exe", ENOEXEC}}) {
        try {
            starter.Start({c.file.string(), {"-auth:SECRET"}, dir.path().string()});
            ADD_FAILURE() << c.file << " started";
        } catch (const launcher::core::IoError& error) {
            EXPECT_EQ(error.Errno(), c.errnoValue) << c.file;
            // The argument stands for a login secret; error texts end up in places where it must
            // not appear.
            EXPECT_EQ(std::string(error.what()).find("SECRET"), std::string::npos) << "arguments stay out of the text";
        }
    }
    EXPECT_THROW(starter.Start({(dir / "text").string(), {}, (dir / "no such folder").string()}),
                 launcher::core::IoError);
}

TEST(PlatformProcessInfo, EndedButUncollectedChildIsNotRunningAndPathsNeedALivingProcess) {
    LinuxProcessInfo processes;
    EXPECT_TRUE(processes.IsRunning(getpid()));
    EXPECT_EQ(processes.GetExecutablePath(getpid()), fs::read_symlink("/proc/self/exe").string());

    const pid_t child = fork();
    // _exit skips the exit handlers and stream buffers copied from the test program, which would
    // otherwise run or be written a second time.
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    // Until it is waited for the child is a zombie: it still exists, but it has ended.
    bool ended = false;
    // Polls for at most 500 times 10 ms, about 5 seconds, because the child's end is not
    // immediate.
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = !processes.IsRunning(child);
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended);
    // Signal 0 delivers nothing and just tests whether the process exists, which a zombie still
    // does.
    EXPECT_EQ(kill(child, 0), 0) << "the zombie is still there";
    int status = 0;
    // Collects the child, so from here on its id belongs to no process.
    waitpid(child, &status, 0);

    EXPECT_FALSE(processes.IsRunning(child));
    EXPECT_FALSE(processes.IsRunning(0));
    try {
        processes.GetExecutablePath(child);
        ADD_FAILURE() << "an ended process has no executable";
    } catch (const launcher::core::IoError& error) {
        // The /proc entry is gone with the process, hence "no such file".
        EXPECT_EQ(error.Errno(), ENOENT);
    }
}

}  // namespace
