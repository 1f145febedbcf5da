#pragma once
#include <string>

#include "launcher/platform/IWindowSystem.h"

namespace launcher::platform {

// Xlib with the EWMH hints (_NET_CLIENT_LIST, _NET_WM_PID, _NET_ACTIVE_WINDOW,
// _NET_WM_MOVERESIZE). Without a window manager the root's children stand in for the client
// list and raising is done directly. Each call opens its own connection to the display, so
// calls from different threads do not share Xlib state.
class X11WindowSystem final : public IWindowSystem {
public:
    // An empty display name means $DISPLAY.
    explicit X11WindowSystem(std::string displayName = {}) : _displayName(std::move(displayName)) {}

    PlatformOutcome EnumerateWindows(std::vector<TopLevelWindow>& windows) override;
    bool IsIconic(WindowHandle window) override;
    PlatformOutcome Restore(WindowHandle window) override;
    PlatformOutcome SetForeground(WindowHandle window) override;
    PlatformOutcome BeginMoveDrag(WindowHandle window) override;

private:
    std::string _displayName;
};

}  // namespace launcher::platform
