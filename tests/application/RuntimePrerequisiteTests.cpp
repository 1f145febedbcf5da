/*
 * Drives RuntimeChecker and RuntimePrerequisites through in-memory fakes of the registry, the
 * signature check, the elevated runner, the message boxes and the browser query, so that no
 * installer or restart takes place. The fixtures own the fakes through shared pointers and hand
 * the same objects to the code under test, so a test scripts an answer, makes one call and reads
 * back what the fakes recorded. The tests loop over tables of cases inside one fixture, so
 * recorded calls and changed answers carry over from case to case unless the loop resets them.
 * What an installer run leads to is decided by its exit code, or by the lack of one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/application/RuntimeChecker.h"
#include "launcher/application/RuntimePrerequisites.h"
#include "launcher/resources/Strings.h"
#include "support/CapturedLog.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace launcher::application;
using namespace launcher::platform;
using launcher::tests::TempDir;
using Result = RuntimeChecker::RuntimeCheckResult;

// Holds its own copy of the values, so a change to the registry's table after opening does not
// reach a key that is already open.
class TableKey final : public IRegistryKey {
public:
    explicit TableKey(std::map<std::string, RegistryValue> values) : _values(std::move(values)) {}
    std::optional<RegistryValue> GetValue(const std::string& name) const override {
        const auto it = _values.find(name);
        // A missing name gives nullopt, which differs from a value that is present with another
        // type, such as the string "1".
        if (it == _values.end()) return std::nullopt;
        return it->second;
    }

private:
    std::map<std::string, RegistryValue> _values;
};

// Serves keys from a table by their full path and keeps a list of the paths asked for.
class TableRegistry final : public IRuntimeRegistry {
public:
    bool Is64Bit = true;
    std::map<std::string, std::map<std::string, RegistryValue>> Keys;
    std::vector<std::string> Opened;
    bool Is64BitOperatingSystem() const override { return Is64Bit; }
    std::unique_ptr<IRegistryKey> OpenLocalMachineKey(const std::string& path) override {
        // Noted before the lookup, so an attempt to open a key that does not exist is recorded
        // too; the registry test relies on this in its first case.
        Opened.push_back(path);
        const auto it = Keys.find(path);
        // A null pointer stands for a key that does not exist, while an existing key without
        // values would still give an object.
        return it == Keys.end() ? nullptr : std::make_unique<TableKey>(it->second);
    }
};

// Gives one scripted verdict for whatever file it is asked about. The failure text "not signed"
// matters, because the browser runtime test expects it at the end of the message shown to the
// user.
class FixedSignature final : public ICodeSignature {
public:
    bool Valid = true;
    std::vector<std::string> Checked;
    PlatformOutcome VerifyPublisher(const fs::path& file, const std::string& publisher) override {
        // Only the file name is kept, as the temporary folder in front of it differs between runs.
        Checked.push_back(file.filename().string() + " by " + publisher);
        return Valid ? PlatformOutcome::Ok() : PlatformOutcome::Failed("not signed");
    }
};

// Stands in for starting an elevated process. Answer gives the exit code, nullopt when no process
// started, or throws as a refused elevation would.
class ScriptedRunner final : public IElevatedRunner {
public:
    std::function<std::optional<int>()> Answer = [] { return std::optional<int>(0); };
    std::vector<std::string> Runs;
    std::optional<int> RunElevatedAndWait(const fs::path& program, const std::string& arguments) override {
        // Checks during the call that the file has been written before it is run; the tests look
        // for its removal afterwards. An EXPECT is needed here because ASSERT macros only work in
        // functions that return void.
        EXPECT_TRUE(fs::exists(program)) << "the installer is there while it runs";
        // Recorded before Answer is called, so a run whose answer throws or is nullopt still
        // counts as attempted.
        Runs.push_back(program.filename().string() + " " + arguments);
        return Answer();
    }
};

class RecordingBoxes final : public IMessageBox {
public:
    bool Answer = false;             // to questions
    std::vector<std::string> Shown;  // caption: text
    void Show(std::string_view text, std::string_view caption, MessageBoxIcon) override {
        Shown.push_back(std::string(caption) + ": " + std::string(text));
    }
    // Goes through Show, so questions and plain messages end up in one list in the order they
    // appeared.
    bool AskYesNo(std::string_view text, std::string_view caption, MessageBoxIcon icon) override {
        Show(text, caption, icon);
        return Answer;
    }
};

// Gives each test a fresh set of fakes and a 64-bit system on which the runtime is not installed.
class Prerequisites : public testing::Test {
protected:
    void SetUp() override {
        // The expected box texts are English literals, so the culture is pinned before anything is
        // built.
        launcher::resources::Strings::SetCulture("en");
        // Installed is 0 under the 64-bit key, which matches the default of TableRegistry and
        // makes CheckRuntime go on to the installer.
        registry->Keys[std::string(RuntimeChecker::RuntimeKey64)] = {{"Installed", std::int32_t{0}}};
    }
    // Builds a new checker around the shared fakes. The download callback captures this fixture,
    // so the checker must not outlive the test.
    RuntimeChecker Checker() {
        RuntimeChecker::Facilities facilities{registry, signature, runner,
                                              [this](const std::string& url) {
                                                  // Noted before the possible throw, so failed
                                                  // downloads are listed as well.
                                                  fetched.push_back(url);
                                                  if (fetchFails) throw std::runtime_error("404 Not Found");
                                                  return std::string("MZ installer");
                                              },
                                              dir.path()};
        return RuntimeChecker(log.logger, facilities);
    }

    TempDir dir;
    std::shared_ptr<TableRegistry> registry = std::make_shared<TableRegistry>();
    std::shared_ptr<FixedSignature> signature = std::make_shared<FixedSignature>();
    std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
    launcher::tests::CapturedLog log;
    std::vector<std::string> fetched;
    bool fetchFails = false;
};

// Only the integer 1 in Installed counts as installed: 0, the string "1" and a missing key do not.
// A missing Version does not change the result and is logged as Unknown.
TEST_F(Prerequisites, TheRegistryDecidesWhetherTheRuntimeIsInstalled) {
    struct Case {
        bool is64Bit;
        std::optional<std::map<std::string, RegistryValue>> key;  // under the key of that bitness
        bool installed;
        // With nullptr the log is not checked for that case.
        const char* logged;
    };
    const std::vector<Case> cases = {
        {true, std::nullopt, false,
         "Visual C++ Runtime registry key not found: SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x86"},
        {true, std::map<std::string, RegistryValue>{{"Installed", std::int32_t{0}}}, false, nullptr},
        {true, std::map<std::string, RegistryValue>{{"Installed", std::string("1")}}, false, nullptr},
        {true, std::map<std::string, RegistryValue>{{"Installed", std::int32_t{1}}}, true,
         "Visual C++ Runtime is installed. Version: Unknown, OS: 64-bit"},
        {false, std::map<std::string, RegistryValue>{{"Installed", std::int32_t{1}}, {"Version", std::string("v14.40")}},
         true, "Visual C++ Runtime is installed. Version: v14.40, OS: 32-bit"},
    };
    for (const auto& c : cases) {
        registry->Keys.clear();
        registry->Opened.clear();
        log.sink->Clear();
        registry->Is64Bit = c.is64Bit;
        // The path follows the bitness of the case, and nullopt in the key field leaves the table
        // empty, so opening it returns null.
        const std::string path(c.is64Bit ? RuntimeChecker::RuntimeKey64 : RuntimeChecker::RuntimeKey32);
        if (c.key) registry->Keys[path] = *c.key;
        EXPECT_EQ(Checker().IsRuntimeInstalled(), c.installed) << path;
        // Exactly one open of exactly this path: the checker must not try the key of the other
        // bitness as well.
        EXPECT_EQ(registry->Opened, std::vector<std::string>{path});
        if (c.logged) {
            EXPECT_TRUE(log.HasMessage(c.logged)) << c.logged;
        }
    }
}

// Follows CheckRuntime from download through signature check and run to deletion. The registry
// keeps saying 0 throughout, so RuntimeReady in the first case comes from exit code 0 and not from
// a second look at the key.
TEST_F(Prerequisites, InstallerOutcomes) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        Result result;
        // Whether the runner was reached. A failed download and a refused signature must both stop
        // before it.
        bool ran;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"success", [&] { runner->Answer = [] { return std::optional<int>(0); }; }, Result::RuntimeReady, true,
         "VC++ Runtime installed successfully"},
        {"restart", [&] { runner->Answer = [] { return std::optional<int>(3010); }; }, Result::RuntimeRestartRequired,
         true, "VC++ Runtime installed, but system reboot is required"},
        {"failure code", [&] { runner->Answer = [] { return std::optional<int>(1603); }; }, Result::RuntimeInstallFailed,
         true, "VC++ Runtime installation failed with exit code 1603"},
        {"not started", [&] { runner->Answer = [] { return std::optional<int>(); }; }, Result::RuntimeInstallFailed,
         true, "Failed to start VC++ Runtime installer"},
        {"elevation refused",
         [&] { runner->Answer = []() -> std::optional<int> { throw std::runtime_error("The operation was canceled by the user."); }; },
         Result::RuntimeInstallFailed, true, "Error installing VC++ Runtime"},
        {"download failed", [&] { fetchFails = true; }, Result::RuntimeInstallFailed, false, "Error installing VC++ Runtime"},
        {"signature refused", [&] { signature->Valid = false; }, Result::RuntimeInstallFailed, false, nullptr},
    };
    for (const auto& c : cases) {
        runner->Runs.clear();
        // Each case changes only its own setting, so the others go back to working values first.
        // The runner's answer is left as the previous case set it, which does no harm in the last
        // two cases because they must not reach the runner.
        signature->Valid = true;
        fetchFails = false;
        log.sink->Clear();
        c.arrange();
        EXPECT_EQ(Checker().CheckRuntime(), c.result) << c.what;
        EXPECT_EQ(runner->Runs.size(), c.ran ? 1u : 0u) << c.what;
        if (c.ran) {
            EXPECT_EQ(runner->Runs[0], "vc_redist.x86.exe /install /quiet /norestart");
        }
        if (c.logged) {
            EXPECT_TRUE(log.HasMessage(c.logged)) << c.what;
        }
        // Deletion is expected on every path, including the one where the runner throws.
        EXPECT_FALSE(fs::exists(dir / "vc_redist.x86.exe")) << c.what << ": the installer is deleted";
    }
    // These two lists are not cleared in the loop, so the front entries come from the first case.
    EXPECT_EQ(fetched.front(), RuntimeChecker::VC_RUNTIME_DOWNLOAD_URL);
    EXPECT_EQ(signature->Checked.front(), "vc_redist.x86.exe by Microsoft Corporation");
}

// Adds the user-facing fakes to the same registry, runner and signature, so a checker from
// Checker() and the steps from Steps() act on one shared state.
class PrerequisiteSteps : public Prerequisites {
protected:
    RuntimePrerequisites Steps() {
        RuntimePrerequisites::Facilities facilities;
        facilities.MessageBox = boxes;
        facilities.Browser = browser;
        facilities.Runner = runner;
        facilities.Signature = signature;
        // Read when the step asks for it, so a case may set the bootstrapper at any time before
        // the call; nullopt means none is carried.
        facilities.BootstrapperResource = [this] { return bootstrapper; };
        // Restarts and waits are only counted or noted, so the tests neither restart the machine
        // nor slow down.
        facilities.RestartSystem = [this] {
            ++restarts;
            return restartWorks;
        };
        facilities.Sleep = [this](std::chrono::milliseconds duration) { slept.push_back(duration.count()); };
        facilities.TempFolder = dir.path();
        return RuntimePrerequisites(log.logger, facilities);
    }

    class FixedBrowser final : public IBrowserRuntime {
    public:
        // The second member is the version when installed, and the error text when the state is
        // Failed.
        BrowserRuntimeVersion Version{BrowserRuntimeVersion::State::Installed, "2.50.6"};
        BrowserRuntimeVersion QueryVersion() override { return Version; }
    };

    std::shared_ptr<RecordingBoxes> boxes = std::make_shared<RecordingBoxes>();
    std::shared_ptr<FixedBrowser> browser = std::make_shared<FixedBrowser>();
    std::optional<std::string> bootstrapper;
    int restarts = 0;
    bool restartWorks = true;
    std::vector<long> slept;
};

// Maps each checker result to an outcome, an exit code and the boxes shown. Code 1603 leads to
// Exit with 1, while 3010 leads to Exit with 0 whether the user agrees, declines or the restart
// cannot be started.
TEST_F(PrerequisiteSteps, VisualCppOutcomesAndTheRestartQuestion) {
    struct Case {
        const char* what;
        std::optional<int> installerCode;  // nullopt: the runtime is installed
        bool answer;  // Yes
        bool restartWorks;
        PrerequisiteOutcome::Kind action;
        int exitCode;
        // Counts attempts, so a restart that was tried and refused by the system is 1 as well.
        int restarts;
        std::vector<std::string> boxes;
    };
    const std::string restartQuestion =
        "Restart Required: A system restart is required to complete the game client install operation.\r\n\r\n"
        "Warning: Restarting will close all applications. Save your work before proceeding.\r\n\r\n"
        "Do you want to restart your computer now?";
    const std::vector<Case> cases = {
        {"installed", std::nullopt, false, true, PrerequisiteOutcome::Kind::Continue, 0, 0, {}},
        {"failed", 1603, false, true, PrerequisiteOutcome::Kind::Exit, 1, 0,
         {"Installation Failed: Failed to install Microsoft Visual C++ redistributable.\r\n\r\nThe application will now exit."}},
        {"restart declined", 3010, false, true, PrerequisiteOutcome::Kind::Exit, 0, 0, {restartQuestion}},
        {"restart accepted", 3010, true, true, PrerequisiteOutcome::Kind::Exit, 0, 1, {restartQuestion}},
        {"restart refused", 3010, true, false, PrerequisiteOutcome::Kind::Exit, 0, 1,
         {restartQuestion,
          "Restart Failed: Failed to initiate system restart.\r\n\r\nPlease restart your computer manually to complete installation."}},
    };
    for (const auto& c : cases) {
        boxes->Shown.clear();
        boxes->Answer = c.answer;
        restarts = 0;
        slept.clear();
        restartWorks = c.restartWorks;
        // No installer code becomes Installed = 1, any code becomes 0. For example 3010 gives 0,
        // so the checker runs the installer and receives 3010 from the runner.
        registry->Keys[std::string(RuntimeChecker::RuntimeKey64)] = {{"Installed", std::int32_t{c.installerCode ? 0 : 1}}};
        runner->Answer = [code = c.installerCode] { return code; };
        auto checker = Checker();
        const auto outcome = Steps().CheckAndInstallVCRuntime(checker);
        EXPECT_EQ(outcome.Action, c.action) << c.what;
        EXPECT_EQ(outcome.ExitCode, c.exitCode) << c.what;
        EXPECT_EQ(restarts, c.restarts) << c.what;
        EXPECT_EQ(boxes->Shown, c.boxes) << c.what;
        // The one-second wait belongs only to a restart that was accepted and really started;
        // declining or a failed attempt must not wait.
        EXPECT_EQ(slept, (c.restarts == 1 && c.restartWorks ? std::vector<long>{1000} : std::vector<long>{})) << c.what;
    }
}

// Covers the WebView2 step from the version query to the installer's exit code. Code 0 asks for a
// relaunch with the same arguments, code 5 ends with 1, and an installer that never started lets
// the launcher continue without a box.
TEST_F(PrerequisiteSteps, BrowserRuntimeOutcomes) {
    using State = BrowserRuntimeVersion::State;
    struct Case {
        const char* what;
        State state;
        const char* versionText;
        std::optional<std::string> bootstrapper;
        bool signatureValid;
        std::optional<int> installerCode;
        PrerequisiteOutcome::Kind action;
        int exitCode;
        std::string box;  // empty: none
    };
    const std::vector<Case> cases = {
        {"present", State::Installed, "2.50.6", std::nullopt, true, 0, PrerequisiteOutcome::Kind::Continue, 0, ""},
        {"query failed", State::Failed, "library damaged", std::nullopt, true, 0, PrerequisiteOutcome::Kind::Exit, 1,
         "Error: Failed to initialize WebView2: library damaged"},
        {"not carried", State::NotInstalled, "", std::nullopt, true, 0, PrerequisiteOutcome::Kind::Exit, 1,
         "Installation Failed: Failed to install WebView2 Runtime: WebView2 installer resource not found in assembly"},
        {"unsigned", State::NotInstalled, "", "MZ boot", false, 0, PrerequisiteOutcome::Kind::Exit, 1,
         "Installation Failed: Failed to install WebView2 Runtime: The WebView2 installer's signature was not accepted: "
         "not signed"},
        {"installed", State::NotInstalled, "", "MZ boot", true, 0, PrerequisiteOutcome::Kind::RestartWithSameArguments,
         0, ""},
        {"installer failed", State::NotInstalled, "", "MZ boot", true, 5, PrerequisiteOutcome::Kind::Exit, 1,
         "Installation Failed: Failed to install WebView2 Runtime: Installation failed with exit code 5"},
        {"not started", State::NotInstalled, "", "MZ boot", true, std::nullopt, PrerequisiteOutcome::Kind::Continue, 0,
         ""},
    };
    for (const auto& c : cases) {
        boxes->Shown.clear();
        runner->Runs.clear();
        browser->Version = {c.state, c.versionText};
        bootstrapper = c.bootstrapper;
        signature->Valid = c.signatureValid;
        runner->Answer = [code = c.installerCode] { return code; };
        const auto outcome = Steps().CheckAndInstallWebView2();
        EXPECT_EQ(outcome.Action, c.action) << c.what;
        EXPECT_EQ(outcome.ExitCode, c.exitCode) << c.what;
        EXPECT_EQ(boxes->Shown, (c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box})) << c.what;
        // The installer may run only when a bootstrapper is carried and its signature is accepted.
        // The case "not started" counts as a run too, since the runner records the attempt before
        // answering.
        const bool ran = c.bootstrapper && c.signatureValid;
        EXPECT_EQ(runner->Runs, (ran ? std::vector<std::string>{"MicrosoftEdgeWebview2Setup.exe /silent /install"}
                                     : std::vector<std::string>{}))
            << c.what;
    }
    // Checked after the loop, so it looks at the folder as the last case left it, the one where
    // the runner returned no exit code.
    EXPECT_FALSE(fs::exists(dir / "MicrosoftEdgeWebview2Setup.exe")) << "deleted when no process started";
}

}  // namespace
