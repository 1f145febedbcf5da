#pragma once
// The launcher's one top-level window: borderless, filled by the browser control, invisible
// (transparent and absent from the taskbar) until revealed. Window thread only.
#include <functional>
#include <string>
#include <string_view>

#include "launcher/platform/IBrowserControl.h"
#include "launcher/platform/PlatformOutcome.h"

namespace launcher::platform {

struct MainWindowOptions {
    std::string Name = "MainForm";
    std::string Title;
    // Logical pixels (the desktop's scaling applies to both the window and the page).
    int Width = 1450;
    int Height = 815;
    RgbColor BackgroundColor{};
};

class IMainWindow {
public:
    virtual ~IMainWindow() = default;

    // Image data in any common format (PNG, ICO). Fails on unreadable data; the window keeps
    // the default icon then.
    virtual PlatformOutcome SetIcon(std::string_view imageData) = 0;

    // Makes the browser control that fills the window. Fails when the engine cannot start or a
    // control exists already.
    virtual PlatformOutcome CreateBrowserControl(const BrowserOptions& options) = 0;
    // nullptr before CreateBrowserControl succeeded and after the window closed.
    virtual IBrowserControl* BrowserControl() = 0;

    // Puts the window on screen still invisible: pages load and run, nothing shows.
    virtual void Show() = 0;
    // Makes it visible, in the taskbar, active, in front and focused. Only the first call acts:
    // true when this one did.
    virtual bool Reveal() = 0;
    virtual bool IsRevealed() const = 0;

    // Moves the window with the pointer from the last button press inside it, until release.
    virtual PlatformOutcome BeginDrag() = 0;
    // Restoring is the user's, through the taskbar.
    virtual void Minimize() = 0;
    // Closes the window and releases the browser control; OnClosed's handler runs once.
    virtual void Close() = 0;
    virtual bool IsClosed() const = 0;
    virtual void OnClosed(std::function<void()> handler) = 0;
};

}  // namespace launcher::platform
