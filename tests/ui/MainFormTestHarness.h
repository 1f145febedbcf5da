#pragma once
// The main window's services for tests, and a MainForm over the fake window platform.
#include <unistd.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "launcher/domain/OptionsFile.h"
#include "launcher/infrastructure/communication/SharedMemoryManager.h"
#include "launcher/infrastructure/game/ProcessScanner.h"
#include "launcher/infrastructure/game/SharedMemoryReader.h"
#include "launcher/infrastructure/network/dns/DnsMirrorProvider.h"
#include "launcher/infrastructure/network/dns/IDnsProvider.h"
#include "launcher/infrastructure/persistence/AccountRepository.h"
#include "launcher/platform/IMessageBox.h"
#include "launcher/platform/LinuxProcessInfo.h"
#include "launcher/platform/PosixSharedMemory.h"
#include "launcher/resources/Strings.h"
#include "launcher/ui/MainForm.h"
#include "support/CapturedLog.h"
#include "support/FakeMainWindow.h"
#include "support/ManualUiDispatcher.h"
#include "support/TempDir.h"

namespace launcher::tests {

class ScriptedDnsProvider final : public infrastructure::network::dns::IDnsProvider {
public:
    std::vector<std::string> GetTxtRecordsAsync(const std::string& domain, const core::CancellationToken&) override {
        std::lock_guard lock(_mutex);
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
    bool AskYesNo(std::string_view text, std::string_view title, platform::MessageBoxIcon icon) override {
        Show(text, title, icon);
        return false;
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
        settings.LauncherStartUrl = StartRecord;
        settings.UserDataFolder = dir / "data" / "Velmaride" / "LauncherData";
        settings.VersionText = "1.2.3.4";
        gameProgram = "kv" + std::to_string(getpid()) + ".exe";
        options->Program = "system\\" + gameProgram;
    }

    ui::MainForm::Services MakeServices() {
        using infrastructure::persistence::AccountCredentials;
        using infrastructure::persistence::AccountRepository;
        static int counter = 0;
        shared = std::make_shared<infrastructure::communication::SharedMemoryManager>(
            infrastructure::logging::Logger::Null(), nullptr,
            "LauncherMainFormTest_" + std::to_string(getpid()) + "_" + std::to_string(++counter));
        AccountRepository::Options repositoryOptions;
        repositoryOptions.AccountsFilePath = dir / "data" / "Velmaride" / "launcher.bin";
        repositoryOptions.Credentials = AccountCredentials(std::string("TESTKEY-MAINFORM"), 0x21, 0x90);
        repositoryOptions.OldLauncherFilePath = std::filesystem::path();
        accounts = std::make_shared<AccountRepository>(infrastructure::logging::Logger::Null(), shared, repositoryOptions);

        auto reader = std::make_shared<infrastructure::game::SharedMemoryReader>(
            infrastructure::logging::Logger::Null(), std::make_shared<platform::PosixSharedMemory>());
        auto currentOptions = options;
        auto scanner = std::make_shared<infrastructure::game::ProcessScanner>(
            infrastructure::logging::Logger::Null(), reader, [currentOptions] { return currentOptions; }, processes);

        ui::MainForm::Services services;
        services.DnsMirrorProvider = std::make_shared<infrastructure::network::dns::DnsMirrorProvider>(
            std::vector<std::shared_ptr<infrastructure::network::dns::IDnsProvider>>{dns},
            infrastructure::logging::Logger::Null());
        services.AccountRepository = accounts;
        services.ProcessScanner = scanner;
        return services;
    }

    TempDir dir;
    CapturedLog log;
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
        facilities.RunOnPool = [this](std::function<void()> work) {
            std::lock_guard lock(poolMutex);
            pool.push_back(std::move(work));
        };
        form = ui::MainForm::Create(log.logger, MakeServices(), facilities, settings);
        form->OnClosed([this] { ++closedCalls; });
        return *form;
    }

    // Runs pool work and window-thread work until neither has any left.
    void Pump() {
        for (bool ran = true; ran;) {
            ran = false;
            while (true) {
                std::function<void()> work;
                {
                    std::lock_guard lock(poolMutex);
                    if (pool.empty()) break;
                    work = std::move(pool.front());
                    pool.pop_front();
                }
                work();
                ran = true;
            }
            if (dispatcher->RunPending() > 0) ran = true;
        }
    }
    size_t PoolSize() {
        std::lock_guard lock(poolMutex);
        return pool.size();
    }

    FakeBrowserControl& Browser() { return *window->Browser(); }
    const std::vector<std::string>& Navigations() { return Browser().Navigations; }
    // Completes the navigation now running.
    void Complete(bool success, platform::WebErrorStatus status = platform::WebErrorStatus::Unknown) {
        Browser().CompleteNavigation(success, status);
        Pump();
    }
    void PageSends(const std::string& json) {
        Browser().ReceiveMessage(json);
        Pump();
    }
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
    std::mutex poolMutex;
    std::deque<std::function<void()>> pool;
    std::shared_ptr<ui::MainForm> form;
    int closedCalls = 0;
};

}  // namespace launcher::tests
