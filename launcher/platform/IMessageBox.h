#pragma once
// Modal message boxes, owned by the main window: a message with one OK button, or a question
// answered Yes or No.
#include <string_view>

namespace launcher::platform {

enum class MessageBoxIcon { None, Information, Warning, Error };

class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    // Returns when the user has closed the box; the window thread keeps running meanwhile.
    virtual void Show(std::string_view text, std::string_view title, MessageBoxIcon icon) = 0;
    // True when the user answered Yes.
    virtual bool AskYesNo(std::string_view text, std::string_view title, MessageBoxIcon icon) = 0;
};

}  // namespace launcher::platform
