/*
 * Builds a real MainForm for tests on top of scripted platform parts and a temporary folder, so
 * the main window's logic runs without a real window, page, login server or game.
 * MainFormTestServices assembles the services: repositories, the process scanner and the game
 * launcher are real classes, while what they reach for outside is mostly replaced by small
 * recording or scripted fakes. MainFormHarness adds the window side and turns background work into
 * a queue. A test sets the public members first, then calls Make(), drives the form through Pump()
 * and the helpers that call it, and finally reads what the fakes recorded. The order counts,
 * because Make() picks up the services as they are at that moment.
 */
#pragma once
// The main window's services for tests, and a MainForm over the fake window platform.
#include <unistd.h>

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "launcher/application/configuration/ProgramSwitches.h"
#include "launcher/core/Errors.h"
#include "launcher/domain/OptionsFile.h"
#include "launcher/infrastructure/communication/SharedMemoryManager.h"
#include "launcher/infrastructure/game/GameLauncher.h"
#include "launcher/infrastructure/game/LoginServerChecker.h"
#include "launcher/infrastructure/game/ProcessScanner.h"
#include "launcher/infrastructure/game/SharedMemoryReader.h"
#include "launcher/infrastructure/network/IDownloadService.h"
#include "launcher/infrastructure/network/dns/DnsMirrorProvider.h"
#include "launcher/infrastructure/network/dns/IDnsProvider.h"
#include "launcher/infrastructure/persistence/AccountRepository.h"
#include "launcher/infrastructure/persistence/GameSettingsRepository.h"
#include "launcher/infrastructure/persistence/OptionsRepository.h"
#include "launcher/platform/IExternalLinkOpener.h"
#include "launcher/platform/IFileDialogs.h"
#include "launcher/platform/IMessageBox.h"
#include "launcher/platform/INameResolver.h"
#include "launcher/platform/INetworkAdapters.h"
#include "launcher/platform/IProcessStarter.h"
#include "launcher/platform/ITcpConnector.h"
#include "launcher/platform/IWindowSystem.h"
#include "launcher/platform/LinuxProcessInfo.h"
#include "launcher/platform/PosixSharedMemory.h"
#include "launcher/resources/Strings.h"
#include "launcher/ui/MainForm.h"
#include "support/CapturedLog.h"
#include "support/FakeMainWindow.h"
#include "support/ManualUiDispatcher.h"
#include "support/TempDir.h"
#include "ui/FakeUpdateService.h"

namespace launcher::tests {

// Answers each lookup with the same Records, whatever domain is asked and even if the token is
// cancelled. The call count and the domains are kept under a mutex and handed out as copies, so a
// test can read them while a lookup runs on another thread.
class ScriptedDnsProvider final : public infrastructure::network::dns::IDnsProvider {
public:
    std::vector<std::string> GetTxtRecordsAsync(const std::string& domain, const core::CancellationToken&) override {
        std::lock_guard lock(_mutex);
        // The count and the list grow together under one lock, so Calls() equals the number of
        // entries in Domains() once lookups have stopped.
        ++_calls;
        _domains.push_back(domain);
        return Records;
    }
    std::string_view Name() const override { return "ScriptedDnsProvider"; }
    int Calls() const {
        std::lock_guard lock(_mutex);
        return _calls;
    }
    std::vector<std::string> Domains() const {
        std::lock_guard lock(_mutex);
        return _domains;
    }

    // Set before the lookup runs.
    std::vector<std::string> Records;

private:
    mutable std::mutex _mutex;
    int _calls = 0;
    std::vector<std::string> _domains;
};

// Keeps each message in Boxes in the order shown instead of opening a window, so nothing blocks
// the test.
class RecordingMessageBox final : public platform::IMessageBox {
public:
    struct Shown {
        std::string Text;
        std::string Title;
        platform::MessageBoxIcon Icon;
    };
    std::vector<Shown> Boxes;
    void Show(std::string_view text, std::string_view title, platform::MessageBoxIcon icon) override {
        Boxes.push_back({std::string(text), std::string(title), icon});
    }
    // The question is recorded through Show, so questions and plain messages share Boxes and can't
    // be told apart there. The answer is No each time, so code behind a Yes isn't reached with
    // this fake.
    bool AskYesNo(std::string_view text, std::string_view title, platform::MessageBoxIcon icon) override {
        Show(text, title, icon);
        return false;
    }
};

// File dialogs that answer what the test scripted, recording what they were shown.
class ScriptedFileDialogs final : public platform::IFileDialogs {
public:
    // One answer serves both the open and the save dialog. A test that needs different answers has
    // to change it between the two calls.
    platform::FileDialogResult Answer{};
    std::vector<platform::FileDialogOptions> Opened;
    std::vector<platform::FileDialogOptions> Saved;
    platform::FileDialogResult ShowOpen(const platform::FileDialogOptions& options) override {
        Opened.push_back(options);
        return Answer;
    }
    platform::FileDialogResult ShowSave(const platform::FileDialogOptions& options) override {
        Saved.push_back(options);
        return Answer;
    }
};

// Records each address instead of starting a browser. An attempt that is set to fail is recorded
// too, so Opened counts attempts and not successes.
class RecordingLinkOpener final : public platform::IExternalLinkOpener {
public:
    std::vector<std::string> Opened;
    // While unset, Open reports success. Once set, each later Open fails with this text until the
    // test resets it.
    std::optional<std::string> Failure;
    platform::PlatformOutcome Open(std::string_view url) override {
        Opened.emplace_back(url);
        return Failure ? platform::PlatformOutcome::Failed(*Failure) : platform::PlatformOutcome::Ok();
    }
};

// The game side of the process table for the game launcher: which ids run and from where.
class ScriptedGameProcesses final : public platform::IProcessInfo {
public:
    // Adding an id that is already there replaces its path, as when a process id is reused by
    // another program.
    void Add(std::int64_t pid, std::string executable) {
        std::lock_guard lock(_mutex);
        _running[pid] = std::move(executable);
    }
    void End(std::int64_t pid) {
        std::lock_guard lock(_mutex);
        _running.erase(pid);
    }
    std::int64_t CurrentProcessId() const override { return 1; }
    // Gives only the last part of the stored path: "/tmp/t/game/system/kv77.exe" becomes
    // "kv77.exe". An id that isn't running gives nullopt, whereas GetExecutablePath throws for the
    // same id.
    std::optional<std::string> GetProcessName(std::int64_t pid) const override {
        std::lock_guard lock(_mutex);
        const auto found = _running.find(pid);
        if (found == _running.end()) return std::nullopt;
        return std::filesystem::path(found->second).filename().string();
    }
    std::vector<std::int64_t> ListProcessIds() const override {
        std::lock_guard lock(_mutex);
        std::vector<std::int64_t> ids;
        // The map is ordered by id, so the list comes out ascending whatever the order of the Add
        // calls.
        for (const auto& [pid, exe] : _running) ids.push_back(pid);
        return ids;
    }
    bool IsRunning(std::int64_t pid) const override {
        std::lock_guard lock(_mutex);
        return _running.contains(pid);
    }
    std::string GetExecutablePath(std::int64_t pid) const override {
        std::lock_guard lock(_mutex);
        const auto found = _running.find(pid);
        // A process that ended between listing and asking ends up here, so callers meet the same
        // exception type as for other failed system calls in these fakes.
        if (found == _running.end()) throw core::IoError("no such process", 2);
        return found->second;
    }

private:
    mutable std::mutex _mutex;
    std::map<std::int64_t, std::string> _running;
};

// Records the game starts; answers with NextProcessId, or fails.
class RecordingProcessStarter final : public platform::IProcessStarter {
public:
    // Returned for each start until the test changes it. Starting doesn't enter the id in
    // ScriptedGameProcesses: for 4242 to count as running, the test must also call Add(4242,
    // path).
    std::int64_t NextProcessId = 4242;
    bool Fail = false;
    std::int64_t Start(const platform::ProcessStartInfo& startInfo) override {
        std::lock_guard lock(_mutex);
        // Recorded before the failure check, so Starts() also holds the attempts that threw.
        Started.push_back(startInfo);
        if (Fail) throw core::IoError("Cannot start the program", 13);
        return NextProcessId;
    }
    std::vector<platform::ProcessStartInfo> Starts() {
        std::lock_guard lock(_mutex);
        return Started;
    }

private:
    std::mutex _mutex;
    std::vector<platform::ProcessStartInfo> Started;
};

// One window per game process the test lists; records which ones were brought forward.
class RecordingWindowSystem final : public platform::IWindowSystem {
public:
    std::vector<platform::TopLevelWindow> Windows;
    std::vector<platform::WindowHandle> Raised;
    platform::PlatformOutcome EnumerateWindows(std::vector<platform::TopLevelWindow>& windows) override {
        // Replaces whatever the caller's list held with a copy of the scripted windows, so later
        // changes to Windows show up only at the next enumeration.
        windows = Windows;
        return platform::PlatformOutcome::Ok();
    }
    // No window is ever reported as minimized, and Restore succeeds without a record. Only
    // SetForeground leaves a trace, in Raised.
    bool IsIconic(platform::WindowHandle) override { return false; }
    platform::PlatformOutcome Restore(platform::WindowHandle) override { return platform::PlatformOutcome::Ok(); }
    platform::PlatformOutcome SetForeground(platform::WindowHandle window) override {
        Raised.push_back(window);
        return platform::PlatformOutcome::Ok();
    }
    platform::PlatformOutcome BeginMoveDrag(platform::WindowHandle) override { return platform::PlatformOutcome::Ok(); }
};

// A single adapter with fixed values, so whatever the game launcher derives from the network
// hardware doesn't vary with the machine running the tests.
class OneAdapter final : public platform::INetworkAdapters {
public:
    std::vector<platform::NetworkAdapter> GetAdapters() const override {
        return {platform::NetworkAdapter{"eth0", 2, {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30}}};
    }
};

// Finds no address for any name, which keeps the login server check from sending real name
// queries.
class NoNames final : public platform::INameResolver {
public:
    std::vector<std::string> Resolve(const std::string&, const core::CancellationToken&) override { return {}; }
};

// Fails each connection at once with an IoError, so the login server check neither touches the
// network nor waits for a timeout.
class NoConnections final : public platform::ITcpConnector {
public:
    void ConnectAndClose(const std::string&, std::uint16_t, const core::CancellationToken&) override {
        throw core::IoError("refused", 111);
    }
};

// The services a main window needs, in a temporary folder: a DNS resolver the test scripts, a
// real accounts store (its shared block named for this process) and a real process scanner
// that looks for the game program "system\kv<pid>.exe".
class MainFormTestServices {
public:
    static constexpr const char* StartRecord = "launcher.velmaride.test";

    MainFormTestServices() {
        // The window's own texts in the neutral language.
        resources::Strings::SetCulture("en");
        // Only the settings are filled in here; the paths are composed, not created. The form gets
        // these settings in Make(), so a test can still change them before that call.
        settings.LauncherStartUrl = StartRecord;
        settings.UserDataFolder = dir / "data" / "Velmaride" / "LauncherData";
        settings.VersionText = "1.2.3.4";
        settings.LauncherFolder = (dir / "launcher").string() + "/";
        settings.DesktopFolder = (dir / "Desktop").string();
        settings.TempFolder = (dir / "tmp").string();
        // The scanner looks through the real process table, so the name carries this process's id
        // to keep test runs side by side from seeing each other's game. With id 77 it is
        // "kv77.exe", and Program becomes "system\kv77.exe".
        gameProgram = "kv" + std::to_string(getpid()) + ".exe";
        options->Program = "system\\" + gameProgram;
        // Done in the constructor body because options is declared after updates and doesn't exist
        // yet when updates is built. The fake service and the scanner thus start from the same
        // options object.
        updates->CurrentOptions = options;
    }

    // The game's executable as the game launcher finds it (an empty file: nothing runs it).
    std::filesystem::path GameExecutable() const { return dir / "game" / "system" / gameProgram; }
    // Call this when a test needs the program to be present on disk. The folders are created
    // first, since nothing in the constructor makes them.
    void InstallGameExecutable() {
        std::filesystem::create_directories(GameExecutable().parent_path());
        WriteText(GameExecutable(), "");
    }

    // Builds a fresh set of services from the members as they stand now, so engine and
    // downloadService must be set before this runs. It also fills shared and accounts, which are
    // null until then.
    ui::MainForm::Services MakeServices() {
        using infrastructure::persistence::AccountCredentials;
        using infrastructure::persistence::AccountRepository;
        static int counter = 0;
        // The process id separates test programs running at once, and the counter separates calls
        // within one program: with id 77 the first two names are "LauncherMainFormTest_77_1" and
        // "LauncherMainFormTest_77_2".
        shared = std::make_shared<infrastructure::communication::SharedMemoryManager>(
            infrastructure::logging::Logger::Null(), nullptr,
            "LauncherMainFormTest_" + std::to_string(getpid()) + "_" + std::to_string(++counter));
        AccountRepository::Options repositoryOptions;
        repositoryOptions.AccountsFilePath = dir / "data" / "Velmaride" / "launcher.bin";
        repositoryOptions.Credentials = credentials;
        repositoryOptions.OldLauncherFilePath = std::filesystem::path();
        accounts = std::make_shared<AccountRepository>(infrastructure::logging::Logger::Null(), shared, repositoryOptions);

        auto reader = std::make_shared<infrastructure::game::SharedMemoryReader>(
            infrastructure::logging::Logger::Null(), std::make_shared<platform::PosixSharedMemory>());
        // The scanner keeps this pointer. Changes made inside the options object reach it, but
        // pointing the options member at another object after this call doesn't.
        auto currentOptions = options;
        auto scanner = std::make_shared<infrastructure::game::ProcessScanner>(
            infrastructure::logging::Logger::Null(), reader, [currentOptions] { return currentOptions; }, processes);

        ui::MainForm::Services services;
        services.DnsMirrorProvider = std::make_shared<infrastructure::network::dns::DnsMirrorProvider>(
            std::vector<std::shared_ptr<infrastructure::network::dns::IDnsProvider>>{dns},
            infrastructure::logging::Logger::Null());
        services.AccountRepository = accounts;
        services.ProcessScanner = scanner;
        // A real engine wins over the scripted service when the test has set one.
        services.UpdateService = engine ? engine : std::shared_ptr<ui::IUpdateService>(updates);
        services.DownloadService = downloadService;
        services.GameSettingsRepository = gameSettings;

        infrastructure::game::GameLauncher::Facilities facilities;
        // The launcher sees the scripted process table, while the scanner above uses the real one.
        // A game added to gameProcesses is therefore visible to the launcher only.
        facilities.Processes = gameProcesses;
        facilities.Starter = starter;
        facilities.Windows = windows;
        facilities.Adapters = std::make_shared<OneAdapter>();
        infrastructure::game::GameLauncher::Options launcherOptions;
        launcherOptions.Switches = std::make_shared<application::configuration::ProgramSwitches>();
        launcherOptions.GameFolder = dir / "game";
        // The same credentials as the accounts store, so both sides work with one key.
        launcherOptions.Credentials = credentials;
        auto source = updates;
        // The options are asked from updates at each call, not copied once, so a test can change
        // them after the form is made. They come from updates even when engine is set.
        services.GameLauncher = std::make_shared<infrastructure::game::GameLauncher>(
            infrastructure::logging::Logger::Null(), launcherSettings, [source] { return source->GetCurrentOptions(); },
            std::make_shared<infrastructure::game::LoginServerChecker>(infrastructure::logging::Logger::Null(),
                                                                      launcherSettings, std::make_shared<NoNames>(),
                                                                      std::make_shared<NoConnections>()),
            gameSettings, facilities, launcherOptions);
        return services;
    }

    // Declared first because later members build their paths from it. Members are destroyed in
    // reverse order, so the folder also outlives the stores that keep files in it.
    TempDir dir;
    CapturedLog log;
    infrastructure::persistence::AccountCredentials credentials{std::string("TESTKEY-MAINFORM"), 0x21, 0x90};
    // Must stay above updates, whose initializer takes it. The login server checker and the game
    // launcher get this same repository, so a setting changed here reaches them all.
    std::shared_ptr<infrastructure::persistence::OptionsRepository> launcherSettings =
        std::make_shared<infrastructure::persistence::OptionsRepository>(infrastructure::logging::Logger::Null(),
                                                                         dir / "data" / "launcher-settings.json");
    std::shared_ptr<FakeUpdateService> updates = std::make_shared<FakeUpdateService>(launcherSettings);
    // A real engine in place of the scripted one, when set.
    std::shared_ptr<ui::IUpdateService> engine;
    // None unless the test sets one.
    std::shared_ptr<infrastructure::network::IDownloadService> downloadService;
    std::shared_ptr<infrastructure::persistence::GameSettingsRepository> gameSettings =
        std::make_shared<infrastructure::persistence::GameSettingsRepository>(
            infrastructure::logging::Logger::Null(), dir / "game" / "system" / "settings.ini");
    std::shared_ptr<ScriptedGameProcesses> gameProcesses = std::make_shared<ScriptedGameProcesses>();
    std::shared_ptr<RecordingProcessStarter> starter = std::make_shared<RecordingProcessStarter>();
    std::shared_ptr<RecordingWindowSystem> windows = std::make_shared<RecordingWindowSystem>();
    std::shared_ptr<ScriptedDnsProvider> dns = std::make_shared<ScriptedDnsProvider>();
    std::shared_ptr<platform::LinuxProcessInfo> processes = std::make_shared<platform::LinuxProcessInfo>();
    std::shared_ptr<domain::OptionsFile> options = std::make_shared<domain::OptionsFile>();
    std::string gameProgram;
    ui::MainForm::Settings settings;
    std::shared_ptr<infrastructure::communication::SharedMemoryManager> shared;
    std::shared_ptr<infrastructure::persistence::AccountRepository> accounts;
};

// A MainForm over the fake window, browser and window thread, with a pool whose work waits
// until the test runs it (on the test thread, which is the window thread).
class MainFormHarness : public MainFormTestServices {
public:
    // Disposes the form while the fakes, the queue and the services are still alive, since its
    // callbacks point into this object. Work still queued is then dropped without being run, along
    // with whatever it captured.
    ~MainFormHarness() {
        if (form) {
            form->Dispose();
            form.reset();
        }
        pool.clear();
    }

    ui::MainForm& Make() {
        ui::MainForm::Platform facilities;
        facilities.Window = window;
        facilities.Dispatcher = dispatcher;
        facilities.MessageBox = boxes;
        facilities.Processes = processes;
        facilities.FileDialogs = fileDialogs;
        facilities.LinkOpener = links;
        // Work is only queued here, never run, so a test can look at the form's state before its
        // background work happens. The lock allows queuing from other threads.
        facilities.RunOnPool = [this](std::function<void()> work) {
            std::lock_guard lock(poolMutex);
            pool.push_back(std::move(work));
        };
        form = ui::MainForm::Create(log.logger, MakeServices(), facilities, settings);
        // Registered after Create returns, so closedCalls counts only closings from this point on.
        form->OnClosed([this] { ++closedCalls; });
        return *form;
    }

    // Runs pool work and window-thread work until neither has any left.
    void Pump() {
        // Another round is needed whenever anything ran, because pool work can post to the window
        // thread and the reverse. If a job posts a window call that queues a second job, round one
        // runs the first job and the call, round two the second job, and round three finds nothing
        // and ends the loop.
        for (bool ran = true; ran;) {
            ran = false;
            while (true) {
                std::function<void()> work;
                {
                    std::lock_guard lock(poolMutex);
                    if (pool.empty()) break;
                    // The work is taken out under the lock but run after it is released. It may
                    // queue more work through RunOnPool, which takes the same non-recursive mutex
                    // and would otherwise deadlock.
                    work = std::move(pool.front());
                    pool.pop_front();
                }
                // As the shared pool does: a failure that escapes is reported, not raised.
                try {
                    work();
                } catch (const std::exception& ex) {
                    std::lock_guard lock(poolMutex);
                    // Pump itself doesn't fail, so a test that cares has to look at poolFailures.
                    // Exceptions not derived from std::exception still pass through to the test.
                    poolFailures.emplace_back(ex.what());
                }
                ran = true;
            }
            if (dispatcher->RunPending() > 0) ran = true;
        }
    }
    // Counts only pool work still waiting; calls pending on the window thread aren't included.
    size_t PoolSize() {
        std::lock_guard lock(poolMutex);
        return pool.size();
    }

    // The pointer is dereferenced directly, so the window must already have its browser. The
    // helpers below that use the page share this condition.
    FakeBrowserControl& Browser() { return *window->Browser(); }
    const std::vector<std::string>& Navigations() { return Browser().Navigations; }
    // Completes the navigation now running.
    void Complete(bool success, platform::WebErrorStatus status = platform::WebErrorStatus::Unknown) {
        Browser().CompleteNavigation(success, status);
        Pump();
    }
    // Hands the form a message as if the page had sent it, then runs everything it set off, so
    // results can be checked right after the call.
    void PageSends(const std::string& json) {
        Browser().ReceiveMessage(json);
        Pump();
    }
    // Moves the dispatcher's time forward first and pumps afterwards, so work that became due and
    // its follow-ups are finished on return.
    void Advance(std::chrono::milliseconds delta) {
        dispatcher->AdvanceBy(delta);
        Pump();
    }
    // Messages posted to the page and delivered to it, as JSON texts.
    std::vector<std::string> Delivered() {
        std::vector<std::string> texts;
        for (const auto& posted : Browser().Posted)
            if (posted.Delivered) texts.push_back(posted.Json);
        return texts;
    }

    std::shared_ptr<ManualUiDispatcher> dispatcher = std::make_shared<ManualUiDispatcher>();
    std::shared_ptr<FakeMainWindow> window = std::make_shared<FakeMainWindow>();
    std::shared_ptr<RecordingMessageBox> boxes = std::make_shared<RecordingMessageBox>();
    std::shared_ptr<ScriptedFileDialogs> fileDialogs = std::make_shared<ScriptedFileDialogs>();
    std::shared_ptr<RecordingLinkOpener> links = std::make_shared<RecordingLinkOpener>();
    std::vector<std::string> poolFailures;
    std::mutex poolMutex;
    std::deque<std::function<void()>> pool;
    // Null until Make() has run. Declared after the fakes and the pool, so it would be released
    // before them.
    std::shared_ptr<ui::MainForm> form;
    int closedCalls = 0;
};

}  // namespace launcher::tests
