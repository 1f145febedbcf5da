/*
 * Plays the browser's side of the control in memory: calls are recorded, and the event methods run
 * the stored handlers directly, before they return. The current _source ties them together, as
 * starting or redirecting a navigation sets it before any handler runs, and completion, messages
 * and posting read it. One handler is kept per event, so a later registration replaces the earlier
 * one, and an event without a handler does nothing.
 */
#include "support/FakeBrowserControl.h"

#include "launcher/platform/WebOrigin.h"

namespace launcher::tests {

using namespace launcher::platform;

void FakeBrowserControl::AddScriptToExecuteOnDocumentCreated(std::string source) {
    Scripts.push_back(std::move(source));
}

PlatformOutcome FakeBrowserControl::Navigate(std::string_view uri) {
    // A refusal serves one call: it is cleared here, so the next Navigate goes through. The
    // refused address is not added to Navigations.
    if (RefuseNextNavigation) {
        auto reason = std::move(*RefuseNextNavigation);
        RefuseNextNavigation.reset();
        return PlatformOutcome::Failed(std::move(reason));
    }
    Navigations.emplace_back(uri);
    if (StartNavigationsAtOnce) StartNavigation(std::string(uri));
    return PlatformOutcome::Ok();
}

void FakeBrowserControl::PostWebMessageAsJson(std::string json, std::string targetOrigin) {
    // Judged against the document shown at this moment, and before targetOrigin is moved away.
    // Undelivered messages are recorded as well; without an origin for _source, Delivered is
    // false.
    const auto shown = WebOrigin::Of(_source);
    const bool delivered = shown && *shown == targetOrigin;
    Posted.push_back({std::move(json), std::move(targetOrigin), delivered});
}

void FakeBrowserControl::SetWebResourceRequestedHandler(WebResourceHandler handler) {
    _resourceHandler = std::move(handler);
}

void FakeBrowserControl::OnWebMessageReceived(std::function<void(const WebMessageReceivedEventArgs&)> handler) {
    _messageHandler = std::move(handler);
}
void FakeBrowserControl::OnNavigationStarting(std::function<void(const std::string&)> handler) {
    _startingHandler = std::move(handler);
}
void FakeBrowserControl::OnSourceChanged(std::function<void(const std::string&)> handler) {
    _sourceHandler = std::move(handler);
}
void FakeBrowserControl::OnNavigationCompleted(std::function<void(const NavigationCompletedEventArgs&)> handler) {
    _completedHandler = std::move(handler);
}
void FakeBrowserControl::OnWebProcessTerminated(std::function<void(WebProcessTermination)> handler) {
    _terminatedHandler = std::move(handler);
}

void FakeBrowserControl::StartNavigation(const std::string& uri) {
    _source = uri;
    // Running a copy lets a handler replace the registered one while it runs. The order, starting
    // before source changed, is what listeners see, and both find Source() already updated.
    if (auto handler = _startingHandler) handler(uri);
    if (auto handler = _sourceHandler) handler(uri);
}

void FakeBrowserControl::Redirect(const std::string& uri) {
    _source = uri;
    if (auto handler = _sourceHandler) handler(uri);
}

void FakeBrowserControl::CompleteNavigation(bool success, WebErrorStatus status, int httpStatusCode) {
    if (auto handler = _completedHandler) handler({_source, success, status, httpStatusCode});
}

// An explicit source makes the message come from another document while _source stays as it is.
void FakeBrowserControl::ReceiveMessage(const std::string& text, bool isString, std::optional<std::string> source) {
    if (auto handler = _messageHandler) handler({source ? *source : _source, text, isString});
}

void FakeBrowserControl::TerminateWebProcess(WebProcessTermination reason) {
    if (auto handler = _terminatedHandler) handler(reason);
}

std::optional<WebResourceResponse> FakeBrowserControl::Request(const std::string& uri, const std::string& method) {
    if (!_resourceHandler) return std::nullopt;
    auto handler = _resourceHandler;
    return handler({uri, method});
}

}  // namespace launcher::tests
