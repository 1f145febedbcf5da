#pragma once
// The embedded browser: one view showing one top-level document at a time. Every call and every
// event happens on the window thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/platform/PlatformOutcome.h"
#include "launcher/platform/WebErrorStatus.h"

namespace launcher::platform {

struct RgbColor {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
};

// Fixed when the browser is made: the browser cannot change them later.
struct BrowserOptions {
    // Cookies, local storage and caches; created with its parents when missing.
    std::filesystem::path UserDataFolder;
    // Arguments meant for the browser engine. The engine here takes none: they are kept for the
    // log, and "--force-device-scale-factor=1" is what ZoomFactor 1.0 already gives.
    std::vector<std::string> AdditionalArguments;
    // 1.0: page pixels are the window's logical pixels whatever the desktop's scaling.
    double ZoomFactor = 1.0;
    // Shown before the first page paints and between pages.
    RgbColor DefaultBackgroundColor{};
    // A scheme answered from memory by the resource handler, registered as secure and
    // CORS-enabled (the engine refuses to take over https). Empty: none.
    std::string CustomScheme;
};

struct WebResourceRequest {
    // The address as the browser sent it (percent-escapes kept).
    std::string Uri;
    std::string Method;
};

struct WebResourceResponse {
    int StatusCode = 200;
    std::string ReasonPhrase;
    std::vector<std::pair<std::string, std::string>> Headers;
    // Body bytes; BodyOwner keeps them alive until the browser has read them.
    std::string_view Body;
    std::shared_ptr<const void> BodyOwner;
};

// nullopt: the request is left unanswered and fails in the browser.
using WebResourceHandler = std::function<std::optional<WebResourceResponse>(const WebResourceRequest&)>;

struct WebMessageReceivedEventArgs {
    // Address of the top-level document that posted the message, as that document saw itself.
    std::string Source;
    // The posted string, or the JSON form of the posted value.
    std::string Text;
    bool IsString = false;
};

struct NavigationCompletedEventArgs {
    // The address navigated to; for a failed navigation the address that failed, while
    // Source() still names the page shown before.
    std::string Uri;
    bool IsSuccess = false;
    WebErrorStatus Status = WebErrorStatus::Unknown;
    // The main document's HTTP status when it had one (0 otherwise). A status of 400 or more
    // makes the navigation a failure with status Unknown.
    int HttpStatusCode = 0;
};

enum class WebProcessTermination { Crashed, ExceededMemoryLimit, TerminatedByApi };

class IBrowserControl {
public:
    virtual ~IBrowserControl() = default;

    // Runs source in every document and frame before the document's own scripts, from the next
    // document on. Registration is synchronous.
    virtual void AddScriptToExecuteOnDocumentCreated(std::string source) = 0;
    // Developer tools (F12), the default context menu and the reload keys (F5, Ctrl+R).
    // Off by default.
    virtual void SetDevToolsEnabled(bool enabled) = 0;
    // Whether files dragged from outside onto the page reach it. The page can never navigate
    // to a file: address by a drop either way.
    virtual void SetExternalDropAllowed(bool allowed) = 0;

    // Fails when the engine refuses the address (malformed); events follow otherwise.
    virtual PlatformOutcome Navigate(std::string_view uri) = 0;
    virtual void Reload() = 0;
    // The top-level document's address (the one being loaded while a navigation runs).
    virtual std::string Source() const = 0;

    // Posts a JSON text to the page's `window.chrome.webview` listeners as a parsed object. It is
    // delivered only when the top-level document's origin (WebOrigin form) is still
    // targetOrigin when the page receives it; otherwise it is dropped there.
    virtual void PostWebMessageAsJson(std::string json, std::string targetOrigin) = 0;

    // Answers requests of the custom scheme; nullptr detaches it (the requests then fail).
    virtual void SetWebResourceRequestedHandler(WebResourceHandler handler) = 0;

    // One handler per event; a later call replaces it, nullptr removes it.
    virtual void OnWebMessageReceived(std::function<void(const WebMessageReceivedEventArgs&)> handler) = 0;
    virtual void OnNavigationStarting(std::function<void(const std::string& uri)> handler) = 0;
    virtual void OnSourceChanged(std::function<void(const std::string& uri)> handler) = 0;
    virtual void OnNavigationCompleted(std::function<void(const NavigationCompletedEventArgs&)> handler) = 0;
    // The engine's page process ended; the view is blank until the next navigation or reload.
    virtual void OnWebProcessTerminated(std::function<void(WebProcessTermination)> handler) = 0;
};

inline std::string_view WebProcessTerminationName(WebProcessTermination reason) noexcept {
    switch (reason) {
    case WebProcessTermination::Crashed: return "Crashed";
    case WebProcessTermination::ExceededMemoryLimit: return "ExceededMemoryLimit";
    case WebProcessTermination::TerminatedByApi: return "TerminatedByApi";
    }
    return "Crashed";
}

}  // namespace launcher::platform
