// platform_test_helper lock <folder> <name>      prints "acquired" or "busy"
// platform_test_helper window <display> <0|1>    prints the window id (mapped when 1)
// Then waits until killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "launcher/platform/FileInstanceLock.h"

namespace {

// pause returns after a handled signal, hence the loop.
[[noreturn]] void WaitForever() {
    for (;;) pause();
}

// The handle stays in scope while the process waits, so the lock is held until the process is
// killed. A helper that found the lock busy waits as well.
int HoldLock(const char* folder, const char* name) {
    launcher::platform::FileInstanceLock lock(folder);
    auto held = lock.TryAcquire(name);
    std::printf("%s\n", held ? "acquired" : "busy");
    // Standard output is a pipe here and therefore fully buffered; without the flush the reader
    // would wait for a line that never leaves the process.
    std::fflush(stdout);
    WaitForever();
}

// Leaves the display connection open on purpose of the wait: the X server destroys a client's
// windows when its connection closes.
int ShowWindow(const char* displayName, bool mapped) {
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) {
        std::printf("no-display\n");
        return 1;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    // Xlib reads 32-bit property data as an array of long, 8 bytes each on 64-bit Linux, so a
    // plain pid_t would be too short.
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    if (mapped) XMapWindow(display, window);
    // Makes the server process all requests before the id is printed, so the reader finds the
    // window complete with its property.
    XSync(display, False);
    std::printf("%lu\n", window);
    std::fflush(stdout);
    WaitForever();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "lock") == 0) return HoldLock(argv[2], argv[3]);
    // Any last argument other than "1" leaves the window unmapped.
    if (argc == 4 && std::strcmp(argv[1], "window") == 0) return ShowWindow(argv[2], std::strcmp(argv[3], "1") == 0);
    std::fprintf(stderr, "usage: platform_test_helper lock <folder> <name> | window <display> <0|1>\n");
    return 2;
}
