#pragma once
// The launcher's one main window: a borderless window filled by the browser control, invisible
// until a page has loaded. It sets the browser up, chooses and loads the page (a remote page
// named by DNS, or the carried copy), takes the page's requests (WebRequestDispatcher), posts
// messages to the page from any thread (SendMessageToWeb), watches the running game clients
// every five seconds, and offers the page drag, minimise and close. The page's requests are
// served by three groups it owns (UpdateRequests, AccountRequests, GameRequests) and by a few
// handlers of its own (language, speed limit, external links).
//
// Threads: everything runs on the window thread (the dispatcher's) except the DNS lookup, the
// process monitor's passes and the requests' pool parts, which run on workers. Workers reach
// the window only through SendMessageToWeb and the dispatcher.
//
// Lifetime: made once with Create and shown with Show. Closing the window (the page's "close",
// an exit request, the desktop) disposes it on the window thread and then calls the OnClosed
// handler, where the owner ends the window loop and shuts the dispatcher down; workers still
// running keep the object alive but no longer reach the window.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/application/configuration/OfflineMode.h"
#include "launcher/application/serialization/LauncherJsonContext.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/domain/WebMessage.h"
#include "launcher/domain/WebMessageBase.h"
#include "launcher/infrastructure/game/GameLauncher.h"
#include "launcher/infrastructure/game/ProcessScanner.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/network/IDownloadService.h"
#include "launcher/infrastructure/network/dns/DnsMirrorProvider.h"
#include "launcher/infrastructure/persistence/AccountRepository.h"
#include "launcher/infrastructure/persistence/GameSettingsRepository.h"
#include "launcher/platform/IBrowserControl.h"
#include "launcher/platform/IExternalLinkOpener.h"
#include "launcher/platform/IFileDialogs.h"
#include "launcher/platform/IMainWindow.h"
#include "launcher/platform/IMessageBox.h"
#include "launcher/platform/IProcessInfo.h"
#include "launcher/platform/IUiDispatcher.h"
#include "launcher/ui/EmbeddedUiServer.h"
#include "launcher/ui/IResourceStore.h"
#include "launcher/ui/IUpdateService.h"
#include "launcher/ui/WebRequestDispatcher.h"

namespace launcher::ui {

class UpdateRequests;
class AccountRequests;
class GameRequests;

class MainForm : public std::enable_shared_from_this<MainForm> {
    struct CreateTag {
        explicit CreateTag() = default;
    };

public:
    static constexpr std::string_view LogCategory = "MainForm";
    static constexpr platform::RgbColor BackgroundColor{21, 26, 22};
    static constexpr std::chrono::milliseconds UrlValidationTimeout{10000};
    static constexpr std::chrono::milliseconds ProcessMonitorPeriod{5000};
    // The carried file that serves as the window's icon.
    static constexpr std::string_view IconResourceName = "wwwroot\\favicon.ico";
    // Registered in front of every document and frame without "--dev-tools": F5 and Ctrl+R
    // (with any other modifier) do nothing in the page.
    static const std::string_view KeyBlockerScript;
    // "window.__LAUNCHER_VERSION__ = '<version>';", registered in front of every document.
    static std::string VersionScript(std::string_view versionText);

    // Held for the window's life, not owned. None may be null unless its comment says so.
    struct Services {
        // The remote page addresses (DNS TXT).
        std::shared_ptr<const infrastructure::network::dns::DnsMirrorProvider> DnsMirrorProvider{};
        // The accounts the page lists, edits, imports and exports and plays with.
        std::shared_ptr<infrastructure::persistence::AccountRepository> AccountRepository{};
        // Finds the game clients running with stored accounts (the process monitor).
        std::shared_ptr<const infrastructure::game::ProcessScanner> ProcessScanner{};
        // The update engine: the update requests, its five events (attached when the form is
        // made, detached at disposal), the pause switch, the language, the first-run rule, the
        // options file now held (the server list, "close after a start") and the launcher
        // settings store (speed limit, install path).
        std::shared_ptr<IUpdateService> UpdateService{};
        // Its mirror list, for "reset-blocked-mirrors". May be null: the request then only logs.
        std::shared_ptr<infrastructure::network::IDownloadService> DownloadService{};
        // Starts the game client, tells whether one runs and brings its window forward.
        std::shared_ptr<infrastructure::game::GameLauncher> GameLauncher{};
        // The game's "settings.ini": its display options and the language.
        std::shared_ptr<infrastructure::persistence::GameSettingsRepository> GameSettingsRepository{};
    };

    struct Platform {
        // Made with WindowOptions(); the window thread is the dispatcher's.
        std::shared_ptr<platform::IMainWindow> Window{};
        std::shared_ptr<platform::IUiDispatcher> Dispatcher{};
        std::shared_ptr<platform::IMessageBox> MessageBox{};
        std::shared_ptr<const platform::IProcessInfo> Processes{};
        // The account import and export dialogs, owned by the window.
        std::shared_ptr<platform::IFileDialogs> FileDialogs{};
        // Opens "open-external-link" addresses with the desktop's default program.
        std::shared_ptr<platform::IExternalLinkOpener> LinkOpener{};
        // Starts work on a worker and returns at once. Empty: the shared thread pool.
        std::function<void(std::function<void()>)> RunOnPool{};
    };

    // Fixed for the process; FromProcess() takes them from the installation and the switches.
    struct Settings {
        // The DNS name whose TXT record lists the remote page addresses.
        std::string LauncherStartUrl{};
        application::configuration::OfflineMode OfflineMode = application::configuration::OfflineMode::Disabled;
        bool IsOfflineMode = false;      // "--offline-mode"
        bool IsDevToolsEnabled = false;  // "--dev-tools"
        // The launcher's version for the pages; empty gives "0.0.0".
        std::string VersionText = "0.0.0";
        // The browser's cookies, storage and caches; made owner-only when missing.
        std::filesystem::path UserDataFolder{};
        // The carried web UI and the icon. Null: the bundle built into the executable.
        std::shared_ptr<const IResourceStore> Resources{};
        // "--skip-update": "start-update" reports a finished update without running one.
        bool SkipGameUpdate = false;
        // The launcher's own folder with a trailing separator: the install path of the first
        // run and the folder the location check judges.
        std::string LauncherFolder{};
        // The user's desktop folder and temporary folder, where the launcher must not run from.
        std::string DesktopFolder{};
        std::string TempFolder{};
        // The user's decimal separator, for the sizes the player reads ("insufficient-disk-space").
        char DecimalSeparator = '.';

        // ProjectConfig's start address, offline mode, data folder (<local data>/<project>/
        // "LauncherData") and launcher folder, the switches in force, the user's desktop and
        // temporary folders and decimal separator, and version "0.0.0" (the caller sets the
        // executable's).
        static Settings FromProcess();
    };

    // On the window thread. Raises ArgumentNullError for a missing service or facility (the
    // pool runner has a default).
    static std::shared_ptr<MainForm> Create(infrastructure::logging::Logger logger, Services services,
                                            Platform platform, Settings settings);
    MainForm(CreateTag, infrastructure::logging::Logger logger, Services services, Platform platform,
             Settings settings);
    ~MainForm();
    MainForm(const MainForm&) = delete;
    MainForm& operator=(const MainForm&) = delete;

    // Borderless, 1450 x 815, named "MainForm", the launcher's background colour.
    static platform::MainWindowOptions WindowOptions();

    // Runs the load sequence once (browser set-up, scripts, handlers, the page choice, the
    // process monitor), then puts the still invisible window on screen. A failing load shows
    // the error box and closes the window.
    void Show();
    // Called once, on the window thread, after the window has closed and the form is disposed.
    void OnClosed(std::function<void()> handler);

    // Window operations (window thread).
    void DragWindow();
    void Minimize();
    void Close();
    // Ends the window loop the same way as Close.
    void RequestApplicationExit();
    // Makes the window visible; only the first call acts.
    bool Reveal();

    // For the request handlers, from any thread.
    // Starts work on a worker; the worker keeps the form alive.
    void RunOnPool(std::function<void()> work);
    // Runs work on the window thread and waits for it (inline there). False when the window
    // thread no longer takes work.
    bool InvokeOnWindowThread(const std::function<void()>& work);
    // Closes the window on the window thread after the delay.
    void CloseAfter(std::chrono::milliseconds delay);

    // The page choice (window thread).
    void LoadLauncherPageAsync();
    void NavigateToNextUrl();
    void StartUrlValidationTimeout();
    void OnFrontendReady();
    void LoadLocalFallback();

    // Posts a host-to-page message from any thread; the caller waits until it is posted on the
    // window thread. Dropped quietly once the window is closed (also while a worker waits for
    // a window thread that has ended), with a warning before the browser exists, and while the
    // page shown is not of an origin the launcher loaded itself. Never throws.
    template <domain::WebMessageBase T>
    void SendMessageToWeb(const T& message) noexcept {
        std::string json;
        try {
            json = application::serialization::LauncherJsonContext::Default.Serialize(message);
        } catch (const std::exception& ex) {
            _logger.Error(ex, "Error sending message to web");
            return;
        }
        SendJsonToWeb(std::move(json));
    }

    // A page message (window thread): accepted only from the top-level document of a trusted
    // origin, then read and dispatched.
    void CoreWebView2_WebMessageReceived(const platform::WebMessageReceivedEventArgs& message);

    // The process monitor's pass (a worker): records the game clients running with stored
    // accounts and pushes the account list when a process id changed.
    void CheckRunningProcesses();
    // False for 0 or below, or when the lookup fails.
    bool IsProcessRunning(std::int64_t processId) const noexcept;

    // The page's requests, by group.
    UpdateRequests& Updates() noexcept { return *_updates; }
    AccountRequests& Accounts() noexcept { return *_accounts; }
    GameRequests& Games() noexcept { return *_games; }

    // The bridge's own requests.
    // "language-change" (a worker): the launcher's and the game's language.
    void HandleLanguageChangeAsync(const domain::WebMessage& message);
    // "get-download-speed-limit" (a worker): answers "download-speed-limit".
    void HandleGetDownloadSpeedLimitAsync();
    // "set-download-speed-limit" (a worker): stores the text unchanged.
    void HandleSetDownloadSpeedLimitAsync(const domain::WebMessage& message);
    // "open-external-link" (window thread): an absolute http or https address, opened outside.
    void HandleOpenExternalLink(const domain::WebMessage& message);

    // Stops the timers and the lookups, detaches from the browser and closes the window
    // (window thread). Later calls do nothing.
    void Dispose();
    bool IsDisposed() const noexcept { return _disposed.load(); }

    // Origins of the pages the launcher loaded itself (window thread).
    const std::set<std::string>& TrustedOrigins() const noexcept { return _trustedOrigins; }

private:
    void MainForm_Load();
    void RegisterRequestHandlers();
    void AttachUpdateEvents();
    void DetachUpdateEvents();
    platform::IBrowserControl* Browser() const;
    void SendJsonToWeb(std::string json) noexcept;
    void PostJsonOnWindowThread(const std::string& json);

    void OnLauncherUrlsResolved(std::uint64_t pageChoice, std::vector<std::string> entries, std::exception_ptr failure);
    void OnUrlValidationTimedOut();
    // Runs a step of the page choice: a failure logs failureMessage and shows the carried page;
    // a failure of that too ends the launcher after the error box.
    void WithLocalFallback(std::string_view failureMessage, const std::function<void()>& step);
    void CancelUrlValidation();
    void TrustOrigin(const std::string& address);
    void NavigateOwn(const std::string& address);
    void ActivateServer();
    void DeactivateServer();
    void RetryConnection();

    void OnNavigationStarting(const std::string& uri);
    void OnSourceChanged(const std::string& uri);
    void OnNavigationCompleted(const platform::NavigationCompletedEventArgs& args);
    void OnWebProcessTerminated(platform::WebProcessTermination reason);
    // The page cannot be shown at all: the error box, then the exit (once).
    void FailPageLoading(const std::exception& failure);

    void StartProcessMonitor();
    void OnWindowClosed();

    infrastructure::logging::Logger _logger;
    Services _services;
    Platform _platform;
    Settings _settings;

    std::unique_ptr<UpdateRequests> _updates;
    std::unique_ptr<AccountRequests> _accounts;
    std::unique_ptr<GameRequests> _games;
    // The engine's event subscriptions, detached at disposal.
    std::vector<std::function<void()>> _updateEventDetachers;
    std::mutex _updateEventLock;

    // Window thread only.
    std::unique_ptr<EmbeddedUiServer> _server;
    WebRequestDispatcher _requests;
    std::set<std::string> _trustedOrigins;
    std::optional<std::vector<std::string>> _pendingUrls;
    std::int32_t _currentUrlIndex = 0;
    platform::DelayedWorkId _urlValidationTimeout = 0;
    platform::DelayedWorkId _processMonitorTimer = 0;
    // Each page choice supersedes the previous one; a late DNS answer of an old one is ignored.
    std::uint64_t _pageChoice = 0;
    bool _serverActive = false;
    // Whether the navigation now running is one the launcher started (its redirect target is
    // trusted too) rather than one the page started.
    // The origin of the address the launcher last told the browser to load, until a navigation
    // starts: only a navigation to that origin is the launcher's own.
    std::optional<std::string> _expectedOwnOrigin;
    bool _currentNavigationIsOwn = false;
    // A crashed web process is restarted once until a page loads again.
    bool _restartedSinceLoad = false;
    bool _loaded = false;
    bool _failureShown = false;
    std::function<void()> _closedHandler;

    std::atomic<bool> _disposed{false};
    // Cancelled at disposal: ends DNS lookups that are still running.
    core::CancellationTokenSource _disposal;
};

}  // namespace launcher::ui
