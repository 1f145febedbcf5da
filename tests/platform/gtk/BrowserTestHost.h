#pragma once
// A real window with the real browser control for tests under a display: the carried page
// served by EmbeddedUiServer at launcher://app, extra test pages at launcher://<other host>/,
// page messages recorded with the trust decision a host makes (top-level document of a trusted
// origin), and helpers that run the main loop until something happened (bounded in time).
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "launcher/platform/IBrowserControl.h"
#include "launcher/platform/gtk/GlibUiDispatcher.h"
#include "launcher/platform/gtk/GtkMainWindow.h"
#include "launcher/ui/EmbeddedUiServer.h"
#include "support/TempDir.h"

namespace launcher::tests {

class BrowserTestHost {
public:
    // False (with the reason) when no display can be opened.
    static bool DisplayAvailable(std::string* reason = nullptr);

    // reveal false: the window stays shown-but-invisible until the test reveals it.
    explicit BrowserTestHost(bool reveal = true);
    ~BrowserTestHost();

    platform::gtk::GtkMainWindow& Window() { return *_window; }
    platform::gtk::WebKitBrowserControl& Browser() { return *_window->WebKitControl(); }

    // Test pages of other hosts of the scheme: "launcher://other/frame.html" -> HTML.
    std::map<std::string, std::string> ExtraPages;
    std::set<std::string> TrustedOrigins;

    std::vector<platform::WebMessageReceivedEventArgs> Accepted;
    std::vector<platform::WebMessageReceivedEventArgs> Refused;
    std::vector<std::string> Started;
    std::vector<platform::NavigationCompletedEventArgs> Completed;
    std::vector<platform::WebProcessTermination> Terminations;
    // Reload the page when the web process ends (as the launcher does).
    bool ReloadAfterTermination = true;

    // Trusts the carried page's origin and navigates to it.
    void LoadCarriedPage();
    // Runs the loop until condition holds; false on time-out.
    bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Runs the loop for a while.
    void RunFor(std::chrono::milliseconds duration);
    // Waits for a completed navigation after the count given.
    bool WaitForNavigation(size_t completedBefore, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits for an accepted message whose text contains needle (after index `from`).
    bool WaitForMessage(const std::string& needle, size_t from = 0,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Evaluates script in the page's main world; the result's JSON, nullopt on failure or time-out.
    std::optional<std::string> Evaluate(const std::string& script);
    // Posts to the page when its origin is trusted (the host rule), to that origin.
    bool Post(const std::string& json);
    // Writes a PNG of the view; true when written.
    bool Snapshot(const std::filesystem::path& file);
    // Process ids of this process's web content processes.
    static std::vector<int> WebProcesses();

    // The same for any window on the default main context (a MainForm's, for example).
    static bool RunLoopUntil(const std::function<bool()>& condition,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20));
    static std::optional<std::string> EvaluateIn(platform::gtk::WebKitBrowserControl& browser, const std::string& script);
    static bool SnapshotOf(platform::gtk::WebKitBrowserControl& browser, const std::filesystem::path& file);

private:
    TempDir _data;
    std::unique_ptr<platform::gtk::GlibUiDispatcher> _dispatcher;
    std::unique_ptr<platform::gtk::GtkMainWindow> _window;
    std::unique_ptr<ui::EmbeddedUiServer> _server;
};

}  // namespace launcher::tests
