/*
 * Checks how a launcher takes over from the one before it: HandleFromUpdateFlag ends this user's
 * earlier launcher processes and deletes the ".old" copy beside the running executable. The first
 * test passes one FakeProcesses object as both process query and process control, so the ended ids
 * can be compared as a set. The second starts real processes from copies of /bin/sleep and lets
 * the Linux classes find and end the right one. In both, a lambda supplies the running
 * executable's path.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/selfupdate/SelfUpdateService.h"
#include "launcher/platform/LinuxProcessControl.h"
#include "launcher/platform/LinuxProcessInfo.h"
#include "launcher/platform/PosixSpawnProcessStarter.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using launcher::infrastructure::selfupdate::SelfUpdateService;
using launcher::platform::PlatformOutcome;

// An empty Executable marks a process whose path may not be read. The default User equals
// CurrentUserId, so an entry is this user's unless it says otherwise.
struct FakeProcess {
    std::string Executable;
    std::uint32_t User = 1000;
};

// A process table: ids to what /proc would say; ends the ones it is asked to.
class FakeProcesses final : public launcher::platform::IProcessInfo, public launcher::platform::IProcessControl {
public:
    std::map<std::int64_t, FakeProcess> Table;
    // Ended ids stay in Table, so IsRunning goes on answering true for them.
    std::set<std::int64_t> Ended;

    std::int64_t CurrentProcessId() const override { return 1; }
    std::optional<std::string> GetProcessName(std::int64_t id) const override {
        const auto it = Table.find(id);
        if (it == Table.end()) return std::nullopt;
        return fs::path(it->second.Executable).filename().string();
    }
    std::vector<std::int64_t> ListProcessIds() const override {
        std::vector<std::int64_t> ids;
        for (const auto& [id, process] : Table) ids.push_back(id);
        return ids;
    }
    bool IsRunning(std::int64_t id) const override { return Table.contains(id); }
    std::string GetExecutablePath(std::int64_t id) const override {
        const auto it = Table.find(id);
        if (it == Table.end()) throw launcher::core::IoError("no such process", ESRCH);
        // A process that may not be inspected throws a different type from one that is gone; the
        // takeover has to pass over it and carry on.
        if (it->second.Executable.empty()) throw launcher::core::UnauthorizedAccessError("not ours", EACCES);
        return it->second.Executable;
    }
    std::optional<std::uint32_t> OwnerUserId(std::int64_t id) const override {
        const auto it = Table.find(id);
        if (it == Table.end()) return std::nullopt;
        return it->second.User;
    }
    std::uint32_t CurrentUserId() const override { return 1000; }
    PlatformOutcome TerminateAndWait(std::int64_t id, const std::function<bool()>& stillTheOne,
                                     std::chrono::milliseconds wait) override {
        EXPECT_EQ(wait, std::chrono::milliseconds(5000));
        // The caller's check runs before the id is recorded, because an id may have passed to
        // another process since it was listed. If the check says no, Ended stays as it was.
        if (!stillTheOne()) return PlatformOutcome::Failed("recycled");
        Ended.insert(id);
        return PlatformOutcome::Ok();
    }
};

TEST(TakeOver, EndsOnlyThisUsersPreviousLauncherAndDeletesTheOldCopy) {
    launcher::tests::TempDir dir;
    const fs::path running = dir / "launcher";
    launcher::tests::WriteText(running, "new");
    launcher::tests::WriteText(running.string() + ".old", "old");
    const std::string p = running.string();

    auto processes = std::make_shared<FakeProcesses>();
    processes->Table = {
        {1, {p}},                          // ourselves
        {2, {p}},                          // the previous launcher, its file replaced since
        {3, {p + ".old"}},                 // the previous launcher, moved aside
        {4, {p, 0}},                       // another user's launcher
        {5, {"/usr/bin/launcher"}},        // another program of the same name
        {6, {p + ".new"}},
        {7, {""}},                         // one that may not be inspected
    };
    // Id 1 has the right path but is the current process, 4 has it but belongs to user 0, and 5
    // shares only the file name. That leaves 2 and 3.
    SelfUpdateService::HandleFromUpdateFlag({processes, processes, [&] { return std::optional<fs::path>(running); }});
    EXPECT_EQ(processes->Ended, (std::set<std::int64_t>{2, 3}));
    EXPECT_FALSE(fs::exists(running.string() + ".old"));
    EXPECT_TRUE(fs::exists(running));
}

TEST(TakeOver, EndsARealProcessRunningTheOldCopy) {
    launcher::tests::TempDir dir;
    const fs::path running = dir / "launcher";
    fs::copy_file("/bin/sleep", running.string() + ".old");
    fs::copy_file("/bin/sleep", dir / "unrelated");
    launcher::platform::PosixSpawnProcessStarter starter;
    // Thirty seconds outlasts both polling loops of about five seconds each, so a process that
    // vanishes in time did not simply finish its sleep.
    const auto previous = starter.Start({running.string() + ".old", {"30"}, {}});
    const auto unrelated = starter.Start({(dir / "unrelated").string(), {"30"}, {}});
    // Wait until both run their programs (not the starter's copy of ours).
    launcher::platform::LinuxProcessInfo info;
    launcher::platform::LinuxProcessControl control;
    // A path that cannot be read yet counts as "not running it", so the poll goes on instead of
    // failing the test.
    const auto runs = [&](std::int64_t pid, const fs::path& program) {
        try {
            return info.GetExecutablePath(pid) == program.string();
        } catch (const std::exception&) {
            return false;
        }
    };
    for (int i = 0; i < 500 && !(runs(previous, running.string() + ".old") && runs(unrelated, dir / "unrelated")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    SelfUpdateService::HandleFromUpdateFlag({std::make_shared<launcher::platform::LinuxProcessInfo>(),
                                             std::make_shared<launcher::platform::LinuxProcessControl>(),
                                             [&] { return std::optional<fs::path>(running); }});
    EXPECT_FALSE(fs::exists(running.string() + ".old"));
    // Ended and reaped within the wait; the other program still runs.
    for (int i = 0; i < 500 && fs::exists("/proc/" + std::to_string(previous)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(previous)));
    EXPECT_TRUE(info.IsRunning(unrelated));
    // Ends the second sleep so that it does not outlive the test.
    control.TerminateAndWait(unrelated, {}, std::chrono::seconds(5));
}

}  // namespace
