/*
 * Answers window queries and sends window requests over an X connection that lives for one call. A
 * Connection holds a process-wide lock and a counting error handler for its whole life; requests
 * are asynchronous, so their failure is known only once SyncOk has made the round trip to the
 * server. Properties are read through GetLongs, and messages for the window manager go out through
 * SendRootMessage. Listing and activating windows use the window manager's hints where present and
 * plain Xlib otherwise.
 */
#include "launcher/platform/X11WindowSystem.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <mutex>
#include <optional>

namespace launcher::platform {

namespace {

constexpr long WmStateNormal = 1;
constexpr long WmStateIconic = 3;
constexpr long MoveResizeMove = 8;
constexpr long SourcePager = 2;

// Xlib's error handler is process-wide and the default one ends the process, so every use of
// our own connections runs with a handler that only counts errors (a window may vanish between
// two requests).
std::mutex g_xlibMutex;
// Set back to 0 when a connection opens and at each SyncOk, so a count starts from there.
int g_errorCount = 0;

int CountError(Display*, XErrorEvent*) {
    ++g_errorCount;
    return 0;
}

// One at a time per process, and not to be nested: a second one made on the same thread would wait
// for g_xlibMutex forever. That is why the helpers take an open Connection by reference.
class Connection {
public:
    // When the display can't be opened the handler is left alone and Get() is null; callers must
    // test that before they use the other members.
    explicit Connection(const std::string& name) : _lock(g_xlibMutex) {
        _display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (_display != nullptr) {
            _previous = XSetErrorHandler(CountError);
            g_errorCount = 0;
        }
    }
    ~Connection() {
        if (_display == nullptr) return;
        // Errors still on their way must arrive while CountError is installed; with the previous
        // handler back, a late one could end the process.
        XSync(_display, False);
        XCloseDisplay(_display);
        XSetErrorHandler(_previous);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* Get() const { return _display; }
    Window Root() const { return DefaultRootWindow(_display); }
    Atom Intern(const char* name) const { return XInternAtom(_display, name, False); }

    // Sends what is queued and reports whether any request failed since the last check.
    bool SyncOk() {
        // Waits until the server has handled the earlier requests, so their errors have been
        // counted when the next line looks.
        XSync(_display, False);
        const bool ok = g_errorCount == 0;
        g_errorCount = 0;
        return ok;
    }

private:
    // Released after the destructor's body, so the next connection starts with the previous
    // handler already restored.
    std::unique_lock<std::mutex> _lock;
    Display* _display = nullptr;
    XErrorHandler _previous = nullptr;
};

// A 32-bit-format property as longs; nullopt when the window does not have it.
std::optional<std::vector<unsigned long>> GetLongs(Display* display, Window window, Atom property, Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Reads from the start, up to 1 << 20 units of 32 bits (4 MiB); what lies beyond is left out.
    if (XGetWindowProperty(display, window, property, 0, 1L << 20, False, type, &actualType, &format, &count,
                           &remaining, &data) != Success) {
        return std::nullopt;
    }
    std::optional<std::vector<unsigned long>> result;
    // A missing property has type 0 and gives nullopt. One of another type comes back without
    // items, which can make an empty vector, so callers test for both.
    if (data != nullptr && actualType != 0 && format == 32) {
        // Xlib hands out format 32 items as C longs, 8 bytes each on 64-bit systems, so the data
        // can't be read as 32-bit integers.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        result.emplace(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return result;
}

// Tells by the root window's property alone, so a window manager without EWMH support counts as
// none.
bool HasWindowManager(Connection& x) {
    const auto check = GetLongs(x.Get(), x.Root(), x.Intern("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    return check && !check->empty() && (*check)[0] != 0;
}

// 0 stands for unknown: the property is set by the client itself and may be missing, or the window
// may be gone.
std::int64_t WindowPid(Connection& x, Window window) {
    const auto pid = GetLongs(x.Get(), window, x.Intern("_NET_WM_PID"), XA_CARDINAL);
    return (pid && !pid->empty()) ? static_cast<std::int64_t>((*pid)[0]) : 0;
}

std::optional<long> WmState(Connection& x, Window window) {
    const Atom wmState = x.Intern("WM_STATE");
    // The property's type is the atom WM_STATE too, hence the same atom twice. The first item is
    // the state, 1 for normal and 3 for iconic.
    const auto state = GetLongs(x.Get(), window, wmState, wmState);
    if (!state || state->empty()) return std::nullopt;
    return static_cast<long>((*state)[0]);
}

// The event names the window but goes to the root with the substructure masks, which is where a
// window manager listens. data.l has room for five values; those not given stay 0. True means that
// sending raised no X error, not that the manager has acted.
bool SendRootMessage(Connection& x, Window window, Atom type, std::initializer_list<long> values) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    int i = 0;
    for (long value : values) event.xclient.data.l[i++] = value;
    XSendEvent(x.Get(), x.Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    return x.SyncOk();
}

PlatformOutcome NoDisplay() { return PlatformOutcome::Failed("No X display could be opened"); }

}  // namespace

// The list is emptied first, so a failed call leaves it empty instead of holding older entries.
PlatformOutcome X11WindowSystem::EnumerateWindows(std::vector<TopLevelWindow>& windows) {
    windows.clear();
    Connection x(_displayName);
    if (x.Get() == nullptr) return NoDisplay();

    // A window manager lists the windows it manages, minimised ones included; a window that
    // was never shown, or was hidden again, is not in its list.
    if (const auto clients = GetLongs(x.Get(), x.Root(), x.Intern("_NET_CLIENT_LIST"), XA_WINDOW)) {
        for (unsigned long id : *clients) {
            windows.push_back({static_cast<WindowHandle>(id), WindowPid(x, id), true});
        }
        // The result is ignored on purpose: a window that vanished during the loop is no failure
        // of the listing, it just has pid 0.
        x.SyncOk();
        return PlatformOutcome::Ok();
    }

    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x.Get(), x.Root(), &root, &parent, &children, &count) == 0) {
        return PlatformOutcome::Failed("The window tree of the X display could not be read");
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // Leaves out windows that vanished since the tree was read and those that bypass window
        // management, such as menus and tooltips.
        if (XGetWindowAttributes(x.Get(), children[i], &attributes) == 0 || attributes.override_redirect) continue;
        const auto state = WmState(x, children[i]);
        // An unmapped window with state 3 is minimised and still counts as visible; an unmapped
        // one without WM_STATE does not.
        const bool visible = attributes.map_state == IsViewable ||
                             (state && (*state == WmStateNormal || *state == WmStateIconic));
        windows.push_back({static_cast<WindowHandle>(children[i]), WindowPid(x, children[i]), visible});
    }
    if (children != nullptr) XFree(children);
    x.SyncOk();
    return PlatformOutcome::Ok();
}

// Either sign is enough: the iconic WM_STATE, or the hidden atom among the _NET_WM_STATE entries.
// No display, a zero handle or a vanished window reads as not iconic.
bool X11WindowSystem::IsIconic(WindowHandle window) {
    Connection x(_displayName);
    if (x.Get() == nullptr || window == 0) return false;
    const auto state = WmState(x, window);
    if (state && *state == WmStateIconic) return true;
    const auto netState = GetLongs(x.Get(), window, x.Intern("_NET_WM_STATE"), XA_ATOM);
    if (!netState) return false;
    const Atom hidden = x.Intern("_NET_WM_STATE_HIDDEN");
    for (unsigned long atom : *netState) {
        if (atom == hidden) return true;
    }
    return false;
}

PlatformOutcome X11WindowSystem::Restore(WindowHandle window) {
    Connection x(_displayName);
    if (x.Get() == nullptr) return NoDisplay();
    // Mapping an iconic window asks the window manager to bring it back (ICCCM 4.1.4).
    XMapWindow(x.Get(), window);
    // A window that no longer exists shows up here, as an error to the map request.
    if (!x.SyncOk()) return PlatformOutcome::Failed("The window could not be restored");
    return PlatformOutcome::Ok();
}

PlatformOutcome X11WindowSystem::SetForeground(WindowHandle window) {
    Connection x(_displayName);
    if (x.Get() == nullptr) return NoDisplay();
    if (HasWindowManager(x)) {
        // A request marked as a pager's is taken for the user's own action, while an application's
        // may be held back by focus-stealing prevention. The last 0 names no currently active
        // window.
        if (!SendRootMessage(x, window, x.Intern("_NET_ACTIVE_WINDOW"), {SourcePager, CurrentTime, 0})) {
            return PlatformOutcome::Failed("The window manager refused to activate the window");
        }
        return PlatformOutcome::Ok();
    }
    XRaiseWindow(x.Get(), window);
    if (!x.SyncOk()) return PlatformOutcome::Failed("The window could not be raised");
    XWindowAttributes attributes{};
    // Focusing a window that isn't viewable is an X error, so it is skipped then. The raise has
    // already succeeded, so the outcome of focusing doesn't change the result.
    if (XGetWindowAttributes(x.Get(), window, &attributes) != 0 && attributes.map_state == IsViewable) {
        XSetInputFocus(x.Get(), window, RevertToParent, CurrentTime);
        x.SyncOk();
    }
    return PlatformOutcome::Ok();
}

PlatformOutcome X11WindowSystem::BeginMoveDrag(WindowHandle window) {
    Connection x(_displayName);
    if (x.Get() == nullptr) return NoDisplay();
    if (!HasWindowManager(x)) return PlatformOutcome::Failed("No window manager is running to move the window");
    Window rootReturn = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int winX = 0;
    int winY = 0;
    unsigned int mask = 0;
    // The manager needs the drag's start in root coordinates. With the pointer at (640, 20) the
    // message holds 640, 20, 8 for a move, 1 for the button and 1 for an application as sender.
    XQueryPointer(x.Get(), x.Root(), &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
    // The window manager takes the pointer over; any grab of ours would stand in its way.
    XUngrabPointer(x.Get(), CurrentTime);
    if (!SendRootMessage(x, window, x.Intern("_NET_WM_MOVERESIZE"), {rootX, rootY, MoveResizeMove, Button1, 1})) {
        return PlatformOutcome::Failed("The window manager refused to move the window");
    }
    return PlatformOutcome::Ok();
}

}  // namespace launcher::platform
