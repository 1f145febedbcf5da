// The launcher executable on a real display (label "xvfb"): a first start shows its window;
// a second start raises that window, covered or minimised, and ends with 0 without a log;
// closing the window from the desktop ends the first one with 0. There is no window manager
// on the test display: the window system then raises and maps windows itself, and the test
// minimises a window the way a window manager records it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/platform/LinuxProcessInfo.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using launcher::tests::ProcessOptions;
using launcher::tests::ProcessRun;

// Other tests' windows on the display come and go while this one looks at them.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

class LauncherWindow : public testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == 0) GTEST_SKIP() << "no display";
        x = XOpenDisplay(display);
        if (x == nullptr) GTEST_SKIP() << "the display cannot be opened";
        XSetErrorHandler(&IgnoreXErrors);
        for (const char* folder : {"game", "tmp", "home", "install"}) fs::create_directories(dir / folder);
        copy = dir / "install" / "launcher";
        fs::copy_file(LAUNCHER_EXECUTABLE, copy);
    }
    void TearDown() override {
        if (cover != 0) XDestroyWindow(x, cover);
        if (x != nullptr) XCloseDisplay(x);
    }

    ProcessOptions Options(std::chrono::seconds timeout) const {
        ProcessOptions options;
        options.WorkingDirectory = dir / "game";
        options.Environment = {{"TMPDIR", (dir / "tmp").string()}, {"HOME", (dir / "home").string()},
                               {"XDG_DATA_HOME", std::nullopt},   {"XDG_RUNTIME_DIR", std::nullopt},
                               {"WAYLAND_DISPLAY", std::nullopt}, {"LC_ALL", "C"}};
        options.Timeout = timeout;
        return options;
    }

    // The top-level windows in stacking order (bottom first).
    std::vector<Window> Stack() {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::vector<Window> stack;
        if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
            stack.assign(children, children + count);
            XFree(children);
        }
        return stack;
    }
    bool StacksOver(Window upper, Window lower) {
        const auto stack = Stack();
        const auto u = std::find(stack.begin(), stack.end(), upper);
        const auto l = std::find(stack.begin(), stack.end(), lower);
        return u != stack.end() && l != stack.end() && u > l;
    }
    bool Viewable(Window window) {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(x, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }
    std::optional<long> Pid(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::optional<long> pid;
        if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data != nullptr && items == 1)
            pid = *reinterpret_cast<long*>(data);
        if (data != nullptr) XFree(data);
        return pid;
    }
    // The shown window of a process running our copy of the launcher.
    std::optional<Window> LauncherWindowShown(std::chrono::milliseconds timeout) {
        const launcher::platform::LinuxProcessInfo processes;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const Window window : Stack()) {
                const auto pid = Pid(window);
                if (pid && Viewable(window) && processes.GetExecutablePath(*pid) == copy.string()) {
                    launcherPid = *pid;
                    return window;
                }
            }
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }
    // Another program's window over the launcher's.
    void Cover(Window window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(x, window, &attributes);
        cover = XCreateSimpleWindow(x, DefaultRootWindow(x), attributes.x, attributes.y,
                                    static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height),
                                    0, 0, 0);
        XMapRaised(x, cover);
        XSync(x, False);
    }
    // What a window manager does when the user minimises a window: unmapped, WM_STATE Iconic.
    void Minimise(Window window) {
        XUnmapWindow(x, window);
        const Atom wmState = XInternAtom(x, "WM_STATE", False);
        const long state[2] = {3, 0};
        XChangeProperty(x, window, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(state),
                        2);
        XSync(x, False);
    }
    // The desktop's close button.
    void CloseFromTheDesktop(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, window, False, NoEventMask, &event);
        XSync(x, False);
    }
    size_t LogFiles() const {
        size_t count = 0;
        if (fs::exists(dir / "game" / "Logs"))
            for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "game" / "Logs")) ++count;
        return count;
    }

    launcher::tests::TempDir dir;
    fs::path copy;
    Display* x = nullptr;
    Window cover = 0;
    long launcherPid = 0;
};

TEST_F(LauncherWindow, ASecondStartRaisesTheFirstLaunchersWindowAndEndsWithZero) {
    const std::vector<std::string> first{copy.string(), "--offline-mode", "--skip-self-update"};
    ProcessRun firstRun;
    std::thread running([&] { firstRun = launcher::tests::RunProcess(first, Options(90s)); });
    // However the test ends, the first launcher ends with it.
    struct EndFirst {
        std::thread& Running;
        const long& Pid;
        ~EndFirst() {
            if (!Running.joinable()) return;
            if (Pid > 0) kill(static_cast<pid_t>(Pid), SIGKILL);
            Running.join();
        }
    } endFirst{running, launcherPid};
    const auto window = LauncherWindowShown(60s);
    ASSERT_TRUE(window.has_value()) << "no launcher window";

    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"covered by another window", [&] { Cover(*window); }},
        {"minimised", [&] { Minimise(*window); }},
    };
    for (const auto& c : cases) {
        c.arrange();
        ASSERT_TRUE(!Viewable(*window) || StacksOver(cover, *window)) << c.what;
        const auto second = launcher::tests::RunProcess({copy.string()}, Options(60s));
        EXPECT_EQ(second.ExitCode, 0) << c.what << "\n" << second.Errors;
        EXPECT_TRUE(Viewable(*window)) << c.what;
        EXPECT_TRUE(StacksOver(*window, cover)) << c.what;
        EXPECT_EQ(LogFiles(), 1u) << c.what << ": the second start writes no log";
    }

    CloseFromTheDesktop(*window);
    running.join();
    EXPECT_EQ(firstRun.ExitCode, 0) << firstRun.Errors;
    EXPECT_NE(firstRun.Output.find("Frontend ready, starting launcher location check"), std::string::npos)
        << firstRun.Output;
}

}  // namespace
