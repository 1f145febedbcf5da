#pragma once
// The test display used from outside the launcher, as a person at it would use it: the
// windows a process shows, pictures of the screen, and the pointer and keyboard through
// xdotool (XTEST input, as if from the devices). The display has no window manager, so
// keyboard input goes to the window under the pointer.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace launcher::tests::e2e {

struct ScreenRect {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
};

struct Rgb {
    std::uint8_t R = 0;
    std::uint8_t G = 0;
    std::uint8_t B = 0;
};

// A picture of part of the screen, 8-bit RGB.
class Screenshot {
public:
    Screenshot(int width, int height, std::vector<std::uint8_t> rgb);

    int Width() const { return _width; }
    int Height() const { return _height; }
    Rgb At(int x, int y) const;
    bool operator==(const Screenshot&) const = default;
    // Raises std::runtime_error when the file cannot be written.
    void SavePng(const std::filesystem::path& file) const;

private:
    int _width;
    int _height;
    std::vector<std::uint8_t> _rgb;
};

struct ShownWindow {
    unsigned long Id = 0;
    ScreenRect Area;  // on the screen
    std::string Title;
};

class ScreenDriver {
public:
    // Opens $DISPLAY. Raises std::runtime_error when there is no display or no xdotool.
    ScreenDriver();
    ~ScreenDriver();
    ScreenDriver(const ScreenDriver&) = delete;
    ScreenDriver& operator=(const ScreenDriver&) = delete;

    // A viewable top-level window of the process (by _NET_WM_PID), if it shows one now.
    std::optional<ShownWindow> WindowOf(int pid);
    bool AnyWindowOf(int pid);
    Screenshot Capture(const ScreenRect& area);
    // Moves the pointer there (screen coordinates) and presses the left button.
    void Click(int x, int y);
    void Type(const std::string& text);
    // An X key name ("Tab", "Down", "Return").
    void Key(const std::string& key);

private:
    void Xdotool(std::vector<std::string> arguments);

    _XDisplay* _display = nullptr;
    std::string _xdotool;
};

}  // namespace launcher::tests::e2e
