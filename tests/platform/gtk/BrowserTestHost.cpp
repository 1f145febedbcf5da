/*
 * Puts a GTK window with a WebKit control under test and turns the engine's asynchronous events
 * into calls that block. The constructor connects the control's callbacks to the public vectors,
 * and those fill while the default GLib main context is iterated, which the Run, Wait, Evaluate
 * and Snapshot helpers do on the calling thread. Tests therefore act, run the loop until a
 * recorded event appears, and then inspect the vectors. DisplayAvailable has to succeed before a
 * host is built, and an origin must be in TrustedOrigins before its messages arrive.
 */
#include "platform/gtk/BrowserTestHost.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>

#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/platform/WebOrigin.h"
#include "launcher/platform/gtk/GtkEnvironment.h"
#include "launcher/ui/CarriedResources.h"
#include "support/ProcessTree.h"

namespace launcher::tests {

using namespace launcher::platform;
using launcher::ui::EmbeddedUiServer;

// An unset or empty DISPLAY is caught before GTK is initialized, so the reason can name the
// remedy. The reason is written on failure alone and may be null.
bool BrowserTestHost::DisplayAvailable(std::string* reason) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        if (reason) *reason = "no DISPLAY: run under xvfb-run -a";
        return false;
    }
    const auto outcome = gtk::GtkEnvironment::Initialize();
    if (!outcome && reason) *reason = outcome.Reason;
    return static_cast<bool>(outcome);
}

BrowserTestHost::BrowserTestHost(bool reveal) {
    _dispatcher = std::make_unique<gtk::GlibUiDispatcher>();
    MainWindowOptions windowOptions;
    windowOptions.Title = "Launcher";
    windowOptions.BackgroundColor = {21, 26, 22};
    _window = std::make_unique<gtk::GtkMainWindow>(windowOptions);

    BrowserOptions options;
    options.UserDataFolder = _data / "LauncherData";
    options.AdditionalArguments = {"--force-device-scale-factor=1"};
    options.DefaultBackgroundColor = {21, 26, 22};
    options.CustomScheme = std::string(EmbeddedUiServer::Scheme);
    // The control has to exist before anything below runs, because BrowserControl() is
    // dereferenced without a check. A failure throws, so a constructed host has a browser.
    const auto created = _window->CreateBrowserControl(options);
    if (!created) throw std::runtime_error("browser control: " + created.Reason);

    _server = std::make_unique<EmbeddedUiServer>(ui::CarriedResources::Embedded(), infrastructure::logging::Logger::Null(),
                                                 application::configuration::OfflineMode::Disabled, "1.0.0.0");
    IBrowserControl& browser = *_window->BrowserControl();
    browser.AddScriptToExecuteOnDocumentCreated("window.__LAUNCHER_VERSION__ = '1.0.0.0';");
    // Requests for the carried page's origin go to the embedded server, and others are looked up
    // in ExtraPages when they arrive, so a test may add pages after construction but before
    // navigating to them.
    browser.SetWebResourceRequestedHandler([this](const WebResourceRequest& request) -> std::optional<WebResourceResponse> {
        const auto origin = WebOrigin::Of(request.Uri);
        if (origin && *origin == EmbeddedUiServer::Origin()) return _server->HandleWebResourceRequested(request, true);
        std::string key = request.Uri.substr(0, request.Uri.find_first_of("?#"));
        const auto page = ExtraPages.find(key);
        WebResourceResponse response;
        if (page == ExtraPages.end()) {
            response.StatusCode = 404;
            response.ReasonPhrase = "Not Found";
            return response;
        }
        // The text is copied into a shared string that the response holds through BodyOwner, so
        // changing or erasing the ExtraPages entry later does not affect a response already given.
        auto body = std::make_shared<const std::string>(page->second);
        response.ReasonPhrase = "OK";
        response.Headers = {{"Content-Type", "text/html"}};
        response.Body = *body;
        response.BodyOwner = body;
        return response;
    });
    browser.OnWebMessageReceived([this](const WebMessageReceivedEventArgs& message) {
        // The decision is made once, on arrival: adding an origin later does not move earlier
        // messages out of Refused. A source without a readable origin is refused too.
        const auto origin = WebOrigin::Of(message.Source);
        (origin && TrustedOrigins.count(*origin) ? Accepted : Refused).push_back(message);
    });
    browser.OnNavigationStarting([this](const std::string& uri) { Started.push_back(uri); });
    browser.OnNavigationCompleted([this](const NavigationCompletedEventArgs& args) { Completed.push_back(args); });
    browser.OnWebProcessTerminated([this](WebProcessTermination reason) {
        // Recorded before the reload, so a waiting test finds the reason whether or not the page
        // comes back.
        Terminations.push_back(reason);
        if (ReloadAfterTermination) _window->BrowserControl()->Reload();
    });
    _window->Show();
    if (reveal) _window->Reveal();
}

BrowserTestHost::~BrowserTestHost() {
    // The members are still alive while the loop runs here, so callbacks that capture this can
    // fire. Afterwards they go in reverse order of declaration: server, window, dispatcher, and
    // the data folder last.
    _window->Close();
    _dispatcher->Shutdown();
    // Let the engine finish closing its processes.
    RunFor(std::chrono::milliseconds(50));
}

void BrowserTestHost::LoadCarriedPage() {
    // The origin is added before navigating, otherwise the page's first messages could land in
    // Refused.
    TrustedOrigins.insert(EmbeddedUiServer::Origin());
    _window->BrowserControl()->Navigate(EmbeddedUiServer::IndexAddress());
}

bool BrowserTestHost::RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return RunLoopUntil(condition, timeout);
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// timeout. The deadline is checked between rounds: a condition that runs the loop itself, as
// Evaluate does, can overrun it.
bool BrowserTestHost::RunLoopUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        // The iteration does not block, which keeps the deadline in force when no event comes. The
        // 2 ms sleep avoids spinning while idle.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

void BrowserTestHost::RunFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    // The extra second makes the condition end the wait rather than the timeout.
    RunUntil([&] { return std::chrono::steady_clock::now() >= end; }, duration + std::chrono::seconds(1));
}

// Take completedBefore from Completed.size() before navigating: with 3 recorded, this waits for a
// fourth. Failed navigations count as well, so check IsSuccess afterwards.
bool BrowserTestHost::WaitForNavigation(size_t completedBefore, std::chrono::milliseconds timeout) {
    return RunUntil([&] { return Completed.size() > completedBefore; }, timeout);
}

// Index `from` itself is searched, so passing an earlier Accepted.size() covers exactly the
// messages that came since. Refused messages do not satisfy the wait.
bool BrowserTestHost::WaitForMessage(const std::string& needle, size_t from, std::chrono::milliseconds timeout) {
    return RunUntil(
        [&] {
            for (size_t i = from; i < Accepted.size(); ++i)
                if (Accepted[i].Text.find(needle) != std::string::npos) return true;
            return false;
        },
        timeout);
}

std::optional<std::string> BrowserTestHost::Evaluate(const std::string& script) { return EvaluateIn(Browser(), script); }

std::optional<std::string> BrowserTestHost::EvaluateIn(gtk::WebKitBrowserControl& browser, const std::string& script) {
    // A separate flag is needed because the callback may deliver nullopt, which is a finished
    // evaluation and not a pending one.
    bool done = false;
    std::optional<std::string> result;
    browser.EvaluateScript(script, [&](std::optional<std::string> json) {
        result = std::move(json);
        done = true;
    });
    if (!RunLoopUntil([&] { return done; }, std::chrono::seconds(10))) return std::nullopt;
    return result;
}

bool BrowserTestHost::Post(const std::string& json) {
    // The origin is read from the page shown now, so after navigating to an origin outside
    // TrustedOrigins nothing is sent and the result is false.
    const auto origin = WebOrigin::Of(_window->BrowserControl()->Source());
    if (!origin || !TrustedOrigins.count(*origin)) return false;
    _window->BrowserControl()->PostWebMessageAsJson(json, *origin);
    return true;
}

bool BrowserTestHost::Snapshot(const std::filesystem::path& file) { return SnapshotOf(Browser(), file); }

bool BrowserTestHost::SnapshotOf(gtk::WebKitBrowserControl& browser, const std::filesystem::path& file) {
    bool done = false;
    bool written = false;
    std::filesystem::create_directories(file.parent_path());
    browser.SaveSnapshot(file, [&](PlatformOutcome outcome) {
        written = static_cast<bool>(outcome);
        done = true;
    });
    // Both flags matter: done ends the wait even when saving failed, and written carries the
    // outcome.
    return RunLoopUntil([&] { return done; }, std::chrono::seconds(10)) && written;
}

std::vector<int> BrowserTestHost::WebProcesses() {
    std::vector<int> found;
    // The prefix has 15 characters, the most Linux keeps of a process's short name, so it matches
    // the shortened form as well as longer ones.
    for (const auto& process : ProcessTree(static_cast<int>(getpid())))
        if (process.Name.rfind("WebKitWebProces", 0) == 0) found.push_back(process.Pid);
    return found;
}

}  // namespace launcher::tests
