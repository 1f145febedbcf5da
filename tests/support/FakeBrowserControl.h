#pragma once
// A browser control without a browser, for headless tests of what drives one (page choice,
// message bridge, UI server wiring). Calls are recorded; tests raise the events themselves.
//   FakeBrowserControl browser;
//   browser.OnWebMessageReceived(...);
//   browser.StartNavigation("launcher://app/index.html");
//   browser.CompleteNavigation(true);
//   browser.ReceiveMessage(R"({"type":"frontend-ready"})");
#include <optional>
#include <string>
#include <vector>

#include "launcher/platform/IBrowserControl.h"

namespace launcher::tests {

class FakeBrowserControl final : public platform::IBrowserControl {
public:
    struct PostedMessage {
        std::string Json;
        std::string TargetOrigin;
        // Whether the real control would hand it to the page: the shown document's origin is the
        // target origin.
        bool Delivered = false;
    };

    // What the control was told.
    std::vector<std::string> Scripts;
    bool DevToolsEnabled = false;
    bool ExternalDropAllowed = true;
    std::vector<std::string> Navigations;
    int Reloads = 0;
    std::vector<PostedMessage> Posted;
    bool HasResourceHandler() const { return static_cast<bool>(_resourceHandler); }

    // The next Navigate fails with this reason instead of navigating.
    std::optional<std::string> RefuseNextNavigation;
    // Navigate also starts the navigation (raises Starting and Source changed) when set.
    bool StartNavigationsAtOnce = true;

    void AddScriptToExecuteOnDocumentCreated(std::string source) override;
    void SetDevToolsEnabled(bool enabled) override { DevToolsEnabled = enabled; }
    void SetExternalDropAllowed(bool allowed) override { ExternalDropAllowed = allowed; }
    platform::PlatformOutcome Navigate(std::string_view uri) override;
    void Reload() override { ++Reloads; }
    std::string Source() const override { return _source; }
    void PostWebMessageAsJson(std::string json, std::string targetOrigin) override;
    void SetWebResourceRequestedHandler(platform::WebResourceHandler handler) override;
    void OnWebMessageReceived(std::function<void(const platform::WebMessageReceivedEventArgs&)> handler) override;
    void OnNavigationStarting(std::function<void(const std::string&)> handler) override;
    void OnSourceChanged(std::function<void(const std::string&)> handler) override;
    void OnNavigationCompleted(std::function<void(const platform::NavigationCompletedEventArgs&)> handler) override;
    void OnWebProcessTerminated(std::function<void(platform::WebProcessTermination)> handler) override;

    // Events, raised by the test.
    // A new top-level document: Source becomes uri; Starting, then Source changed.
    void StartNavigation(const std::string& uri);
    // The navigation now running was redirected: Source becomes uri; Source changed only.
    void Redirect(const std::string& uri);
    // Ends the navigation of the current Source.
    void CompleteNavigation(bool success, platform::WebErrorStatus status = platform::WebErrorStatus::Unknown,
                            int httpStatusCode = 0);
    // A message posted by the top-level document; source defaults to the current Source.
    void ReceiveMessage(const std::string& text, bool isString = false, std::optional<std::string> source = {});
    void TerminateWebProcess(platform::WebProcessTermination reason = platform::WebProcessTermination::Crashed);
    // A request of the custom scheme; nullopt when unanswered or when no handler is attached.
    std::optional<platform::WebResourceResponse> Request(const std::string& uri, const std::string& method = "GET");

    // Whether any handler of each event is attached.
    bool HasMessageHandler() const { return static_cast<bool>(_messageHandler); }
    bool HasNavigationHandlers() const {
        return _startingHandler && _sourceHandler && _completedHandler;
    }

private:
    std::string _source;
    platform::WebResourceHandler _resourceHandler;
    std::function<void(const platform::WebMessageReceivedEventArgs&)> _messageHandler;
    std::function<void(const std::string&)> _startingHandler;
    std::function<void(const std::string&)> _sourceHandler;
    std::function<void(const platform::NavigationCompletedEventArgs&)> _completedHandler;
    std::function<void(platform::WebProcessTermination)> _terminatedHandler;
};

}  // namespace launcher::tests
