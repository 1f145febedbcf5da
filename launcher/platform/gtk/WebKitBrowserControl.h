#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "launcher/platform/IBrowserControl.h"

typedef struct _GtkWidget GtkWidget;

namespace launcher::platform::gtk {

// WebKitGTK 4.1 behind IBrowserControl. Page messages travel through a relay: a main-world
// script in the top frame gives pages `window.chrome.webview`; a script of an isolated world,
// also top frame only, forwards each message with the document's own address to the host and
// delivers the host's messages after checking the document's origin. Page scripts and frames
// cannot reach the isolated world, so a message always names the top-level document it came
// from.
class WebKitBrowserControl final : public IBrowserControl {
public:
    // Fails (raises InvalidOperationError) when the engine cannot be set up.
    explicit WebKitBrowserControl(const BrowserOptions& options);
    ~WebKitBrowserControl() override;
    WebKitBrowserControl(const WebKitBrowserControl&) = delete;
    WebKitBrowserControl& operator=(const WebKitBrowserControl&) = delete;

    // The view, for the window to place (the control keeps its own reference).
    GtkWidget* Widget() const;

    void AddScriptToExecuteOnDocumentCreated(std::string source) override;
    void SetDevToolsEnabled(bool enabled) override;
    void SetExternalDropAllowed(bool allowed) override;
    PlatformOutcome Navigate(std::string_view uri) override;
    void Reload() override;
    std::string Source() const override;
    void PostWebMessageAsJson(std::string json, std::string targetOrigin) override;
    void SetWebResourceRequestedHandler(WebResourceHandler handler) override;
    void OnWebMessageReceived(std::function<void(const WebMessageReceivedEventArgs&)> handler) override;
    void OnNavigationStarting(std::function<void(const std::string&)> handler) override;
    void OnSourceChanged(std::function<void(const std::string&)> handler) override;
    void OnNavigationCompleted(std::function<void(const NavigationCompletedEventArgs&)> handler) override;
    void OnWebProcessTerminated(std::function<void(WebProcessTermination)> handler) override;

    // For tests and diagnostics: evaluates script in the page's main world; done receives the
    // result's JSON form, or nullopt when the script failed.
    void EvaluateScript(const std::string& script, std::function<void(std::optional<std::string>)> done);
    // Writes what the view shows (its visible area) as a PNG file; done receives the outcome.
    void SaveSnapshot(const std::filesystem::path& pngFile, std::function<void(PlatformOutcome)> done);

    struct State;

private:
    std::shared_ptr<State> _state;
};

}  // namespace launcher::platform::gtk
