/*
 * Runs the launcher's main window: it hosts a web page, decides which page to load and carries
 * JSON messages between that page and the launcher's services. Show() creates the browser, then
 * the page choice tries the remote candidates and falls back to the carried page. Incoming
 * messages pass an origin check before the request table sends them to the window thread or a
 * worker; answers return through SendJsonToWeb under the same check. Browser work belongs to the
 * window thread, so workers post or invoke back to it. Create() must build the form, because
 * workers and events rely on shared ownership, and Dispose() shuts it down once.
 */
#include "launcher/ui/MainForm.h"

#include <glib.h>

#include <utility>

#include "launcher/application/configuration/ProgramSwitches.h"
#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/Errors.h"
#include "launcher/core/ThreadPool.h"
#include "launcher/domain/DownloadSpeedLimitMessage.h"
#include "launcher/infrastructure/persistence/OptionsRepository.h"
#include "launcher/infrastructure/persistence/OwnerOnlyFolder.h"
#include "launcher/platform/UserLocale.h"
#include "launcher/platform/WebOrigin.h"
#include "launcher/resources/Strings.h"
#include "launcher/ui/AccountRequests.h"
#include "launcher/ui/CarriedResources.h"
#include "launcher/ui/GameRequests.h"
#include "launcher/ui/LauncherPageAddress.h"
#include "launcher/ui/RequestLogText.h"
#include "launcher/ui/UpdateRequests.h"

namespace launcher::ui {
namespace {

using application::configuration::OfflineMode;
using platform::WebOrigin;

// Wall-clock time, which can jump when the system clock is set; it serves to make page addresses
// differ, so nothing may rely on it growing.
std::int64_t UnixTimeMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// T needs no more than a conversion to bool, so smart pointers of different kinds can be tested
// alike. The name goes into both the exception's argument and its text, which tells the caller
// which part was absent.
template <class T>
void Require(const T& value, const char* name) {
    if (!value) throw core::ArgumentNullError(name, std::string(name) + " is required");
}

// Works on ASCII alone and does not depend on the C locale, unlike std::tolower. That is enough
// here, since a scheme can hold no other letters.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The scheme (lower case) of an absolute address, or nullopt when the text is not one: a
// scheme of letters, digits, "+", "-" and "." after a letter, then ":" and more; no white space
// or control characters; an http or https address needs a host.
std::optional<std::string> AbsoluteAddressScheme(std::string_view url) {
    // The bytes are read as unsigned, so those from 0x80 up pass. As signed chars they would be
    // negative, compare below 0x20 and be refused.
    for (const unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    const size_t colon = url.find(':');
    // Refuses "page.html" (no colon), ":x" (empty scheme) and "http:" (nothing after the colon).
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == url.size()) return std::nullopt;
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // Digits and signs count from the second character on: "h2:x" gives the scheme "h2", while
        // "2h:x" is refused.
        if (!letter && (i == 0 || !other)) return std::nullopt;
        scheme += LowerAscii(c);
    }
    // The host test applies to web addresses alone; "mailto:x" still yields "mailto", and the
    // caller decides whether to accept that scheme.
    if ((scheme == "http" || scheme == "https") && !WebOrigin::Of(url)) return std::nullopt;
    return scheme;
}

}  // namespace

// Keeps F5 and Ctrl+R from reloading the page. It listens on the window in the capture phase, so
// it runs before listeners deeper in the document, and stopImmediatePropagation hides the key from
// listeners added to the window later. event.code names the physical key, so the rule follows the
// key's position and not the letter printed on it. MainForm_Load installs the script when the
// developer tools are off.
const std::string_view MainForm::KeyBlockerScript =
    "(function () {\n"
    "  function block(event) {\n"
    "    if (event.code === 'F5' || (event.code === 'KeyR' && event.ctrlKey)) {\n"
    "      event.preventDefault();\n"
    "      event.stopPropagation();\n"
    "      event.stopImmediatePropagation();\n"
    "      return false;\n"
    "    }\n"
    "  }\n"
    "  window.addEventListener('keydown', block, true);\n"
    "  window.addEventListener('keypress', block, true);\n"
    "})();\n";

// The text is placed in a single-quoted JavaScript literal as it is, so it must hold no quote,
// backslash or line break. The script runs when a document is created, which lets the page's own
// scripts read the version from the start.
std::string MainForm::VersionScript(std::string_view versionText) {
    return "window.__LAUNCHER_VERSION__ = '" + std::string(versionText) + "';";
}

// Collects the settings of a normal start from the project configuration, the program switches and
// the user's folders and locale. VersionText is not set here; if it is still empty when the form
// is constructed, the constructor puts "0.0.0" in its place.
MainForm::Settings MainForm::Settings::FromProcess() {
    using application::configuration::ProgramSwitches;
    using application::configuration::ProjectConfig;
    Settings settings;
    settings.LauncherStartUrl = ProjectConfig::LauncherStartUrl();
    settings.OfflineMode = ProjectConfig::OfflineMode;
    const auto switches = ProgramSwitches::Current();
    settings.IsOfflineMode = switches->IsOfflineMode;
    settings.IsDevToolsEnabled = switches->IsDevToolsEnabled;
    settings.UserDataFolder =
        ProjectConfig::LocalApplicationDataFolder() / std::string(ProjectConfig::ProjectName) / "LauncherData";
    settings.Resources = CarriedResources::Embedded();
    settings.SkipGameUpdate = switches->SkipGameUpdate;
    settings.LauncherFolder = infrastructure::persistence::OptionsRepository::LauncherInstallPath();
    // GLib falls back to ~/Desktop when the user has no desktop folder configured.
    if (const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP)) settings.DesktopFolder = desktop;
    // GLib gives a temporary folder in all cases, so this value needs no null test, unlike the
    // desktop folder above.
    settings.TempFolder = g_get_tmp_dir();
    settings.DecimalSeparator = platform::UserLocale::DecimalSeparator();
    return settings;
}

// Builds the form in two steps. weak_from_this() yields nothing until a shared pointer owns the
// object, so the constructor cannot subscribe to the engine's events; the subscription follows
// here, before the form is handed out.
std::shared_ptr<MainForm> MainForm::Create(infrastructure::logging::Logger logger, Services services,
                                           Platform platform, Settings settings) {
    auto form = std::make_shared<MainForm>(CreateTag{}, std::move(logger), std::move(services), std::move(platform),
                                           std::move(settings));
    form->AttachUpdateEvents();
    return form;
}

// Tests the required parts first, then builds the three request groups, then the request table,
// whose handlers refer to those groups; the order must stay. A missing required part throws
// ArgumentNullError. The callback given to _requests leads to RunOnPool, which needs a shared
// owner, so no request may be dispatched to a worker before Create() has the form in its shared
// pointer.
MainForm::MainForm(CreateTag, infrastructure::logging::Logger logger, Services services, Platform platform,
                   Settings settings)
    : _logger(logger.ForContext<MainForm>()),
      _services(std::move(services)),
      _platform(std::move(platform)),
      _settings(std::move(settings)),
      _requests(_logger, [this](std::function<void()> work) { RunOnPool(std::move(work)); }) {
    Require(_services.DnsMirrorProvider, "DnsMirrorProvider");
    Require(_services.AccountRepository, "AccountRepository");
    Require(_services.ProcessScanner, "ProcessScanner");
    Require(_services.UpdateService, "UpdateService");
    Require(_services.GameLauncher, "GameLauncher");
    Require(_services.GameSettingsRepository, "GameSettingsRepository");
    // The repository is reached through the update service, so this test has to come after the one
    // for UpdateService.
    Require(_services.UpdateService->OptionsRepository(), "OptionsRepository");
    Require(_platform.Window, "Window");
    Require(_platform.Dispatcher, "Dispatcher");
    Require(_platform.MessageBox, "MessageBox");
    Require(_platform.Processes, "Processes");
    Require(_platform.FileDialogs, "FileDialogs");
    Require(_platform.LinkOpener, "LinkOpener");
    // The pool and the resources may be left out by the caller. Both receive their defaults here,
    // before the request groups are built and before the icon is looked up in Resources.
    if (!_platform.RunOnPool) _platform.RunOnPool = [](std::function<void()> work) { core::ThreadPool::Run(std::move(work)); };
    if (!_settings.Resources) _settings.Resources = CarriedResources::Embedded();
    if (_settings.VersionText.empty()) _settings.VersionText = "0.0.0";

    // The groups receive the form by reference and are owned by it, so that reference stays valid
    // for as long as they exist.
    _updates = std::make_unique<UpdateRequests>(
        *this, _logger, _services.UpdateService, _services.DownloadService,
        UpdateRequests::Options{.SkipGameUpdate = _settings.SkipGameUpdate, .DecimalSeparator = _settings.DecimalSeparator});
    _accounts = std::make_unique<AccountRequests>(*this, _logger, _services.AccountRepository, _platform.FileDialogs);
    _games = std::make_unique<GameRequests>(
        *this, _logger, _services.UpdateService, _services.GameLauncher, _services.AccountRepository,
        _services.GameSettingsRepository,
        GameRequests::Folders{.Launcher = _settings.LauncherFolder, .Desktop = _settings.DesktopFolder, .Temp = _settings.TempFolder});
    RegisterRequestHandlers();

    // The window works without an icon. A missing resource and a refused image are both turned
    // into exceptions, so one catch logs either case and construction goes on.
    try {
        const auto icon = _settings.Resources->Open(IconResourceName);
        if (!icon) throw core::FileNotFoundError("The icon is not among the carried files", std::string(IconResourceName));
        const auto outcome = _platform.Window->SetIcon(icon->Data);
        if (!outcome) throw core::InvalidOperationError(outcome.Reason);
    } catch (const std::exception& ex) {
        _logger.Warning(ex, "Failed to load application icon");
    }
    // A plain this is enough and also works when the destructor closes the window, a moment at
    // which a weak pointer could no longer be locked. OnWindowClosed then finds _disposed set and
    // goes on to the closed handler.
    _platform.Window->OnClosed([this] { OnWindowClosed(); });
}

MainForm::~MainForm() {
    // Disposal belongs to the window thread; a worker that lets go last finds it done.
    if (!_disposed && _platform.Dispatcher->IsOnUiThread()) Dispose();
    // After Dispose() the list of detachers is empty and this does nothing. It counts when the
    // last owner was a worker and the form had not been disposed: the engine may outlive the form
    // and must not keep its subscriptions.
    DetachUpdateEvents();
}

// The window gets the same BackgroundColor that MainForm_Load gives the browser as its default, so
// the two match before a page has painted.
platform::MainWindowOptions MainForm::WindowOptions() {
    platform::MainWindowOptions options;
    options.Name = "MainForm";
    options.Title = std::string(application::configuration::ProjectConfig::ProjectName) + " Launcher";
    options.Width = 1450;
    options.Height = 815;
    options.BackgroundColor = BackgroundColor;
    return options;
}

// The request table: one route per request name; a request without a route is logged as an
// "Unknown action" and not answered. Texts of the request in log lines are escaped.
void MainForm::RegisterRequestHandlers() {
    using domain::WebMessage;
    using Request = WebRequestDispatcher::Request;
    // Both helpers make log steps for the table. line() logs a fixed text; lineWith() takes a
    // pointer to an optional string member of WebMessage, so a single helper serves the account
    // name, the language, the speed limit and others.
    const auto line = [this](std::string messageTemplate) {
        return WebRequestDispatcher::LogLine(_logger, std::move(messageTemplate));
    };
    const auto lineWith = [this](std::string messageTemplate, std::optional<std::string> WebMessage::*member) {
        // The template is moved into the step and the member pointer copied, because the step runs
        // when a request arrives, long after this method and its parameters are gone.
        return [this, messageTemplate = std::move(messageTemplate), member](const Request& request) {
            _logger.Information(messageTemplate, RequestLogText::Escape(request.Message.*member));
        };
    };
    // The handlers below capture these references, so the three groups must exist before this
    // method is called and must not be replaced afterwards.
    UpdateRequests& updates = *_updates;
    AccountRequests& accounts = *_accounts;
    GameRequests& games = *_games;

    // The page and the window.
    _requests.Add("retry_connection", {.Log = line("Retry connection requested from offline mode"),
                                       .OnWindowThread = [this](const Request&) { RetryConnection(); }});
    // The one route with work in both places. The window-thread part stops the candidate's timeout
    // and shows the window; the location check runs on a worker because it can lead on to the
    // first-run check and an update, whose engine calls block.
    _requests.Add("frontend-ready", {.Log = line("Frontend ready, starting launcher location check"),
                                     .OnWindowThread = [this](const Request&) { OnFrontendReady(); },
                                     .OnPool = [&games](const Request&) { games.CheckLauncherLocationAsync(); }});
    _requests.Add("drag-window", {.OnWindowThread = [this](const Request&) { DragWindow(); }});
    _requests.Add("minimize", {.OnWindowThread = [this](const Request&) { Minimize(); }});
    _requests.Add("close", {.OnWindowThread = [this](const Request&) { Close(); }});

    // Updates.
    _requests.Add("check-updates", {.Log = line("Checking for updates"), .OnPool = [&updates](const Request& r) {
                                        updates.HandleCheckUpdatesAsync(r.Message);
                                    }});
    _requests.Add("start-update", {.Log = line("Starting update"), .OnPool = [&updates](const Request& r) {
                                       updates.HandleStartUpdateAsync(r.Message);
                                   }});
    _requests.Add("full-check", {.Log = line("Starting full file check"),
                                 .OnPool = [&updates](const Request&) { updates.HandleFullCheckAsync(); }});
    // Starts the same run as "full-check"; the log line is what tells the two requests apart.
    _requests.Add("start-full-check", {.Log = line("Starting full check after mirror reset"),
                                       .OnPool = [&updates](const Request&) { updates.HandleFullCheckAsync(); }});
    _requests.Add("get-update-status", {.Log = line("Getting update status"),
                                        .OnPool = [&updates](const Request&) { updates.HandleGetUpdateStatusAsync(); }});
    _requests.Add("delete-extra-files", {.Log = line("Deleting extra files"), .OnPool = [&updates](const Request& r) {
                                             updates.HandleDeleteExtraFilesAsync(r.Message);
                                         }});
    _requests.Add("cancel-update", {.OnWindowThread = [&updates](const Request&) { updates.HandleCancelUpdate(); }});
    _requests.Add("disk-space-response",
                  {.Log = lineWith("Disk space check response: {Response}", &WebMessage::Response),
                   .OnWindowThread = [&updates](const Request& r) { updates.HandleDiskSpaceResponse(r.Message); }});
    _requests.Add("reset-blocked-mirrors", {.Log = line("Resetting blocked mirrors"), .OnWindowThread = [&updates](const Request&) {
                                                updates.HandleResetBlockedMirrors();
                                            }});
    // Goes straight to the engine. TogglePause is not one of its blocking ...Async calls, so the
    // window thread may make it.
    _requests.Add("toggle-pause", {.OnWindowThread = [this](const Request&) { _services.UpdateService->TogglePause(); }});

    // Accounts.
    _requests.Add("get-local-accounts", {.Log = line("Getting local accounts"),
                                         .OnPool = [&accounts](const Request&) { accounts.HandleGetLocalAccountsAsync(); }});
    _requests.Add("get-local-account-for-edit",
                  {.Log = lineWith("Getting local account for edit: {AccountName}", &WebMessage::AccountName),
                   .OnPool = [&accounts](const Request& r) { accounts.HandleGetLocalAccountForEditAsync(r.Message); }});
    _requests.Add("add-local-account", {.Log = line("Adding local account"), .OnPool = [&accounts](const Request& r) {
                                            accounts.HandleAddLocalAccountAsync(r.Message);
                                        }});
    _requests.Add("edit-local-account", {.Log = line("Editing local account"), .OnPool = [&accounts](const Request& r) {
                                             accounts.HandleEditLocalAccountAsync(r.Message);
                                         }});
    _requests.Add("delete-local-account",
                  {.Log = lineWith("Deleting local account: {AccountName}", &WebMessage::AccountName),
                   .OnPool = [&accounts](const Request& r) { accounts.HandleDeleteLocalAccountAsync(r.Message); }});
    _requests.Add("swap-local-accounts",
                  {.Log = [this](const Request& r) {
                       _logger.Information("Swapping local accounts: {Index1} <-> {Index2}", r.Message.Index1, r.Message.Index2);
                   },
                   .OnPool = [&accounts](const Request& r) { accounts.HandleSwapLocalAccountsAsync(r.Message); }});
    _requests.Add("account-added-on-backend",
                  {.Log = lineWith("Account added on backend: {AccountName}", &WebMessage::AccountName),
                   .OnPool = [&accounts](const Request& r) { accounts.HandleAccountAddedOnBackendAsync(r.Message); }});
    _requests.Add("import-accounts", {.OnWindowThread = [&accounts](const Request&) { accounts.HandleImportAccounts(); }});
    _requests.Add("export-accounts", {.OnWindowThread = [&accounts](const Request&) { accounts.HandleExportAccounts(); }});

    // The game.
    _requests.Add("select-local-account",
                  {.Log = lineWith("Selecting local account: {AccountName}", &WebMessage::AccountName),
                   .OnPool = [&games](const Request& r) { games.HandleSelectLocalAccountAsync(r.Message); }});
    _requests.Add("start-game", {.OnPool = [&games](const Request&) { games.HandleStartGameAsync(); }});
    _requests.Add("get-game-settings", {.Log = line("Loading game settings"),
                                        .OnPool = [&games](const Request&) { games.HandleGetGameSettingsAsync(); }});
    // Passes the raw text instead of the parsed message, because the handler reads "settings" out
    // of that text itself.
    _requests.Add("update-game-settings", {.Log = line("Updating game settings"), .OnPool = [&games](const Request& r) {
                                               games.HandleUpdateGameSettingsAsync(r.Text);
                                           }});
    _requests.Add("confirm-first-run", {.Log = line("First run confirmed"), .OnPool = [&games](const Request& r) {
                                            games.HandleFirstRunConfirmationAsync(r.Message);
                                        }});
    _requests.Add("get-server-list", {.Log = [this](const Request&) { _logger.Debug("Getting server list"); },
                                      .OnWindowThread = [&games](const Request&) { games.HandleGetServerList(); }});

    // The bridge's own.
    _requests.Add("language-change", {.Log = lineWith("Language changed to: {Language}", &WebMessage::Language),
                                      .OnPool = [this](const Request& r) { HandleLanguageChangeAsync(r.Message); }});
    _requests.Add("get-download-speed-limit", {.Log = line("Getting download speed limit"),
                                               .OnPool = [this](const Request&) { HandleGetDownloadSpeedLimitAsync(); }});
    _requests.Add("set-download-speed-limit",
                  {.Log = lineWith("Setting download speed limit to: {Limit}", &WebMessage::SpeedLimit),
                   .OnPool = [this](const Request& r) { HandleSetDownloadSpeedLimitAsync(r.Message); }});
    // No log step here: HandleOpenExternalLink escapes the address and logs it together with the
    // decision it took.
    _requests.Add("open-external-link", {.OnWindowThread = [this](const Request& r) { HandleOpenExternalLink(r.Message); }});
    // The service's page handles these itself; the launcher only notes them.
    _requests.Add("login", {.Log = line("Login requested")});
    _requests.Add("register", {.Log = line("Register requested")});
    _requests.Add("select-account", {.Log = lineWith("Account selected: {AccountId}", &WebMessage::AccountId)});
}

// Subscribes to the engine's five events, which arrive on the engine's threads. The engine's side
// holds the form weakly; a strong reference there would keep the form alive for as long as the
// subscription lasts. For each subscription an undo step is stored for DetachUpdateEvents.
void MainForm::AttachUpdateEvents() {
    IUpdateService& engine = *_services.UpdateService;
    const std::weak_ptr<MainForm> weak = weak_from_this();
    // Each handler keeps the form alive while it runs; one that arrives after the form has gone
    // does nothing.
    const auto attach = [&](auto& event, auto handler) {
        // The lambdas are generic because the argument types differ: four events pass a plain
        // record, while InsufficientDiskSpace passes a shared pointer to a record that the waiting
        // run reads its answer from.
        const auto id = event.Subscribe([weak, handler](const auto& args) {
            if (const auto self = weak.lock()) handler(*self->_updates, args);
        });
        // Capturing the reference parameter binds to the event itself, so the step stays valid
        // after attach has returned. The event belongs to the engine, which _services holds until
        // the form's destructor has detached.
        _updateEventDetachers.push_back([&event, id] { event.Unsubscribe(id); });
    };
    // Held over all five calls, since attach appends to the list that DetachUpdateEvents may empty
    // from another thread.
    std::lock_guard lock(_updateEventLock);
    attach(engine.ExtraFilesFound(), [](UpdateRequests& u, const auto& e) { u.OnExtraFilesFound(e); });
    attach(engine.InsufficientDiskSpace(), [](UpdateRequests& u, const auto& e) { u.OnInsufficientDiskSpace(e); });
    attach(engine.DiskSpaceError(), [](UpdateRequests& u, const auto& e) { u.OnDiskSpaceError(e); });
    attach(engine.NoMirrorsAvailable(), [](UpdateRequests& u, const auto& e) { u.OnNoMirrorsAvailable(e); });
    attach(engine.FileErrorsDetected(), [](UpdateRequests& u, const auto& e) { u.OnFileErrorsDetected(e); });
}

// Takes the whole list under the lock and runs the steps outside it, so no call into the engine is
// made while the lock is held. A second call finds an empty list and does nothing.
void MainForm::DetachUpdateEvents() {
    std::vector<std::function<void()>> detachers;
    {
        std::lock_guard lock(_updateEventLock);
        detachers.swap(_updateEventDetachers);
    }
    for (auto& detach : detachers) detach();
}

// Null while no browser control exists, for example before MainForm_Load has created it. Methods
// that can run at such a time must test the result.
platform::IBrowserControl* MainForm::Browser() const { return _platform.Window->BrowserControl(); }

// shared_from_this() throws std::bad_weak_ptr when no shared pointer owns the form, so this cannot
// be used in the constructor or destructor. Because the wrapper holds self, work that captured a
// plain this may use it for the whole run. The worker may also be the last owner, in which case
// the destructor runs there.
void MainForm::RunOnPool(std::function<void()> work) {
    // The worker keeps the form alive; after disposal it no longer reaches the window.
    _platform.RunOnPool([self = shared_from_this(), work = std::move(work)] { work(); });
}

// On the window thread the work runs directly, because a synchronous invoke from there would wait
// for itself. From a worker the call blocks until the work has run, and it returns false when the
// dispatcher did not run it.
bool MainForm::InvokeOnWindowThread(const std::function<void()>& work) {
    if (_platform.Dispatcher->IsOnUiThread()) {
        work();
        return true;
    }
    return _platform.Dispatcher->InvokeSync(work);
}

// Returns at once and closes later through the dispatcher. The weak reference means that a pending
// close does not prolong the form's life; if the form has gone by then, nothing happens.
void MainForm::CloseAfter(std::chrono::milliseconds delay) {
    _platform.Dispatcher->PostDelayed(delay, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->Close();
    });
}

// Holds a single handler: a later call replaces the earlier one.
void MainForm::OnClosed(std::function<void()> handler) { _closedHandler = std::move(handler); }

// Loads once. _loaded is set before the load, so a nested call made while the load is still
// running returns at the first test. A failed load closes the window and can thereby dispose the
// form, which is why _disposed is tested again before the window is shown.
void MainForm::Show() {
    if (_loaded || _disposed) return;
    _loaded = true;
    MainForm_Load();
    if (!_disposed) _platform.Window->Show();
}

// The order counts: the data folder exists before the engine opens it, the browser before it is
// configured, and the scripts and handlers before the first navigation, so that the page finds its
// version and its early messages are heard. An exception on the way ends in FailPageLoading.
void MainForm::MainForm_Load() {
    try {
        platform::BrowserOptions options;
        options.UserDataFolder = _settings.UserDataFolder;
        infrastructure::persistence::OwnerOnlyFolder::Create(options.UserDataFolder);
        options.AdditionalArguments = {"--force-device-scale-factor=1"};
        options.ZoomFactor = 1.0;
        options.DefaultBackgroundColor = BackgroundColor;
        options.CustomScheme = std::string(EmbeddedUiServer::Scheme);
        // The engine starts synchronously: there is no creation to wait for or to time out.
        const auto created = _platform.Window->CreateBrowserControl(options);
        if (!created) throw core::InvalidOperationError(created.Reason);
        platform::IBrowserControl& browser = *Browser();
        // A file dropped on the window could otherwise open in place of the launcher page.
        browser.SetExternalDropAllowed(false);

        // Created even when a remote page is loaded, because PostJsonOnWindowThread takes a
        // missing server to mean that loading has not got this far. It serves files once
        // ActivateServer has connected it to the browser.
        _server = std::make_unique<EmbeddedUiServer>(_settings.Resources, _logger, _settings.OfflineMode,
                                                     _settings.VersionText);
        browser.AddScriptToExecuteOnDocumentCreated(VersionScript(_settings.VersionText));
        if (_settings.IsDevToolsEnabled) {
            _logger.Information("DevTools enabled via command line argument");
            browser.SetDevToolsEnabled(true);
        } else {
            browser.SetDevToolsEnabled(false);
            browser.AddScriptToExecuteOnDocumentCreated(std::string(KeyBlockerScript));
        }

        // These handlers capture a plain this. Dispose() replaces them with null, so the browser
        // must not be given further handlers without clearing them there too.
        browser.OnWebMessageReceived(
            [this](const platform::WebMessageReceivedEventArgs& message) { CoreWebView2_WebMessageReceived(message); });
        browser.OnNavigationStarting([this](const std::string& uri) { OnNavigationStarting(uri); });
        browser.OnSourceChanged([this](const std::string& uri) { OnSourceChanged(uri); });
        browser.OnNavigationCompleted(
            [this](const platform::NavigationCompletedEventArgs& args) { OnNavigationCompleted(args); });
        browser.OnWebProcessTerminated(
            [this](platform::WebProcessTermination reason) { OnWebProcessTerminated(reason); });

        _logger.Information("Loading launcher page...");
        LoadLauncherPageAsync();
        StartProcessMonitor();
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to initialize WebView2");
        FailPageLoading(ex);
    }
}

// The end of the line for page failures: one message, then the window closes. _failureShown is set
// before the box opens, because further events can arrive while it is open and would stack more
// boxes. If the box itself fails, that is logged and the exit still follows.
void MainForm::FailPageLoading(const std::exception& failure) {
    if (_failureShown || _disposed) return;
    _failureShown = true;
    try {
        _platform.MessageBox->Show(resources::Strings::Format(resources::Strings::InitializationFailed_Message(), failure.what()),
                                   resources::Strings::Error_Title(), platform::MessageBoxIcon::Error);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error showing the error message");
    }
    RequestApplicationExit();
}

// ---- Window operations ----

void MainForm::DragWindow() {
    try {
        const auto outcome = _platform.Window->BeginDrag();
        // A refusal is turned into an exception, so it takes the same logged path as a thrown
        // error and the request ends there.
        if (!outcome) throw core::InvalidOperationError(outcome.Reason);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error dragging window");
    }
}

void MainForm::Minimize() { _platform.Window->Minimize(); }

void MainForm::Close() { _platform.Window->Close(); }

void MainForm::RequestApplicationExit() { Close(); }

// OnFrontendReady and OnNavigationCompleted both call this for the same page, so the window may be
// asked again when it is already visible. After disposal the window is not touched and the answer
// is false.
bool MainForm::Reveal() { return !_disposed && _platform.Window->Reveal(); }

// ---- Page choice ----

void MainForm::LoadLauncherPageAsync() {
    // The choice has two halves. This one runs on the window thread and hands the blocking DNS
    // lookup to a worker, which posts its result to OnLauncherUrlsResolved. Either offline setting
    // skips the lookup and goes straight to the carried page.
    try {
        _logger.Information("LoadLauncherPageAsync started");
        // Numbers this choice. If a retry comes while choice 1 is still resolving, the counter
        // becomes 2, and the late result carrying 1 is dropped in OnLauncherUrlsResolved.
        const std::uint64_t pageChoice = ++_pageChoice;
        // Whatever the previous choice was still validating is given up.
        CancelUrlValidation();
        _pendingUrls.reset();

        if (_settings.OfflineMode == OfflineMode::AlwaysEnabled || _settings.IsOfflineMode) {
            _logger.Information("Offline mode enabled, using local fallback");
            LoadLocalFallback();
            return;
        }

        const std::string record = _settings.LauncherStartUrl;
        _logger.Information("Resolving launcher URL from DNS TXT record: {DnsRecord}", record);
        // The worker gets its own copy of the record's name and a token that Dispose() cancels, so
        // closing the window can end the lookup.
        RunOnPool([this, pageChoice, record, token = _disposal.Token()] {
            std::vector<std::string> entries;
            std::exception_ptr failure;
            try {
                entries = _services.DnsMirrorProvider->GetMirrorsAsync(record, token);
            } catch (...) {
                // Thrown on the worker, the error would never reach the page choice. It travels as
                // a pointer instead and is rethrown on the window thread, where it leads to the
                // local page.
                failure = std::current_exception();
            }
            // Post does not wait, so the worker is free at once, and self keeps the form alive
            // until the posted step has run. The lambda is mutable so that the entries can be
            // moved out of it.
            _platform.Dispatcher->Post(
                [self = shared_from_this(), pageChoice, entries = std::move(entries), failure]() mutable {
                    self->OnLauncherUrlsResolved(pageChoice, std::move(entries), failure);
                });
        });
    } catch (const std::exception& ex) {
        _logger.Error(ex, "FATAL ERROR in LoadLauncherPageAsync");
        FailPageLoading(ex);
    }
}

// Window thread. A result that comes after disposal or belongs to an older choice is ignored.
// Otherwise a failure or an empty record leads to the carried page, and the entries become
// candidates in the order they were received.
void MainForm::OnLauncherUrlsResolved(std::uint64_t pageChoice, std::vector<std::string> entries,
                                      std::exception_ptr failure) {
    if (_disposed || pageChoice != _pageChoice) return;
    WithLocalFallback("Failed to resolve launcher URL from DNS TXT record", [&] {
        if (failure) std::rethrow_exception(failure);
        if (entries.empty()) {
            _logger.Warning("No records found in DNS TXT record for {DnsRecord}", _settings.LauncherStartUrl);
            LoadLocalFallback();
            return;
        }
        std::vector<std::string> candidates;
        candidates.reserve(entries.size());
        for (const auto& entry : entries) candidates.push_back(LauncherPageAddress::FromRecordEntry(entry));
        _pendingUrls = std::move(candidates);
        _currentUrlIndex = 0;
        NavigateToNextUrl();
    });
}

// Guards a step at two levels. If the step throws, the error is logged under failureMessage and
// the local page is loaded instead; if that cannot be started either, the outer catch gives up
// through FailPageLoading.
void MainForm::WithLocalFallback(std::string_view failureMessage, const std::function<void()>& step) {
    try {
        try {
            step();
        } catch (const std::exception& ex) {
            _logger.Error(ex, failureMessage);
            LoadLocalFallback();
        }
    } catch (const std::exception& ex) {
        _logger.Error(ex, "FATAL ERROR in LoadLauncherPageAsync");
        FailPageLoading(ex);
    }
}

// Tries the candidate at _currentUrlIndex and leaves raising the index to OnUrlValidationTimedOut.
// With two candidates, indexes 0 and 1 are tried; at 2 the list is exhausted, so it is dropped and
// the carried page loads. Exceptions from the navigation go to the caller, which wraps this in
// WithLocalFallback.
void MainForm::NavigateToNextUrl() {
    if (!_pendingUrls || _currentUrlIndex < 0 || static_cast<size_t>(_currentUrlIndex) >= _pendingUrls->size()) {
        _logger.Warning("All URLs from DNS TXT record failed, using local fallback");
        CancelUrlValidation();
        _pendingUrls.reset();
        LoadLocalFallback();
        return;
    }
    const std::string address =
        LauncherPageAddress::WithLauncherMarker((*_pendingUrls)[static_cast<size_t>(_currentUrlIndex)], UnixTimeMilliseconds());
    _logger.Information("Navigating to URL from DNS TXT record: {Url}", address);
    StartUrlValidationTimeout();
    // Must come before the navigation: messages from an unknown origin are dropped, and a dropped
    // "frontend-ready" would let a working page run into its timeout.
    TrustOrigin(address);
    NavigateOwn(address);
}

// Cancels the previous timer before setting a new one, so the time allowed to one candidate cannot
// cut short the next.
void MainForm::StartUrlValidationTimeout() {
    CancelUrlValidation();
    _urlValidationTimeout = _platform.Dispatcher->PostDelayed(UrlValidationTimeout, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->OnUrlValidationTimedOut();
    });
}

void MainForm::CancelUrlValidation() {
    // Zero stands for no timer. The exchange clears the field while handing over the identifier,
    // so the same timer is not cancelled twice.
    if (_urlValidationTimeout != 0) _platform.Dispatcher->CancelDelayed(std::exchange(_urlValidationTimeout, 0));
}

void MainForm::OnUrlValidationTimedOut() {
    // The timer has fired and its identifier is spent; clearing it first keeps CancelUrlValidation
    // from cancelling it afterwards.
    _urlValidationTimeout = 0;
    if (_disposed || !_pendingUrls) return;
    _logger.Warning("Timeout waiting for frontend-ready from URL, trying next");
    ++_currentUrlIndex;
    // A candidate the browser refuses fails like a navigation that fails at once.
    WithLocalFallback("Failed to navigate to URL from DNS TXT record, using local fallback",
                      [this] { NavigateToNextUrl(); });
}

// The first "frontend-ready" while candidates are pending accepts the page: its timeout stops and
// the remaining candidates are dropped. With none pending, as for the carried page in offline
// mode, it does nothing, and OnNavigationCompleted is what shows the window.
void MainForm::OnFrontendReady() {
    if (!_pendingUrls) return;
    _logger.Information("Frontend ready received, URL validated successfully");
    CancelUrlValidation();
    _pendingUrls.reset();
    Reveal();
}

// The server is connected before the navigation starts, since the index address is answered by the
// carried files and not by a network host. A missing browser or a refused address throws; the
// callers catch that and end in FailPageLoading.
void MainForm::LoadLocalFallback() {
    _logger.Information("LoadLocalFallback started");
    _logger.Information("Subscribing to WebResourceRequested event");
    ActivateServer();
    _logger.Information("Adding WebResourceRequestedFilter for {VirtualHost}", EmbeddedUiServer::VirtualHostName);
    const std::string address = EmbeddedUiServer::IndexAddress();
    _logger.Information("Navigating to virtual host: {Url}", address);
    TrustOrigin(address);
    NavigateOwn(address);
    _logger.Information("Navigation initiated successfully");
}

// Adds the address's origin to the set that decides whose messages are accepted and who may
// receive answers. For an origin already in the set, insert reports false and the method returns,
// so the warning about an unencrypted page appears once per origin. An address without an origin
// is ignored.
void MainForm::TrustOrigin(const std::string& address) {
    const auto origin = WebOrigin::Of(address);
    if (!origin || !_trustedOrigins.insert(*origin).second) return;
    if (origin->starts_with("http://"))
        _logger.Warning("Trusting a page served without encryption: {Origin}", *origin);
}

// The expected origin is stored before Navigate, because OnNavigationStarting compares the
// starting address with it. After a refusal it is taken back, so that a later navigation begun by
// the page does not pass for the launcher's own.
void MainForm::NavigateOwn(const std::string& address) {
    platform::IBrowserControl* browser = Browser();
    if (!browser) throw core::InvalidOperationError("The browser control does not exist");
    _expectedOwnOrigin = WebOrigin::Of(address);
    const auto outcome = browser->Navigate(address);
    if (!outcome) {
        _expectedOwnOrigin.reset();
        throw core::InvalidOperationError("The browser refused the address " + address + ": " + outcome.Reason);
    }
}

void MainForm::ActivateServer() {
    platform::IBrowserControl* browser = Browser();
    if (!browser) throw core::InvalidOperationError("The browser control does not exist");
    if (_serverActive) return;
    // One handler, on or off: a second fall-back does not stack a second subscription.
    browser->SetWebResourceRequestedHandler(
        [this](const platform::WebResourceRequest& request) -> std::optional<platform::WebResourceResponse> {
            if (!_server) return std::nullopt;
            return _server->HandleWebResourceRequested(request, !_disposed);
        });
    _serverActive = true;
}

// Clears the flag even when there is no browser, so the next ActivateServer installs its handler
// afresh.
void MainForm::DeactivateServer() {
    if (!_serverActive) return;
    if (platform::IBrowserControl* browser = Browser()) browser->SetWebResourceRequestedHandler(nullptr);
    _serverActive = false;
}

// Disconnects the carried files before a new remote attempt; LoadLocalFallback connects them again
// if that attempt fails as well.
void MainForm::RetryConnection() {
    DeactivateServer();
    LoadLauncherPageAsync();
}

// ---- Navigation events ----

void MainForm::OnNavigationStarting(const std::string& uri) {
    // An address that differs from the page shown only in its fragment loads no new document and
    // starts no navigation: the expectation must not pass to the next one the page starts itself.
    const auto expected = std::exchange(_expectedOwnOrigin, std::nullopt);
    _currentNavigationIsOwn = expected && WebOrigin::Of(uri) == expected;
    _logger.Information("Navigation STARTING: {Url}", uri);
}

void MainForm::OnSourceChanged(const std::string& uri) { _logger.Information("Source CHANGED to: {Url}", uri); }

// Sorts the end of a navigation: success shows the window, an abort is ignored, a failed own load
// of the carried page is an error, and other failures load the carried page.
void MainForm::OnNavigationCompleted(const platform::NavigationCompletedEventArgs& args) {
    if (_disposed) return;
    try {
        platform::IBrowserControl* browser = Browser();
        const std::string source = browser ? browser->Source() : args.Uri;
        const std::string_view status = platform::WebErrorStatusName(args.Status);
        _logger.Information("Navigation COMPLETED: {Url} (Success: {Success}, WebErrorStatus: {ErrorStatus})", source,
                            args.IsSuccess, status);
        if (args.IsSuccess) {
            // A page has loaded, so OnWebProcessTerminated may again answer the next crash with
            // one reload.
            _restartedSinceLoad = false;
            // A redirect may have moved a page the launcher loaded.
            if (std::exchange(_currentNavigationIsOwn, false)) TrustOrigin(source);
            Reveal();
            return;
        }
        if (args.Status == platform::WebErrorStatus::ConnectionAborted) {
            _logger.Information("Navigation aborted (likely HMR or user cancel), not loading fallback");
            return;
        }
        const bool own = std::exchange(_currentNavigationIsOwn, false);
        // Only the launcher's own load of it: a page may open a missing address of that origin.
        if (own && WebOrigin::Of(args.Uri) == EmbeddedUiServer::Origin()) {
            // Loading it again would fail again, for ever, behind an invisible window.
            _logger.Error("The carried page failed to load (WebErrorStatus: {ErrorStatus}), not loading it again", status);
            // With candidates still pending, their timeout goes on running and moves to the next
            // one, so giving up now would be too early.
            if (!_pendingUrls)
                FailPageLoading(core::InvalidOperationError("The launcher page could not be loaded (" + std::string(status) + ")"));
            return;
        }
        _logger.Warning("Navigation failed with WebErrorStatus: {ErrorStatus}, loading local fallback", status);
        LoadLocalFallback();
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error loading local fallback");
        FailPageLoading(ex);
    }
}

// Allows one restart per successful load. The first crash sets _restartedSinceLoad and reloads; a
// second crash before OnNavigationCompleted has cleared the flag ends in FailPageLoading, so a
// page that crashes while loading cannot loop.
void MainForm::OnWebProcessTerminated(platform::WebProcessTermination reason) {
    if (_disposed) return;
    const std::string_view name = platform::WebProcessTerminationName(reason);
    try {
        if (_restartedSinceLoad) {
            _logger.Error("Web process terminated again ({Reason}) before a page loaded, giving up", name);
            FailPageLoading(core::InvalidOperationError("The page's web process ended (" + std::string(name) + ")"));
            return;
        }
        _logger.Error("Web process terminated ({Reason}), reloading the page", name);
        _restartedSinceLoad = true;
        platform::IBrowserControl* browser = Browser();
        // With an empty address there is nothing to reload, so the page choice starts over.
        if (browser && !browser->Source().empty())
            browser->Reload();
        else
            LoadLauncherPageAsync();
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error reloading the page");
        FailPageLoading(ex);
    }
}

// ---- Messages ----

void MainForm::CoreWebView2_WebMessageReceived(const platform::WebMessageReceivedEventArgs& message) {
    if (_disposed) return;
    const auto origin = WebOrigin::Of(message.Source);
    // Judges the origin the message came from, not the page shown now, because the page may have
    // changed in between. A source without a recognisable origin is dropped too.
    if (!origin || !_trustedOrigins.contains(*origin)) {
        _logger.Warning("Web message from an origin the launcher did not load dropped: {Origin}", origin);
        return;
    }
    _requests.Dispatch(message.Text);
}

// Can be called from a worker or the window thread and reports no failure: a message that cannot
// be delivered is dropped. From a worker it blocks until the window thread has handled the
// message, which is why json may be captured by reference.
void MainForm::SendJsonToWeb(std::string json) noexcept {
    try {
        if (_disposed) return;
        if (!_platform.Dispatcher->IsOnUiThread()) {
            // False: refused or dropped because the window thread has ended.
            _platform.Dispatcher->InvokeSync([this, &json] { PostJsonOnWindowThread(json); });
            return;
        }
        PostJsonOnWindowThread(json);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error sending message to web");
    } catch (...) {
        // Something not derived from std::exception would otherwise leave a noexcept function, and
        // C++ ends the process when that happens.
        _logger.Error("Error sending message to web");
    }
}

void MainForm::PostJsonOnWindowThread(const std::string& json) {
    // Tested again on the window thread, because the form can be disposed after a worker's first
    // test in SendJsonToWeb and before the work gets its turn.
    if (_disposed) return;
    platform::IBrowserControl* browser = Browser();
    if (!browser || !_server) {
        _logger.Warning("Cannot send message - WebView2 not initialized");
        return;
    }
    // Only a page the launcher loaded itself may see what the launcher sends (account names,
    // PINs, running games); the page checks the origin again when the message arrives.
    const auto origin = WebOrigin::Of(browser->Source());
    if (!origin || !_trustedOrigins.contains(*origin)) {
        _logger.Debug("Message not sent: the page shown is of an origin the launcher did not load ({Origin})", origin);
        return;
    }
    browser->PostWebMessageAsJson(json, *origin);
}

// ---- Process monitor ----

void MainForm::StartProcessMonitor() {
    // A one-shot timer that sets itself again after starting a pass, so the first pass comes one
    // period after loading. The weak reference lets the form go between passes, and a disposed
    // form does not set the timer again.
    _processMonitorTimer = _platform.Dispatcher->PostDelayed(ProcessMonitorPeriod, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || self->_disposed) return;
        // Passes start on time whether or not the previous one has ended.
        self->RunOnPool([form = self.get()] { form->CheckRunningProcesses(); });
        self->StartProcessMonitor();
    });
}

// Runs on a worker. Compares the running clients with the stored accounts, writes just the
// differences and, if there were some, has the account group send the list once at the end.
void MainForm::CheckRunningProcesses() {
    if (_disposed) return;
    try {
        const auto accounts = _services.AccountRepository->GetAllAccountsAsync();
        const auto running = _services.ProcessScanner->ScanAndMatchProcesses(accounts);
        bool changed = false;
        for (const auto& account : accounts) {
            const auto found = running.find(account->Name);
            // An account without a match counts as 0. If 4242 is stored and that client has ended,
            // 0 differs from 4242 and is saved; once 0 is stored, later passes find no difference
            // and write nothing.
            const std::int64_t processId = found == running.end() ? 0 : found->second;
            if (processId != account->ProcessId()) {
                _services.AccountRepository->UpdateProcessIdAsync(account->Name, processId);
                changed = true;
            }
        }
        if (changed) _accounts->HandleGetLocalAccountsAsync();
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error checking running processes");
    }
}

// Zero, the value stored for an account without a running client, and negative numbers are
// answered without asking the system. A failed lookup counts as not running, which keeps the
// noexcept promise.
bool MainForm::IsProcessRunning(std::int64_t processId) const noexcept {
    if (processId <= 0) return false;
    try {
        return _platform.Processes->IsRunning(processId);
    } catch (...) {
        return false;
    }
}

// ---- The bridge's own requests ----

void MainForm::HandleLanguageChangeAsync(const domain::WebMessage& message) {
    // A missing or empty language is ignored, so neither of the two stores is overwritten with an
    // empty value.
    if (!message.Language || message.Language->empty()) return;
    // A failure is the pool's to log: the page changes its own language anyway.
    _services.UpdateService->SaveLocaleAsync(*message.Language, {});
    // Reached when the first save did not throw; a failure there leaves the game's language
    // setting as it was.
    _services.GameSettingsRepository->SaveLanguageAsync(*message.Language);
}

void MainForm::HandleGetDownloadSpeedLimitAsync() {
    using infrastructure::persistence::OptionsRepository;
    // An absent value is answered with the default limit, so the page receives a text in either
    // case.
    const auto limit = _services.UpdateService->OptionsRepository()->GetAsync<std::optional<std::string>>(
        OptionsRepository::DownloadSpeedLimitKey);
    SendMessageToWeb(domain::DownloadSpeedLimitMessage{
        .SpeedLimit = limit.value_or(std::string(OptionsRepository::DefaultDownloadSpeedLimit))});
}

void MainForm::HandleSetDownloadSpeedLimitAsync(const domain::WebMessage& message) {
    if (!message.SpeedLimit || message.SpeedLimit->empty()) return;
    // The call returns a shared pointer by value; binding it to a const reference extends its life
    // to the end of the method.
    const auto& options = _services.UpdateService->OptionsRepository();
    // Stored as sent: the download service treats anything but "Medium" and "Low" as no limit.
    options->SetAsync(infrastructure::persistence::OptionsRepository::DownloadSpeedLimitKey,
                      std::optional<std::string>(*message.SpeedLimit));
    // Set first, then save: a save made before SetAsync would miss the new value.
    options->SaveAsync();
}

void MainForm::HandleOpenExternalLink(const domain::WebMessage& message) {
    if (!message.Url || message.Url->empty()) return;
    const std::string& url = *message.Url;
    // The escaped copy is for the log lines; the opener receives the address as the page sent it.
    const std::string logged = RequestLogText::Escape(url);
    const auto scheme = AbsoluteAddressScheme(url);
    if (!scheme) {
        _logger.Warning("Invalid URL format rejected: {Url}", logged);
        return;
    }
    if (*scheme != "http" && *scheme != "https") {
        _logger.Warning("Non-HTTP(S) URL scheme rejected: {Url} (scheme: {Scheme})", logged, *scheme);
        return;
    }
    _logger.Information("Opening external link: {Url}", logged);
    try {
        // The desktop's default program for the address, started without a shell.
        const auto outcome = _platform.LinkOpener->Open(url);
        if (!outcome) throw core::InvalidOperationError(outcome.Reason);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to open external link: {Url}", logged);
    }
}

// ---- Lifetime ----

void MainForm::Dispose() {
    // The exchange lets the first caller alone continue, even when Window->Close() at the end
    // leads back here through OnWindowClosed.
    if (_disposed.exchange(true)) return;
    DetachUpdateEvents();
    // The running update ends with the window; so does a disk-space question nobody can answer.
    _updates->CancelForDisposal();
    if (_processMonitorTimer != 0) _platform.Dispatcher->CancelDelayed(std::exchange(_processMonitorTimer, 0));
    CancelUrlValidation();
    // Signals the token that the DNS lookup of the page choice was given.
    _disposal.Cancel();
    // The browser's handlers point at this form without owning it, so they are removed while the
    // form still exists, and before the server that one of them uses is released.
    if (platform::IBrowserControl* browser = Browser()) {
        browser->SetWebResourceRequestedHandler(nullptr);
        browser->OnWebMessageReceived(nullptr);
        browser->OnNavigationStarting(nullptr);
        browser->OnSourceChanged(nullptr);
        browser->OnNavigationCompleted(nullptr);
        browser->OnWebProcessTerminated(nullptr);
    }
    _serverActive = false;
    _server.reset();
    // When the user closed the window, OnWindowClosed called this and the window is already
    // closed. When disposal came first, the window is closed here.
    if (!_platform.Window->IsClosed()) _platform.Window->Close();
}

// Disposal comes first, so the handler meets a form that has already shut down. Moving the handler
// into a local keeps it alive while it runs, even if it lets go of the form.
void MainForm::OnWindowClosed() {
    Dispose();
    if (auto handler = std::move(_closedHandler)) handler();
}

}  // namespace launcher::ui
