/*
 * Checks a lock that is a file in a folder, both within one process and against helper processes
 * that take the same name. The helper reports "acquired" or "busy" on its output and then stays
 * alive, so a test reads that line first and knows the state of the lock before it goes on.
 * Killing the helper stands for a holder that ends without releasing anything.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "launcher/core/Errors.h"
#include "launcher/platform/FileInstanceLock.h"
#include "support/TempDir.h"

using launcher::platform::FileInstanceLock;
using launcher::tests::ChildProcess;

namespace {

const std::string LockName = "Global\\Velmaride_SingleInstance";

class PlatformInstanceLockTest : public testing::Test {
protected:
    // Declared before the lock, whose initializer reads this path; members are built in that order
    // and destroyed in reverse.
    launcher::tests::TempDir dir;
    FileInstanceLock lock{dir.path()};

    // Returns once the helper has reported the lock as taken, so callers need no wait of their
    // own. The lock lasts as long as the returned object, whose destructor kills the helper.
    std::unique_ptr<ChildProcess> StartHolder() {
        auto child = std::make_unique<ChildProcess>(
            std::vector<std::string>{PLATFORM_TEST_HELPER, "lock", dir.path().string(), LockName});
        EXPECT_EQ(child->ReadLine(), "acquired");
        return child;
    }
};

TEST_F(PlatformInstanceLockTest, NameBecomesLockFileInTheFolder) {
    EXPECT_EQ(lock.LockFilePath(LockName), dir / "Velmaride_SingleInstance.lock");
    EXPECT_EQ(lock.LockFilePath("Local\\X"), dir / "X.lock");
    // A slash would lead out of the lock folder, and so would a bare ".." left after the prefix is
    // cut off.
    EXPECT_THROW(lock.LockFilePath("Global\\a/b"), launcher::core::ArgumentError);
    EXPECT_THROW(lock.LockFilePath("Local\\.."), launcher::core::ArgumentError);
}

TEST_F(PlatformInstanceLockTest, OneHolderAtATimeWithinTheProcess) {
    EXPECT_FALSE(lock.IsHeld(LockName));
    auto first = lock.TryAcquire(LockName);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(lock.IsHeld(LockName));
    // A second attempt by the same object must fail too, although the process already owns the
    // lock.
    EXPECT_EQ(lock.TryAcquire(LockName), nullptr);
    first.reset();
    EXPECT_FALSE(lock.IsHeld(LockName));
    // The handle returned here is a temporary, so the lock is released again at the end of the
    // statement.
    EXPECT_NE(lock.TryAcquire(LockName), nullptr);
}

TEST_F(PlatformInstanceLockTest, SecondHolderFailsWhileTheFirstLivesAndSucceedsAfterItIsKilled) {
    auto holder = StartHolder();
    EXPECT_TRUE(lock.IsHeld(LockName));
    EXPECT_EQ(lock.TryAcquire(LockName), nullptr);

    auto competitor = ChildProcess({PLATFORM_TEST_HELPER, "lock", dir.path().string(), LockName});
    EXPECT_EQ(competitor.ReadLine(), "busy");

    // Kill also waits for the end, so the kernel has closed the helper's descriptors before the
    // next line probes the lock.
    holder->Kill();
    EXPECT_FALSE(lock.IsHeld(LockName));
    EXPECT_NE(lock.TryAcquire(LockName), nullptr);
}

TEST_F(PlatformInstanceLockTest, StartedProgramsDoNotInheritTheLock) {
    auto held = lock.TryAcquire(LockName);
    ASSERT_NE(held, nullptr);
    // A program started while we hold the lock (the game) must not get the lock file's
    // descriptor: it would keep the lock after we end, however we end. Releasing ours first
    // would hide that (an unlock also frees inherited copies), so look at the child's files.
    ChildProcess child({PLATFORM_TEST_HELPER, "lock", dir.path().string(), "Global\\Other"});
    ASSERT_EQ(child.ReadLine(), "acquired");
    // The links under /proc name resolved paths, so the lock file's path must be resolved as well
    // or the comparison could never match.
    const auto lockFile = std::filesystem::canonical(lock.LockFilePath(LockName));
    const auto childFds = std::filesystem::path("/proc") / std::to_string(child.Pid()) / "fd";
    ASSERT_TRUE(std::filesystem::is_directory(childFds));
    for (const auto& entry : std::filesystem::directory_iterator(childFds)) {
        // A link that cannot be read leaves the target empty, which differs from the lock file,
        // instead of throwing out of the loop.
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        EXPECT_NE(target, lockFile) << "descriptor " << entry.path().filename() << " was inherited";
    }
    // The helper is still running here, so a free lock also shows that it holds no copy.
    held.reset();
    EXPECT_FALSE(lock.IsHeld(LockName));
    EXPECT_NE(lock.TryAcquire(LockName), nullptr);
}

TEST_F(PlatformInstanceLockTest, ProbeOfAMissingLockCreatesNothing) {
    EXPECT_FALSE(lock.IsHeld("Global\\Nobody"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Nobody.lock"));
}

}  // namespace
