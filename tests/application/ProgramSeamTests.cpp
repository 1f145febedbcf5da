// Program::Main in this process, with its seams filled by the test: the order of the steps
// and the exit code of each way out. Each test runs in a process of its own (ctest), so the
// working folder and the environment may be changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "launcher/application/Program.h"
#include "launcher/application/ServiceProvider.h"
#include "launcher/ui/UpdateServiceAdapter.h"
#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/platform/ConsoleMessageBox.h"
#include "launcher/platform/FileInstanceLock.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using launcher::application::PrerequisiteOutcome;
using launcher::application::Program;
using launcher::application::configuration::ProjectConfig;

class ProgramSeams : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "game");
        fs::create_directories(dir / "tmp");
        // The tests look for the log in dir / "game" / "Logs", a path that Main reaches through
        // the working folder.
        ASSERT_EQ(chdir((dir / "game").c_str()), 0);
        // Tests that take the instance lock themselves do so in dir / "tmp". Main must arrive at
        // the same folder, or the two would not meet on one lock.
        setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ProjectConfig::SetLauncherFolder(dir.path());
        ProjectConfig::SetLocalApplicationDataFolder(std::nullopt);

        seams.ConfigureServices = [this] {
            steps.push_back("services");
            return std::shared_ptr<launcher::application::ServiceProvider>();
        };
        // The throw comes before the return, so selfUpdateThrows wins if both fields are set. A
        // true result means that Main has to end with 0 without going on to the prerequisites.
        seams.CheckForSelfUpdate = [this](const auto&) {
            steps.push_back("self-update");
            if (selfUpdateThrows) throw std::runtime_error("descriptor server exploded");
            return selfUpdateEnds;
        };
        // This seam records no step, so the expected lists never mention it.
        seams.CreateMessageBox = [](bool) { return std::make_shared<launcher::platform::ConsoleMessageBox>(); };
        seams.CheckPrerequisites = [this](const auto&) {
            steps.push_back("prerequisites");
            return prerequisites;
        };
        seams.OpenDisplay = [this] {
            steps.push_back("display");
            return display;
        };
        // 7 is a code that no other way out gives (those end with 0 or 1), so a 7 from Run shows
        // that Main passed on the window's own result.
        seams.RunMainWindow = [this] {
            steps.push_back("window");
            if (windowThrows) throw std::logic_error("window went wrong");
            return 7;
        };
    }
    // TearDown runs before the members are destroyed, so the process has left the temporary folder
    // by the time dir goes.
    void TearDown() override { ASSERT_EQ(chdir("/"), 0); }

    int Run(std::vector<std::string> args = {}) { return Program::Main(args, seams); }
    // The directory iterator throws if there is no Logs folder, so call this only after a run that
    // has logged. The files are joined in no particular order; search the text for single lines
    // and don't rely on what follows what.
    std::string LogText() {
        std::string text;
        for (const auto& entry : fs::directory_iterator(dir / "game" / "Logs"))
            text += launcher::tests::ReadText(entry.path());
        return text;
    }

    launcher::tests::TempDir dir;
    Program::StartupSeams seams;
    std::vector<std::string> steps;
    // The defaults from here on describe a start that goes all the way: no update installed,
    // prerequisites met, a display, and a window that returns normally.
    bool selfUpdateEnds = false;
    bool selfUpdateThrows = false;
    // Exit(code) makes Main end with that code before the window; Continue() lets it go on.
    PrerequisiteOutcome prerequisites = PrerequisiteOutcome::Continue();
    bool display = true;
    bool windowThrows = false;
};

using Steps = std::vector<std::string>;

TEST_F(ProgramSeams, TheStepsRunInOrderAndTheWindowGivesTheExitCode) {
    EXPECT_EQ(Run(), 7);
    // The display is opened before the self-update and the prerequisites, although the window
    // comes last.
    EXPECT_EQ(steps, (Steps{"services", "display", "self-update", "prerequisites", "window"}));
    // The seam returned no provider, so this also shows that the localization does not depend on
    // one.
    ASSERT_NE(Program::Localization(), nullptr);
    // The lock is free again once Main has returned.
    EXPECT_NE(launcher::platform::FileInstanceLock(dir / "tmp").TryAcquire(Program::MutexName()), nullptr);
}

TEST_F(ProgramSeams, EachWayOutHasItsExitCode) {
    // arrange changes the fixture's fields for one case. A null logged means that the log is not
    // looked at.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int exitCode;
        Steps steps;
        const char* logged;
    };
    // Two cases do not stop where the trouble arises. A self-update that throws is logged and the
    // start goes on to the window, hence 7 and all five steps. A missing display is known at the
    // second step, but the self-update and the prerequisites still run before Main ends with 1.
    const std::vector<Case> cases = {
        {"self-update installed", [&] { selfUpdateEnds = true; }, 0, {"services", "display", "self-update"}, nullptr},
        {"self-update failed",
         [&] { selfUpdateThrows = true; },
         7,
         {"services", "display", "self-update", "prerequisites", "window"},
         "Failed to check for launcher updates"},
        {"prerequisite failed", [&] { prerequisites = PrerequisiteOutcome::Exit(1); }, 1,
         {"services", "display", "self-update", "prerequisites"}, nullptr},
        {"reboot question answered", [&] { prerequisites = PrerequisiteOutcome::Exit(0); }, 0,
         {"services", "display", "self-update", "prerequisites"}, nullptr},
        {"no display", [&] { display = false; }, 1, {"services", "display", "self-update", "prerequisites"},
         "No display: the main window cannot be shown"},
        {"window crashed",
         [&] { windowThrows = true; },
         1,
         {"services", "display", "self-update", "prerequisites", "window"},
         "Unhandled exception occurred. IsTerminating: True"},
    };
    // All cases share one fixture and one process, so everything an earlier case changed is put
    // back first. Without that, the second case would still have selfUpdateEnds set and would stop
    // at the self-update with 0.
    for (const auto& c : cases) {
        steps.clear();
        selfUpdateEnds = selfUpdateThrows = windowThrows = false;
        prerequisites = PrerequisiteOutcome::Continue();
        display = true;
        // With the old logs gone, a line found below can only come from this case's run.
        fs::remove_all(dir / "game" / "Logs");
        // This has to follow the resets, which would otherwise undo it.
        c.arrange();
        EXPECT_EQ(Run(), c.exitCode) << c.what;
        EXPECT_EQ(steps, c.steps) << c.what;
        // Searching for a null pointer is undefined, so cases without an expected line must not
        // get here.
        if (c.logged) {
            EXPECT_NE(LogText().find(c.logged), std::string::npos) << c.what;
        }
    }
}

TEST_F(ProgramSeams, SkippingTheSelfUpdateNeverAsksForIt) {
    EXPECT_EQ(Run({"--skip-self-update"}), 7);
    // The seam is not even called, yet the log still tells of the skipped check under the
    // self-update service's name.
    EXPECT_EQ(steps, (Steps{"services", "display", "prerequisites", "window"}));
    EXPECT_NE(LogText().find("[Launcher.Infrastructure.SelfUpdate.SelfUpdateService] Self-update check skipped "
                             "(--skip-self-update flag)"),
              std::string::npos);
}

TEST_F(ProgramSeams, ASecondStartRunsNoStepAtAll) {
    // The FileInstanceLock is a temporary; the returned object is what keeps the lock, so held
    // must live until Run is over.
    const auto held = launcher::platform::FileInstanceLock(dir / "tmp").TryAcquire(Program::MutexName());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(Run({"--debug"}), 0);
    // The lock is tried before the services are composed and before a log is started, so a second
    // start leaves no trace of either.
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(fs::exists(dir / "game" / "Logs"));
}

// The launcher's own composition, in this process: every step that uses the services gets
// the ones composed at step 11, and they go again at the orderly end.
TEST_F(ProgramSeams, TheLaunchersCompositionServesEveryStepUntilTheEnd) {
    auto own = Program::DefaultSeams();
    own.OpenDisplay = [] { return true; };  // the window loop below stands in for GTK's
    own.CreateMessageBox = seams.CreateMessageBox;
    std::shared_ptr<launcher::application::ServiceProvider> seen;
    own.RunMainWindow = [&] {
        // Services() is read while Main is still running, since it is null afterwards. The copied
        // shared pointer keeps the provider alive for the checks that follow.
        seen = Program::Services();
        return 3;
    };

    // Without its installation file the self-update would ask the public resolvers; its way
    // through the gate is tested on a display (selfupdate_window_tests).
    EXPECT_EQ(Program::Main({"--skip-self-update"}, own), 3);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(Program::Services(), nullptr) << "released by the orderly end";
    // Unlike the provider, the localization stays available after Main, and it is the same object
    // that the provider gave out.
    EXPECT_EQ(Program::Localization(), seen->Localization());
    // Pairing each name with its result lets a failure in the loop say which service is missing.
    const std::vector<std::pair<const char*, bool>> made = {
        {"DownloadClient", seen->DownloadClient() != nullptr},
        {"DnsMirrorProvider", seen->DnsMirrorProvider() != nullptr},
        {"DownloadService", seen->DownloadService() != nullptr},
        {"CompressionProviderFactory", seen->CompressionProviderFactory() != nullptr},
        {"SharedMemoryManager", seen->SharedMemoryManager() != nullptr},
        {"AccountRepository", seen->AccountRepository() != nullptr},
        {"OptionsRepository", seen->OptionsRepository() != nullptr},
        {"UpdaterIniRepository", seen->UpdaterIniRepository() != nullptr},
        {"GameSettingsRepository", seen->GameSettingsRepository() != nullptr},
        {"FileVerifier", seen->FileVerifier() != nullptr},
        {"PatchListParser", seen->PatchListParser() != nullptr},
        {"OptionsFileParser", seen->OptionsFileParser() != nullptr},
        {"RuntimeChecker", seen->RuntimeChecker() != nullptr},
        {"SharedMemoryReader", seen->SharedMemoryReader() != nullptr},
        {"ProcessScanner", seen->ProcessScanner() != nullptr},
        {"GameLauncher", seen->GameLauncher() != nullptr},
        {"UpdateService", seen->UpdateService() != nullptr},
        {"SelfUpdateService", seen->SelfUpdateService() != nullptr},
        {"LoginServerChecker", seen->LoginServerChecker() != nullptr},
        {"SelfUpdateDispatcher", seen->SelfUpdateDispatcher() != nullptr}};
    for (const auto& [service, present] : made) EXPECT_TRUE(present) << service;
    // The window gets the same objects as everything else.
    const auto window = seen->MainFormServices();
    // These compare pointers: a second instance made for the window would fail even if it behaved
    // alike.
    EXPECT_EQ(window.DnsMirrorProvider, seen->DnsMirrorProvider());
    EXPECT_EQ(window.AccountRepository, seen->AccountRepository());
    EXPECT_EQ(window.ProcessScanner, seen->ProcessScanner());
    EXPECT_EQ(window.DownloadService, seen->DownloadService());
    EXPECT_EQ(window.GameLauncher, seen->GameLauncher());
    EXPECT_EQ(window.GameSettingsRepository, seen->GameSettingsRepository());
    // The window sees the update service through an adapter, so the identity check has to go
    // through Service(). The cast gives null for any other type, which the assertion catches
    // before the pointer is used.
    const auto engine = std::dynamic_pointer_cast<launcher::ui::UpdateServiceAdapter>(window.UpdateService);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->Service(), seen->UpdateService());
    EXPECT_EQ(launcher::application::ServiceProvider::MainFormSettings().VersionText, "1.0.0.0");
    // The runtime check ran with the composed checker.
    EXPECT_NE(LogText().find("[Launcher.Application.RuntimeChecker] Visual C++ Runtime is installed. Version: glibc"),
              std::string::npos)
        << LogText();
}

}  // namespace
