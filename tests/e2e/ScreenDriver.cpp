/*
 * Finds a process's windows on an X display, copies screen pixels into RGB pictures, and sends
 * pointer and key input by running xdotool. Looking goes through the one Xlib connection that the
 * constructor opens and the destructor closes, while input runs as a separate program for each
 * call. A typical path is WindowOf for a window's place on the screen, then Capture or Click with
 * those coordinates. Failures to open, capture, save or send input are thrown as
 * std::runtime_error, but a window that isn't found is an empty result.
 */
#include "e2e/ScreenDriver.h"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "support/ProcessRunner.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace launcher::tests::e2e {

namespace {

// Windows of other clients may vanish while they are looked at.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// Walks PATH in order, so the first executable match wins. An empty entry between two colons means
// the current folder, as in the shell. Gives an empty string when nothing matches.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Empty when the property is missing, has another type or the window has gone, so callers can
// compare the result with a pid directly.
std::optional<long> CardinalProperty(Display* display, Window window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<long> value;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr && items == 1)
        value = *reinterpret_cast<long*>(data);
    if (data != nullptr) XFree(data);
    return value;
}

std::string Title(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length is counted in 32-bit units, so 1024 reads at most 4096 bytes of title.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr)
        title.assign(reinterpret_cast<const char*>(data), items);
    if (data != nullptr) XFree(data);
    return title;
}

}  // namespace

Screenshot::Screenshot(int width, int height, std::vector<std::uint8_t> rgb)
    : _width(width), _height(height), _rgb(std::move(rgb)) {}

Rgb Screenshot::At(int x, int y) const {
    // Rows are stored top to bottom without padding, three bytes a pixel: with a width of 4, pixel
    // (1, 2) starts at (2 * 4 + 1) * 3 = 27. The caller keeps x and y inside the picture.
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(_width) + static_cast<size_t>(x)) * 3;
    return {_rgb[at], _rgb[at + 1], _rgb[at + 2]};
}

void Screenshot::SavePng(const std::filesystem::path& file) const {
    std::filesystem::create_directories(file.parent_path());
    // The pixbuf borrows the bytes of _rgb without copying them, hence no destroy function; it
    // must not outlive this object.
    std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> picture(
        gdk_pixbuf_new_from_data(_rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, _width, _height, _width * 3, nullptr,
                                 nullptr),
        g_object_unref);
    GError* error = nullptr;
    if (!gdk_pixbuf_save(picture.get(), file.c_str(), "png", &error, nullptr)) {
        const std::string reason = error != nullptr ? error->message : "unknown";
        if (error != nullptr) g_error_free(error);
        throw std::runtime_error("cannot write " + file.string() + ": " + reason);
    }
}

ScreenDriver::ScreenDriver() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == 0) throw std::runtime_error("no display (DISPLAY is not set)");
    _display = XOpenDisplay(name);
    if (_display == nullptr) throw std::runtime_error(std::string("cannot open the display ") + name);
    // The handler holds for the whole process. Xlib's default one would end the program on the
    // first error, such as a window closing between two calls.
    XSetErrorHandler(&IgnoreXErrors);
    _xdotool = FindProgram("xdotool");
    if (_xdotool.empty()) {
        // The destructor doesn't run when the constructor throws, so the connection is closed
        // here.
        XCloseDisplay(_display);
        throw std::runtime_error("xdotool is missing (scripts/setup.sh installs it)");
    }
}

ScreenDriver::~ScreenDriver() { XCloseDisplay(_display); }

// Looks only at direct children of the root, which is where top-level windows stay without a
// window manager to reparent them. XQueryTree lists them bottom to top, so the lowest match in the
// stack is returned.
std::optional<ShownWindow> ScreenDriver::WindowOf(int pid) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<ShownWindow> shown;
    if (XQueryTree(_display, DefaultRootWindow(_display), &root, &parent, &children, &count) == 0) return shown;
    for (unsigned int i = 0; i < count && !shown; ++i) {
        const Window window = children[i];
        XWindowAttributes attributes{};
        // Override-redirect windows, typically menus and tooltips, are passed over, as are
        // unmapped ones.
        if (CardinalProperty(_display, window, "_NET_WM_PID") != pid ||
            XGetWindowAttributes(_display, window, &attributes) == 0 || attributes.map_state != IsViewable ||
            attributes.override_redirect)
            continue;
        int x = 0;
        int y = 0;
        Window child = 0;
        // Turns the window's own origin into root coordinates, the ones Click and Capture take.
        XTranslateCoordinates(_display, window, root, 0, 0, &x, &y, &child);
        shown = ShownWindow{window, {x, y, attributes.width, attributes.height}, Title(_display, window)};
    }
    if (children != nullptr) XFree(children);
    return shown;
}

// Unlike WindowOf, this also counts hidden and override-redirect windows.
bool ScreenDriver::AnyWindowOf(int pid) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (XQueryTree(_display, DefaultRootWindow(_display), &root, &parent, &children, &count) == 0) return false;
    for (unsigned int i = 0; i < count && !found; ++i) found = CardinalProperty(_display, children[i], "_NET_WM_PID") == pid;
    if (children != nullptr) XFree(children);
    return found;
}

Screenshot ScreenDriver::Capture(const ScreenRect& area) {
    // An area reaching off the screen is an X error; the installed handler swallows it and the
    // call returns null.
    XImage* image = XGetImage(_display, DefaultRootWindow(_display), area.X, area.Y,
                              static_cast<unsigned>(area.Width), static_cast<unsigned>(area.Height), AllPlanes, ZPixmap);
    if (image == nullptr) throw std::runtime_error("the screen cannot be read");
    // The shifts below rely on this layout: 0x336699 gives red 0x33, green 0x66 and blue 0x99.
    if (image->red_mask != 0xff0000 || image->green_mask != 0xff00 || image->blue_mask != 0xff) {
        XDestroyImage(image);
        throw std::runtime_error("the screen is not 24-bit true colour");
    }
    std::vector<std::uint8_t> rgb(static_cast<size_t>(area.Width) * static_cast<size_t>(area.Height) * 3);
    size_t at = 0;
    for (int y = 0; y < area.Height; ++y) {
        for (int x = 0; x < area.Width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            rgb[at++] = static_cast<std::uint8_t>(pixel >> 16);
            rgb[at++] = static_cast<std::uint8_t>(pixel >> 8);
            rgb[at++] = static_cast<std::uint8_t>(pixel);
        }
    }
    XDestroyImage(image);
    return Screenshot(area.Width, area.Height, std::move(rgb));
}

void ScreenDriver::Click(int x, int y) {
    // Both steps share one xdotool run, and --sync waits for the pointer to move before the button
    // is pressed.
    Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
}

// The "--" ends the options, so text starting with a dash is typed and not parsed.
void ScreenDriver::Type(const std::string& text) { Xdotool({"type", "--delay", "40", "--", text}); }

void ScreenDriver::Key(const std::string& key) { Xdotool({"key", "--delay", "40", key}); }

void ScreenDriver::Xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), _xdotool);
    ProcessOptions options;
    options.Timeout = std::chrono::seconds(60);
    const ProcessRun run = RunProcess(arguments, options);
    // The program path now sits at index 0, so index 1 is the xdotool command, such as "key";
    // callers must pass at least that.
    if (run.ExitCode != 0) throw std::runtime_error("xdotool " + arguments[1] + " failed: " + run.Errors);
}

}  // namespace launcher::tests::e2e
