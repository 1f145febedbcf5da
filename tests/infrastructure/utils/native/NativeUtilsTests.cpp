/*
 * Runs the static NativeUtils functions against fake platform services, handed over in one
 * Facilities value that the fixture builds and a test may change before the call. The fakes either
 * record what they were asked to do or fail on demand, so the tests can check the order of window
 * calls, the restart arguments and the error codes. Failures are expected to come back as 0, false
 * or null with a log line, not as exceptions. The last test uses real POSIX shared memory instead
 * of a fake.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <unistd.h>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/logging/InMemorySink.h"
#include "launcher/infrastructure/utils/NativeUtils.h"
#include "launcher/platform/PosixSharedMemory.h"

using launcher::infrastructure::logging::InMemorySink;
using launcher::infrastructure::logging::Logger;
using launcher::infrastructure::utils::NativeUtils;
namespace platform = launcher::platform;

namespace {

class FakeWindows : public platform::IWindowSystem {
public:
    std::vector<platform::TopLevelWindow> windows;
    std::map<platform::WindowHandle, bool> iconic;
    bool reachable = true;
    // Enumerating, restoring, raising and dragging are noted here in order. IsIconic is not, so
    // the expected lists leave it out.
    std::vector<std::string> calls;

    platform::PlatformOutcome EnumerateWindows(std::vector<platform::TopLevelWindow>& out) override {
        // Noted before the failure check, so a failed search still shows as a search.
        calls.push_back("enumerate");
        if (!reachable) return platform::PlatformOutcome::Failed("No X display could be opened");
        out = windows;
        return platform::PlatformOutcome::Ok();
    }
    // A window not in the map is added as false, so windows count as not minimised unless a test
    // says otherwise.
    bool IsIconic(platform::WindowHandle w) override { return iconic[w]; }
    platform::PlatformOutcome Restore(platform::WindowHandle w) override {
        calls.push_back("restore " + std::to_string(w));
        return platform::PlatformOutcome::Ok();
    }
    platform::PlatformOutcome SetForeground(platform::WindowHandle w) override {
        calls.push_back("foreground " + std::to_string(w));
        return reachable ? platform::PlatformOutcome::Ok() : platform::PlatformOutcome::Failed("unreachable");
    }
    // Fails every time, after noting the call, which gives the drag test its missing window
    // manager.
    platform::PlatformOutcome BeginMoveDrag(platform::WindowHandle w) override {
        calls.push_back("drag " + std::to_string(w));
        return platform::PlatformOutcome::Failed("No window manager is running to move the window");
    }
};

class FakeLocks : public platform::ISingleInstanceLock {
public:
    bool held = true;
    std::unique_ptr<platform::IHeldInstanceLock> TryAcquire(const std::string&) override { return nullptr; }
    // Answers for one exact name; a search under another name would find no running instance even
    // while held is true.
    bool IsHeld(const std::string& name) override { return held && name == "Global\\Velmaride_SingleInstance"; }
};

class FakeProcesses : public platform::IProcessInfo {
public:
    // Process 100 is the current one. Its name is what another process must share to count as a
    // second instance.
    std::map<std::int64_t, std::string> names{{100, "Launcher"}};
    std::int64_t CurrentProcessId() const override { return 100; }
    std::optional<std::string> GetProcessName(std::int64_t pid) const override {
        auto it = names.find(pid);
        // An unknown id gives no name, which is how the tests stand in for a process that has
        // ended.
        if (it == names.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::int64_t> ListProcessIds() const override { return {}; }
    bool IsRunning(std::int64_t pid) const override { return names.count(pid) != 0; }
    std::string GetExecutablePath(std::int64_t pid) const override { return "/opt/" + names.at(pid); }
};

class FakeRestart : public platform::ISystemRestart {
public:
    // The starting values differ from those the restart test expects, so a match shows that the
    // arguments really arrived.
    std::string message;
    unsigned int timeout = 0;
    bool force = false;
    unsigned int reason = 0;
    platform::PlatformOutcome EnableShutdownPrivilege() override { return platform::PlatformOutcome::Ok(); }
    platform::PlatformOutcome InitiateRestart(const std::string& m, unsigned int t, bool f, unsigned int r) override {
        message = m;
        timeout = t;
        force = f;
        reason = r;
        return platform::PlatformOutcome::Ok();
    }
};

class FakeSharedMemory : public platform::ISharedMemory {
public:
    // The errno the next open throws; tests change it between calls.
    int error = ENOENT;
    std::unique_ptr<platform::ISharedMemoryObject> CreateOrOpen(const std::string&, std::size_t) override {
        throw launcher::core::IoError("unused", EINVAL);
    }
    std::unique_ptr<platform::ISharedMemoryObject> OpenExisting(const std::string&, bool) override {
        throw launcher::core::IoError("cannot open", error);
    }
    void Remove(const std::string&) noexcept override {}
};

class NativeUtilsTest : public testing::Test {
protected:
    std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
    std::shared_ptr<FakeLocks> locks = std::make_shared<FakeLocks>();
    std::shared_ptr<FakeProcesses> processes = std::make_shared<FakeProcesses>();
    std::shared_ptr<InMemorySink> sink = std::make_shared<InMemorySink>();
    // Must stay below the fakes: members are built in order of declaration, and this one copies
    // their pointers. Tests that need a restart or shared memory put in their own object, and
    // their changes to the fakes are seen here because the pointers are shared.
    NativeUtils::Facilities facilities{windows, locks, processes, nullptr, nullptr, nullptr, Logger::ToSink(sink)};

    NativeUtils::WindowHandle Find() {
        return NativeUtils::FindExistingInstanceWindow("Global\\Velmaride_SingleInstance", facilities);
    }
};

TEST_F(NativeUtilsTest, InstanceWindowIsSoughtOnlyWhileTheLockIsHeld) {
    processes->names[200] = "Launcher";
    // This window passes every other test: shown, of another process, with the right name. The
    // free lock alone explains the first result of 0.
    windows->windows = {{7, 200, true}};
    locks->held = false;
    EXPECT_EQ(Find(), 0u);
    EXPECT_TRUE(windows->calls.empty()) << "no window search without a running instance";
    locks->held = true;
    EXPECT_EQ(Find(), 7u);
}

TEST_F(NativeUtilsTest, InstanceWindowSkipsOwnHiddenForeignAndVanishedWindows) {
    processes->names[200] = "other-program";
    processes->names[300] = "Launcher";
    processes->names[400] = "LAUNCHER";  // the same executable under another letter case
    windows->windows = {
        {1, 100, true},   // our own window, shown
        {2, 300, false},  // the other instance's window before it is shown
        {3, 200, true},   // another program
        {4, 999, true},   // a process that ended meanwhile
        {5, 0, true},     // a window that names no process
        {6, 400, true},
        {8, 300, true},
    };
    // Windows 1 to 5 each fail for one reason, so 6 is the first that fits, its name matching
    // despite the capitals. Window 8 fits as well but comes later in the list.
    EXPECT_EQ(Find(), 6u);
    // Index 5 is window 6. With it gone the search reaches 8, and once that is removed too, only
    // unfit windows are left and the answer is 0.
    windows->windows.erase(windows->windows.begin() + 5);
    EXPECT_EQ(Find(), 8u);
    windows->windows.pop_back();
    EXPECT_EQ(Find(), 0u);
}

TEST_F(NativeUtilsTest, UnreachableWindowSystemGivesNoWindowAndSaysWhy) {
    processes->names[300] = "Launcher";
    // A window that would be found if the window system answered, so the 0 comes from the failure
    // and not from an empty list.
    windows->windows = {{6, 300, true}};
    windows->reachable = false;
    EXPECT_EQ(Find(), 0u);
    EXPECT_TRUE(sink->Contains("Window of the running instance not found"));
    EXPECT_TRUE(sink->Contains("No X display could be opened"));
}

TEST_F(NativeUtilsTest, ShowWindowRestoresOnlyMinimisedWindowsThenRaises) {
    NativeUtils::ShowWindow(5, facilities);
    // Window 5 is not minimised, so there is no restore before it is raised.
    EXPECT_EQ(windows->calls, (std::vector<std::string>{"foreground 5"}));
    windows->calls.clear();
    // Restoring has to come before raising; the whole list is compared, so swapping the two calls
    // fails the test.
    windows->iconic[5] = true;
    NativeUtils::ShowWindow(5, facilities);
    EXPECT_EQ(windows->calls, (std::vector<std::string>{"restore 5", "foreground 5"}));
}

TEST_F(NativeUtilsTest, DragWithoutWindowManagerIsLoggedNotRaised) {
    EXPECT_NO_THROW(NativeUtils::DragWindow(9, facilities));
    EXPECT_EQ(windows->calls, (std::vector<std::string>{"drag 9"}));
    // The function returns nothing, so the log is the one place where the reason for the failed
    // drag can be seen.
    EXPECT_TRUE(sink->Contains("No window manager is running"));
}

TEST_F(NativeUtilsTest, RestartAsksForTheSpecifiedRestart) {
    auto restart = std::make_shared<FakeRestart>();
    // Put into the facilities before the calls; the same pointer is kept so the recorded arguments
    // can be read afterwards.
    facilities.Restart = restart;
    EXPECT_TRUE(NativeUtils::EnableShutdownPrivilege(facilities));
    EXPECT_TRUE(NativeUtils::InitiateSystemRestart(facilities));
    EXPECT_EQ(restart->message, "System restart required.");
    EXPECT_EQ(restart->timeout, 30u);
    EXPECT_TRUE(restart->force);
    EXPECT_EQ(restart->reason, 0x40002u);
}

TEST_F(NativeUtilsTest, LinuxRestartStandInsReportWhatTheyDidNotDo) {
    facilities.Restart = nullptr;  // the Linux stand-in
    // Without a restart service both calls answer false and log it, so a caller can tell that
    // nothing was requested.
    EXPECT_FALSE(NativeUtils::EnableShutdownPrivilege(facilities));
    EXPECT_FALSE(NativeUtils::InitiateSystemRestart(facilities));
    EXPECT_TRUE(sink->Contains("Shutdown privilege not enabled"));
    EXPECT_TRUE(sink->Contains("System restart not requested"));
    EXPECT_NO_THROW(NativeUtils::AttachOrCreateConsole(facilities));
    EXPECT_NO_THROW(NativeUtils::ReleaseConsole(facilities));
}

TEST_F(NativeUtilsTest, MappingErrorsBecomeTheCodesCallersTest) {
    auto memory = std::make_shared<FakeSharedMemory>();
    facilities.SharedMemory = memory;
    // EACCES and EPERM fold into one access code, ENOENT becomes the not-found code, and EINVAL,
    // which has no code of its own here, passes through as its own number.
    const std::pair<int, std::uint32_t> cases[] = {
        {ENOENT, NativeUtils::ERROR_FILE_NOT_FOUND}, {EACCES, NativeUtils::ERROR_ACCESS_DENIED},
        {EPERM, NativeUtils::ERROR_ACCESS_DENIED},   {EINVAL, static_cast<std::uint32_t>(EINVAL)}};
    for (const auto& [error, code] : cases) {
        memory->error = error;
        // Cleared in every round, so a code left by the previous error cannot pass for this one.
        std::uint32_t lastError = 0;
        EXPECT_EQ(NativeUtils::MapExistingForRead("Local\\X", 260, lastError, facilities), nullptr);
        EXPECT_EQ(lastError, code) << error;
    }
}

TEST_F(NativeUtilsTest, MapsAnExistingBlockAndRefusesOneTooShort) {
    platform::PosixSharedMemory memory;
    // The process id keeps test runs at the same time from sharing a block.
    const std::string name = "Local\\LauncherNativeUtilsTest_" + std::to_string(getpid());
    {
        auto object = memory.CreateOrOpen(name, 260);
        // The view ends with this statement and the object with the braces. The block itself stays
        // under its name until Remove, so the mapping below can still find it.
        object->MapView(0, 260)->Bytes()[0] = 'a';
    }
    // Starts at a value that is not success, so the check below proves that the call wrote its
    // result.
    std::uint32_t lastError = 99;
    auto view = NativeUtils::MapExistingForRead(name, 260, lastError);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(lastError, NativeUtils::ERROR_SUCCESS);
    EXPECT_EQ(view->Bytes()[0], 'a');
    // The block was made with 260 bytes, so asking for 4096 must fail instead of giving a view
    // that runs past its end. Which error is reported is left open; it only must not be success.
    EXPECT_EQ(NativeUtils::MapExistingForRead(name, 4096, lastError), nullptr);
    EXPECT_NE(lastError, NativeUtils::ERROR_SUCCESS);
    // Takes the name away while the first view is still held. A new mapping by that name then
    // reports that it was not found.
    memory.Remove(name);
    EXPECT_EQ(NativeUtils::MapExistingForRead(name, 260, lastError), nullptr);
    EXPECT_EQ(lastError, NativeUtils::ERROR_FILE_NOT_FOUND);
}

}  // namespace
