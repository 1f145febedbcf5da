#pragma once
// Top-level windows of other programs: search, restore, raise, drag.
#include <cstdint>
#include <vector>

#include "launcher/platform/PlatformOutcome.h"

namespace launcher::platform {

// A native window id (an X11 window); 0 is no window.
using WindowHandle = std::uint64_t;

struct TopLevelWindow {
    WindowHandle Handle = 0;
    // 0 when the window does not say which process owns it.
    std::int64_t ProcessId = 0;
    // Shown, minimised included; false for a window never shown or hidden again.
    bool Visible = false;
};

class IWindowSystem {
public:
    virtual ~IWindowSystem() = default;
    // The top-level windows in the system's order. Fails (with the reason) when no window system
    // can be reached.
    virtual PlatformOutcome EnumerateWindows(std::vector<TopLevelWindow>& windows) = 0;
    virtual bool IsIconic(WindowHandle window) = 0;
    // Brings a minimised window back.
    virtual PlatformOutcome Restore(WindowHandle window) = 0;
    // Raises the window and gives it the focus.
    virtual PlatformOutcome SetForeground(WindowHandle window) = 0;
    // Lets the window manager move the window with the pointer, as a drag of its title bar.
    virtual PlatformOutcome BeginMoveDrag(WindowHandle window) = 0;
};

}  // namespace launcher::platform
