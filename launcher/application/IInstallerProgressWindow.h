#pragma once
// The small window shown while the browser runtime installs: caption and label
// Strings::Installing_Message(); 400 x 120, fixed dialog border, centred on the screen, no
// maximise, minimise or close box, always on top, the executable's icon; the label 360 x 40
// at (20, 20), its text centred both ways. It has no message loop of its own: pending
// messages run only when asked.
#include <string>

namespace launcher::application {

class IInstallerProgressWindow {
public:
    virtual ~IInstallerProgressWindow() = default;
    virtual void Show(const std::string& caption, const std::string& text) = 0;
    virtual void ProcessPendingMessages() = 0;
    virtual void Close() = 0;
};

}  // namespace launcher::application
