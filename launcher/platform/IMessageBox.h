#pragma once
// Modal message boxes with one OK button, owned by the main window.
#include <string_view>

namespace launcher::platform {

enum class MessageBoxIcon { None, Information, Warning, Error };

class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    // Returns when the user has closed the box; the window thread keeps running meanwhile.
    virtual void Show(std::string_view text, std::string_view title, MessageBoxIcon icon) = 0;
};

}  // namespace launcher::platform
