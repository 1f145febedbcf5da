#include "launcher/ui/MainForm.h"

#include <utility>

#include "launcher/application/configuration/ProgramSwitches.h"
#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/Errors.h"
#include "launcher/core/ThreadPool.h"
#include "launcher/domain/HostMessageFactory.h"
#include "launcher/domain/LocalAccountOperationResultMessage.h"
#include "launcher/domain/LocalAccountsListMessage.h"
#include "launcher/infrastructure/persistence/OwnerOnlyFolder.h"
#include "launcher/platform/WebOrigin.h"
#include "launcher/resources/Strings.h"
#include "launcher/ui/CarriedResources.h"
#include "launcher/ui/LauncherPageAddress.h"

namespace launcher::ui {
namespace {

using application::configuration::OfflineMode;
using platform::WebOrigin;

std::int64_t UnixTimeMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

template <class T>
void Require(const T& value, const char* name) {
    if (!value) throw core::ArgumentNullError(name, std::string(name) + " is required");
}

}  // namespace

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

std::string MainForm::VersionScript(std::string_view versionText) {
    return "window.__LAUNCHER_VERSION__ = '" + std::string(versionText) + "';";
}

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
    return settings;
}

std::shared_ptr<MainForm> MainForm::Create(infrastructure::logging::Logger logger, Services services,
                                           Platform platform, Settings settings) {
    return std::make_shared<MainForm>(CreateTag{}, std::move(logger), std::move(services), std::move(platform),
                                      std::move(settings));
}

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
    Require(_platform.Window, "Window");
    Require(_platform.Dispatcher, "Dispatcher");
    Require(_platform.MessageBox, "MessageBox");
    Require(_platform.Processes, "Processes");
    if (!_platform.RunOnPool) _platform.RunOnPool = [](std::function<void()> work) { core::ThreadPool::Run(std::move(work)); };
    if (!_settings.Resources) _settings.Resources = CarriedResources::Embedded();
    if (_settings.VersionText.empty()) _settings.VersionText = "0.0.0";

    RegisterRequestHandlers();

    try {
        const auto icon = _settings.Resources->Open(IconResourceName);
        if (!icon) throw core::FileNotFoundError("The icon is not among the carried files", std::string(IconResourceName));
        const auto outcome = _platform.Window->SetIcon(icon->Data);
        if (!outcome) throw core::InvalidOperationError(outcome.Reason);
    } catch (const std::exception& ex) {
        _logger.Warning(ex, "Failed to load application icon");
    }
    _platform.Window->OnClosed([this] { OnWindowClosed(); });
}

MainForm::~MainForm() {
    // Disposal belongs to the window thread; a worker that lets go last finds it done.
    if (!_disposed && _platform.Dispatcher->IsOnUiThread()) Dispose();
}

platform::MainWindowOptions MainForm::WindowOptions() {
    platform::MainWindowOptions options;
    options.Name = "MainForm";
    options.Title = std::string(application::configuration::ProjectConfig::ProjectName) + " Launcher";
    options.Width = 1450;
    options.Height = 815;
    options.BackgroundColor = BackgroundColor;
    return options;
}

// The request table: one route per request name the window handles; a request without a route
// is logged as an "Unknown action" and not answered.
void MainForm::RegisterRequestHandlers() {
    using Request = WebRequestDispatcher::Request;
    _requests.Add("retry_connection",
                  {.Log = WebRequestDispatcher::LogLine(_logger, "Retry connection requested from offline mode"),
                   .OnWindowThread = [this](const Request&) { RetryConnection(); }});
    // The pool half (the launcher location check and the start-up update) comes with its handlers.
    _requests.Add("frontend-ready",
                  {.Log = WebRequestDispatcher::LogLine(_logger, "Frontend ready, starting launcher location check"),
                   .OnWindowThread = [this](const Request&) { OnFrontendReady(); }});
    _requests.Add("drag-window", {.OnWindowThread = [this](const Request&) { DragWindow(); }});
    _requests.Add("minimize", {.OnWindowThread = [this](const Request&) { Minimize(); }});
    _requests.Add("close", {.OnWindowThread = [this](const Request&) { Close(); }});
}

platform::IBrowserControl* MainForm::Browser() const { return _platform.Window->BrowserControl(); }

void MainForm::RunOnPool(std::function<void()> work) {
    // The worker keeps the form alive; after disposal it no longer reaches the window.
    _platform.RunOnPool([self = shared_from_this(), work = std::move(work)] { work(); });
}

void MainForm::OnClosed(std::function<void()> handler) { _closedHandler = std::move(handler); }

void MainForm::Show() {
    if (_loaded || _disposed) return;
    _loaded = true;
    MainForm_Load();
    if (!_disposed) _platform.Window->Show();
}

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
        browser.SetExternalDropAllowed(false);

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
        if (!outcome) throw core::InvalidOperationError(outcome.Reason);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error dragging window");
    }
}

void MainForm::Minimize() { _platform.Window->Minimize(); }

void MainForm::Close() { _platform.Window->Close(); }

void MainForm::RequestApplicationExit() { Close(); }

bool MainForm::Reveal() { return !_disposed && _platform.Window->Reveal(); }

// ---- Page choice ----

void MainForm::LoadLauncherPageAsync() {
    try {
        _logger.Information("LoadLauncherPageAsync started");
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
        RunOnPool([this, pageChoice, record, token = _disposal.Token()] {
            std::vector<std::string> entries;
            std::exception_ptr failure;
            try {
                entries = _services.DnsMirrorProvider->GetMirrorsAsync(record, token);
            } catch (...) {
                failure = std::current_exception();
            }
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
    TrustOrigin(address);
    NavigateOwn(address);
}

void MainForm::StartUrlValidationTimeout() {
    CancelUrlValidation();
    _urlValidationTimeout = _platform.Dispatcher->PostDelayed(UrlValidationTimeout, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->OnUrlValidationTimedOut();
    });
}

void MainForm::CancelUrlValidation() {
    if (_urlValidationTimeout != 0) _platform.Dispatcher->CancelDelayed(std::exchange(_urlValidationTimeout, 0));
}

void MainForm::OnUrlValidationTimedOut() {
    _urlValidationTimeout = 0;
    if (_disposed || !_pendingUrls) return;
    _logger.Warning("Timeout waiting for frontend-ready from URL, trying next");
    ++_currentUrlIndex;
    // A candidate the browser refuses fails like a navigation that fails at once.
    WithLocalFallback("Failed to navigate to URL from DNS TXT record, using local fallback",
                      [this] { NavigateToNextUrl(); });
}

void MainForm::OnFrontendReady() {
    if (!_pendingUrls) return;
    _logger.Information("Frontend ready received, URL validated successfully");
    CancelUrlValidation();
    _pendingUrls.reset();
    Reveal();
}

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

void MainForm::TrustOrigin(const std::string& address) {
    const auto origin = WebOrigin::Of(address);
    if (!origin || !_trustedOrigins.insert(*origin).second) return;
    if (origin->starts_with("http://"))
        _logger.Warning("Trusting a page served without encryption: {Origin}", *origin);
}

void MainForm::NavigateOwn(const std::string& address) {
    platform::IBrowserControl* browser = Browser();
    if (!browser) throw core::InvalidOperationError("The browser control does not exist");
    _expectOwnNavigation = true;
    const auto outcome = browser->Navigate(address);
    if (!outcome) {
        _expectOwnNavigation = false;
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

void MainForm::DeactivateServer() {
    if (!_serverActive) return;
    if (platform::IBrowserControl* browser = Browser()) browser->SetWebResourceRequestedHandler(nullptr);
    _serverActive = false;
}

void MainForm::RetryConnection() {
    DeactivateServer();
    LoadLauncherPageAsync();
}

// ---- Navigation events ----

void MainForm::OnNavigationStarting(const std::string& uri) {
    _currentNavigationIsOwn = std::exchange(_expectOwnNavigation, false);
    _logger.Information("Navigation STARTING: {Url}", uri);
}

void MainForm::OnSourceChanged(const std::string& uri) { _logger.Information("Source CHANGED to: {Url}", uri); }

void MainForm::OnNavigationCompleted(const platform::NavigationCompletedEventArgs& args) {
    if (_disposed) return;
    try {
        platform::IBrowserControl* browser = Browser();
        const std::string source = browser ? browser->Source() : args.Uri;
        const std::string_view status = platform::WebErrorStatusName(args.Status);
        _logger.Information("Navigation COMPLETED: {Url} (Success: {Success}, WebErrorStatus: {ErrorStatus})", source,
                            args.IsSuccess, status);
        if (args.IsSuccess) {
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
        _currentNavigationIsOwn = false;
        if (WebOrigin::Of(args.Uri) == EmbeddedUiServer::Origin()) {
            // Loading it again would fail again, for ever, behind an invisible window.
            _logger.Error("The carried page failed to load (WebErrorStatus: {ErrorStatus}), not loading it again", status);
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
    if (!origin || !_trustedOrigins.contains(*origin)) {
        _logger.Warning("Web message from an origin the launcher did not load dropped: {Origin}", origin);
        return;
    }
    _requests.Dispatch(message.Text);
}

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
        _logger.Error("Error sending message to web");
    }
}

void MainForm::PostJsonOnWindowThread(const std::string& json) {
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
    _processMonitorTimer = _platform.Dispatcher->PostDelayed(ProcessMonitorPeriod, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || self->_disposed) return;
        // Passes start on time whether or not the previous one has ended.
        self->RunOnPool([form = self.get()] { form->CheckRunningProcesses(); });
        self->StartProcessMonitor();
    });
}

void MainForm::CheckRunningProcesses() {
    if (_disposed) return;
    try {
        const auto accounts = _services.AccountRepository->GetAllAccountsAsync();
        const auto running = _services.ProcessScanner->ScanAndMatchProcesses(accounts);
        bool changed = false;
        for (const auto& account : accounts) {
            const auto found = running.find(account->Name);
            const std::int64_t processId = found == running.end() ? 0 : found->second;
            if (processId != account->ProcessId()) {
                _services.AccountRepository->UpdateProcessIdAsync(account->Name, processId);
                changed = true;
            }
        }
        if (changed) HandleGetLocalAccountsAsync();
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error checking running processes");
    }
}

void MainForm::HandleGetLocalAccountsAsync() {
    try {
        const auto accounts = _services.AccountRepository->GetAllAccountsAsync();
        domain::LocalAccountsListMessage message;
        message.Accounts.reserve(accounts.size());
        const auto isRunning = [this](std::int64_t processId) { return IsProcessRunning(processId); };
        for (const auto& account : accounts) message.Accounts.push_back(domain::HostMessageFactory::ToListEntry(*account, isRunning));
        SendMessageToWeb(message);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error getting local accounts");
        SendMessageToWeb(domain::LocalAccountOperationResultMessage{.Success = false, .Error = "Failed to load accounts"});
    }
}

bool MainForm::IsProcessRunning(std::int64_t processId) const noexcept {
    if (processId <= 0) return false;
    try {
        return _platform.Processes->IsRunning(processId);
    } catch (...) {
        return false;
    }
}

// ---- Lifetime ----

void MainForm::Dispose() {
    if (_disposed.exchange(true)) return;
    if (_processMonitorTimer != 0) _platform.Dispatcher->CancelDelayed(std::exchange(_processMonitorTimer, 0));
    CancelUrlValidation();
    _disposal.Cancel();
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
    if (!_platform.Window->IsClosed()) _platform.Window->Close();
}

void MainForm::OnWindowClosed() {
    Dispose();
    if (auto handler = std::move(_closedHandler)) handler();
}

}  // namespace launcher::ui
