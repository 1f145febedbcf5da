/*
 * Stands in for a window by counting calls and returning the refusals a test has set. It goes one
 * way from open to closed: after Close, no browser control can be made and Reveal does nothing.
 */
#include "support/FakeMainWindow.h"

namespace launcher::tests {

using platform::PlatformOutcome;

PlatformOutcome FakeMainWindow::SetIcon(std::string_view imageData) {
    if (imageData.empty()) return PlatformOutcome::Failed("The icon data is not an image");
    Icon = std::string(imageData);
    return PlatformOutcome::Ok();
}

PlatformOutcome FakeMainWindow::CreateBrowserControl(const platform::BrowserOptions& options) {
    if (_closed) return PlatformOutcome::Failed("The window is closed");
    if (RefuseBrowser) return PlatformOutcome::Failed(*RefuseBrowser);
    if (_browser) return PlatformOutcome::Failed("The browser control exists already");
    BrowserOptionsUsed = options;
    _browser = std::make_unique<FakeBrowserControl>();
    return PlatformOutcome::Ok();
}

bool FakeMainWindow::Reveal() {
    if (_revealed || _closed) return false;
    _revealed = true;
    ++Reveals;
    return true;
}

// Refused drags are counted too.
PlatformOutcome FakeMainWindow::BeginDrag() {
    ++Drags;
    if (RefuseDrag) return PlatformOutcome::Failed(*RefuseDrag);
    return PlatformOutcome::Ok();
}

void FakeMainWindow::Close() {
    if (_closed) return;
    _closed = true;
    ++Closes;
    // Copied first, because the reset below destroys the control and its record.
    if (_browser) PostedBeforeClose = _browser->Posted;
    _browser.reset();
    // Runs last, so the handler finds the window closed and the browser gone; the early return
    // above keeps it from running twice.
    if (auto handler = std::move(_closedHandler)) handler();
}

}  // namespace launcher::tests
