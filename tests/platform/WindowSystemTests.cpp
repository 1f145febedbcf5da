/*
 * Runs the X11 window code against a private Xvfb server, with windows owned by helper processes.
 * The suite starts the server once, and each test opens its own connection to it; without Xvfb
 * these tests are skipped. A helper prints its window id, which the tests then look up in the
 * enumerated list. The behaviour without a window manager is checked first; later one test takes
 * the manager's role itself and reads the requests sent to it. The test of an unreachable display
 * needs no server and stands outside the fixture.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "ChildProcess.h"
#include "launcher/platform/X11WindowSystem.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using launcher::platform::TopLevelWindow;
using launcher::platform::WindowHandle;
using launcher::platform::X11WindowSystem;
using launcher::tests::ChildProcess;

namespace {

// A private X server without a window manager, started once for the suite.
class XvfbServer {
public:
    // Any failure leaves the display name empty, which SetUp reads as "not available". The server
    // picks a free display number itself, so parallel runs do not collide.
    XvfbServer() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        // Xvfb writes the display number it picked to the descriptor; keep our end open.
        const std::string fd = std::to_string(fds[1]);
        // Clears close-on-exec on the write end alone, so Xvfb inherits that one and not our read
        // end.
        fcntl(fds[1], F_SETFD, 0);
        _server = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "320x240x24"});
        // Our copy of the write end has to go: while it is open, the read below would never see
        // the end of the pipe if Xvfb died early.
        close(fds[1]);
        char buffer[32] = {};
        size_t used = 0;
        // Reads byte by byte up to the line end, leaving room for the terminator: at most 31
        // characters.
        while (used < sizeof buffer - 1) {
            const ssize_t n = read(fds[0], buffer + used, 1);
            if (n <= 0 || buffer[used] == '\n') break;
            used += static_cast<size_t>(n);
        }
        close(fds[0]);
        // The line end was stored but not counted, so this overwrites it: "99\n" leaves used at 2
        // and gives the display ":99".
        buffer[used] = 0;
        if (used > 0) _display = std::string(":") + buffer;
    }
    const std::string& Display() const { return _display; }

private:
    // Kept for its destructor, which kills the server when the suite ends.
    std::unique_ptr<ChildProcess> _server;
    std::string _display;
};

class PlatformX11WindowSystem : public testing::Test {
protected:
    // The server is shared by the tests of this suite, so whatever a test leaves on the root
    // window is seen by those after it.
    static void SetUpTestSuite() { server = new XvfbServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // Skipping returns from SetUp and the test body does not run, so the null window system is
        // not touched.
        if (server->Display().empty()) GTEST_SKIP() << "Xvfb is not available";
        windows = std::make_unique<X11WindowSystem>(server->Display());
    }

    // A helper process with one window; returns its id.
    WindowHandle StartWindow(bool mapped, std::unique_ptr<ChildProcess>& child) {
        // The caller owns the helper: once that object is destroyed, the process and its window
        // are gone.
        child = std::make_unique<ChildProcess>(
            std::vector<std::string>{PLATFORM_TEST_HELPER, "window", server->Display(), mapped ? "1" : "0"});
        // The helper prints the id after syncing with the server, so the window can be found as
        // soon as this returns.
        const auto line = child->ReadLine();
        EXPECT_TRUE(line.has_value());
        return line ? std::stoull(*line) : 0;
    }

    // Enumerates afresh on each call, so the result shows the window's present state. A failed
    // enumeration fails the test but still returns nullopt.
    std::optional<TopLevelWindow> Find(WindowHandle handle) {
        std::vector<TopLevelWindow> list;
        EXPECT_TRUE(windows->EnumerateWindows(list).Succeeded);
        for (const auto& w : list) {
            if (w.Handle == handle) return w;
        }
        return std::nullopt;
    }

    static XvfbServer* server;
    std::unique_ptr<X11WindowSystem> windows;
};

XvfbServer* PlatformX11WindowSystem::server = nullptr;

TEST_F(PlatformX11WindowSystem, ListsShownAndUnshownWindowsWithTheirProcess) {
    std::unique_ptr<ChildProcess> shownOwner;
    std::unique_ptr<ChildProcess> hiddenOwner;
    const WindowHandle shown = StartWindow(true, shownOwner);
    const WindowHandle hidden = StartWindow(false, hiddenOwner);

    const auto a = Find(shown);
    ASSERT_TRUE(a.has_value());
    // The window carries its owner's process id as a property set by the helper, which is how the
    // two are matched.
    EXPECT_EQ(a->ProcessId, shownOwner->Pid());
    EXPECT_TRUE(a->Visible);

    const auto b = Find(hidden);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->ProcessId, hiddenOwner->Pid());
    // Windows that are not mapped are listed too, but marked as not visible.
    EXPECT_FALSE(b->Visible);
    EXPECT_FALSE(windows->IsIconic(shown));
}

TEST_F(PlatformX11WindowSystem, SetForegroundRaisesAWindowAboveTheOthers) {
    std::unique_ptr<ChildProcess> lowerOwner;
    std::unique_ptr<ChildProcess> upperOwner;
    const WindowHandle lower = StartWindow(true, lowerOwner);
    const WindowHandle upper = StartWindow(true, upperOwner);

    // Position of a window in the enumerated list, which runs from the bottom of the stack to the
    // top. A window that is not found gives the list's size.
    auto stackIndex = [&](WindowHandle w) {
        std::vector<TopLevelWindow> list;
        windows->EnumerateWindows(list);
        return std::find_if(list.begin(), list.end(), [&](const TopLevelWindow& t) { return t.Handle == w; }) -
               list.begin();
    };
    // The window mapped later starts out on top, so the raise below has something to change.
    ASSERT_LT(stackIndex(lower), stackIndex(upper));
    EXPECT_TRUE(windows->SetForeground(lower).Succeeded);
    EXPECT_GT(stackIndex(lower), stackIndex(upper));
}

TEST_F(PlatformX11WindowSystem, IconicWindowIsRecognisedAndRestored) {
    std::unique_ptr<ChildProcess> owner;
    // Starts unmapped, since a minimised window is not mapped either.
    const WindowHandle window = StartWindow(false, owner);
    // What a window manager records for a minimised window.
    Display* display = XOpenDisplay(server->Display().c_str());
    ASSERT_NE(display, nullptr);
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    // 3 is IconicState in the ICCCM, followed by the icon window, here none. The values are long
    // because Xlib expects that for 32-bit data.
    const long state[2] = {3, 0};
    XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(state), 2);
    // The class under test uses another connection, so the property must have reached the server
    // before it is asked.
    XSync(display, False);

    EXPECT_TRUE(windows->IsIconic(window));
    // The window is still unmapped here; its recorded state is what makes it count as visible.
    EXPECT_TRUE(Find(window)->Visible) << "a minimised window still counts as shown";
    EXPECT_TRUE(windows->Restore(window).Succeeded);
    XWindowAttributes attributes{};
    // Asked over the test's own connection, so the restore must already have taken effect at the
    // server.
    XGetWindowAttributes(display, window, &attributes);
    EXPECT_EQ(attributes.map_state, IsViewable);
    XCloseDisplay(display);
}

// Moving a window by drag is a request to the window manager; with none running, the call has to
// say so and give a reason.
TEST_F(PlatformX11WindowSystem, WithoutAWindowManagerADragIsReportedAsNotDone) {
    std::unique_ptr<ChildProcess> owner;
    const WindowHandle window = StartWindow(true, owner);
    const auto outcome = windows->BeginMoveDrag(window);
    EXPECT_FALSE(outcome.Succeeded);
    EXPECT_FALSE(outcome.Reason.empty());
}

TEST_F(PlatformX11WindowSystem, VanishedWindowsFailQuietly) {
    // No window has this id, so the server answers with an error. Xlib's default handler would end
    // the whole process, so the class has to catch it.
    EXPECT_FALSE(windows->IsIconic(0x7fffff));
    EXPECT_FALSE(windows->Restore(0x7fffff).Succeeded);
}

// The test plays the window manager: it publishes the EWMH root properties and takes the
// root's redirect, so the requests meant for a window manager arrive here.
TEST_F(PlatformX11WindowSystem, WithAWindowManagerTheClientListAndItsRequestsAreUsed) {
    std::unique_ptr<ChildProcess> owner;
    // Left unmapped, so that it can count as visible only through the client list.
    const WindowHandle listed = StartWindow(false, owner);
    Display* wm = XOpenDisplay(server->Display().c_str());
    ASSERT_NE(wm, nullptr);
    const Window root = DefaultRootWindow(wm);
    // EWMH window managers announce themselves through a root property that names a window of
    // theirs; this one serves as that window.
    const Window check = XCreateSimpleWindow(wm, root, 0, 0, 1, 1, 0, 0, 0);
    const unsigned long checkId = check;
    const unsigned long clients[] = {listed};
    XChangeProperty(wm, root, XInternAtom(wm, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&checkId), 1);
    XChangeProperty(wm, root, XInternAtom(wm, "_NET_CLIENT_LIST", False), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(clients), 1);
    // Only one client at a time can hold the redirect on a root window. EWMH requests are sent to
    // the root with these two masks, so selecting them brings the messages here.
    XSelectInput(wm, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(wm, False);

    std::vector<TopLevelWindow> list;
    ASSERT_TRUE(windows->EnumerateWindows(list).Succeeded);
    // The check window is also a child of the root, so a walk of the window tree would list more
    // than one.
    ASSERT_EQ(list.size(), 1u) << "only the managed windows";
    EXPECT_EQ(list[0].Handle, listed);
    EXPECT_EQ(list[0].ProcessId, owner->Pid());
    EXPECT_TRUE(list[0].Visible) << "managed windows count as shown, minimised ones too";

    // Returns the next client message of the given type, or nullopt after about 2 seconds (100
    // rounds of 20 ms). Other events read on the way are discarded, so messages have to be asked
    // for in the order they were sent.
    auto nextMessage = [&](const char* type) -> std::optional<XClientMessageEvent> {
        const Atom wanted = XInternAtom(wm, type, False);
        for (int attempt = 0; attempt < 100; ++attempt) {
            // XPending does not block, and XNextEvent is called only when an event is waiting, so
            // the time limit holds.
            while (XPending(wm) > 0) {
                XEvent event;
                XNextEvent(wm, &event);
                if (event.type == ClientMessage && event.xclient.message_type == wanted) return event.xclient;
            }
            usleep(20000);
        }
        return std::nullopt;
    };
    EXPECT_TRUE(windows->SetForeground(listed).Succeeded);
    const auto activate = nextMessage("_NET_ACTIVE_WINDOW");
    ASSERT_TRUE(activate.has_value());
    EXPECT_EQ(activate->window, listed);
    // The first value tells who is asking; in EWMH, 2 stands for a pager or other direct user
    // action.
    EXPECT_EQ(activate->data.l[0], 2);

    EXPECT_TRUE(windows->BeginMoveDrag(listed).Succeeded);
    const auto move = nextMessage("_NET_WM_MOVERESIZE");
    ASSERT_TRUE(move.has_value());
    EXPECT_EQ(move->window, listed);
    EXPECT_EQ(move->data.l[2], 8) << "_NET_WM_MOVERESIZE_MOVE";

    // Properties on the root outlive the connection that set them; left behind, they would make
    // later tests believe a window manager is running.
    XDeleteProperty(wm, root, XInternAtom(wm, "_NET_SUPPORTING_WM_CHECK", False));
    XDeleteProperty(wm, root, XInternAtom(wm, "_NET_CLIENT_LIST", False));
    // Also gives up the redirect and destroys the check window.
    XCloseDisplay(wm);
}

TEST(PlatformX11WindowSystemNoDisplay, UnreachableDisplayIsReported) {
    // No server is expected under this number. Building the object does not throw; the failure
    // shows in the result of each call, and the list stays empty.
    X11WindowSystem windows(":4093");
    std::vector<TopLevelWindow> list;
    const auto outcome = windows.EnumerateWindows(list);
    EXPECT_FALSE(outcome.Succeeded);
    EXPECT_FALSE(outcome.Reason.empty());
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(windows.SetForeground(1).Succeeded);
}

}  // namespace
