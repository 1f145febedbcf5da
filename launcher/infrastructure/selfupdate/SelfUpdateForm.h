#pragma once
// The self-update's progress window: what it shows, over the toolkit's window.
#include <memory>
#include <string>

#include "launcher/infrastructure/selfupdate/ISelfUpdateWindow.h"

namespace launcher::infrastructure::selfupdate {

class SelfUpdateForm {
public:
    // Layout for the toolkit's window: caption Strings::SelfUpdate_Title(); client area
    // 400 x 100; fixed tool-window border, centred on the screen, no maximise, minimise or
    // close box, always on top, the executable's icon. The status label (initial text
    // Strings::SelfUpdate_Downloading()) 370 x 20 at (15, 15), left-aligned and vertically
    // centred; a continuous bar 370 x 25 at (15, 40) from 0 to 100; the percent label
    // (initial "0%") 370 x 18 at (15, 70), centred.
    static constexpr int ClientWidth = 400;
    static constexpr int ClientHeight = 100;
    struct Box {
        int X, Y, Width, Height;
    };
    static constexpr Box StatusLabel{15, 15, 370, 20};
    static constexpr Box ProgressBar{15, 40, 370, 25};
    static constexpr Box ProgressLabel{15, 70, 370, 18};
    static constexpr const char* InitialProgressText = "0%";

    explicit SelfUpdateForm(std::shared_ptr<ISelfUpdateWindow> window);

    // Bar = percent held to 0..100; percent label = percent as given + "%"; status label =
    // status; then pending window messages run.
    void UpdateProgress(int percent, const std::string& status);
    void SetStatus(const std::string& status);

    ISelfUpdateWindow& Window() const noexcept { return *_window; }

private:
    std::shared_ptr<ISelfUpdateWindow> _window;
};

}  // namespace launcher::infrastructure::selfupdate
