#pragma once
// A main window without a window: counts what it was asked and owns a FakeBrowserControl.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/platform/IMainWindow.h"
#include "support/FakeBrowserControl.h"

namespace launcher::tests {

class FakeMainWindow final : public platform::IMainWindow {
public:
    // CreateBrowserControl fails with this reason when set.
    std::optional<std::string> RefuseBrowser;
    // SetIcon fails for empty data; the last accepted icon data.
    std::string Icon;
    std::optional<platform::BrowserOptions> BrowserOptionsUsed;
    int Shows = 0;
    int Reveals = 0;  // calls that acted
    int Drags = 0;
    int Minimizes = 0;
    int Closes = 0;   // calls of Close while open
    // BeginDrag fails with this reason when set.
    std::optional<std::string> RefuseDrag;
    // What the browser control had been asked to post when the window closed and released it.
    std::vector<FakeBrowserControl::PostedMessage> PostedBeforeClose;

    platform::PlatformOutcome SetIcon(std::string_view imageData) override;
    platform::PlatformOutcome CreateBrowserControl(const platform::BrowserOptions& options) override;
    platform::IBrowserControl* BrowserControl() override { return _browser.get(); }
    // The fake control itself (nullptr until made).
    FakeBrowserControl* Browser() { return _browser.get(); }
    void Show() override { ++Shows; }
    bool Reveal() override;
    bool IsRevealed() const override { return _revealed; }
    platform::PlatformOutcome BeginDrag() override;
    void Minimize() override { ++Minimizes; }
    void Close() override;
    bool IsClosed() const override { return _closed; }
    void OnClosed(std::function<void()> handler) override { _closedHandler = std::move(handler); }

private:
    std::unique_ptr<FakeBrowserControl> _browser;
    bool _revealed = false;
    bool _closed = false;
    std::function<void()> _closedHandler;
};

}  // namespace launcher::tests
