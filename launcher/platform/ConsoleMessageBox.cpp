#include "launcher/platform/ConsoleMessageBox.h"

#include <string>

namespace launcher::platform {

void ConsoleMessageBox::Show(std::string_view text, std::string_view title, MessageBoxIcon) {
    std::string shown(text);
    // The texts keep the Windows line ends they were written with.
    for (size_t at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at)) shown.erase(at, 1);
    std::fprintf(_stream, "%s: %s\n", std::string(title).c_str(), shown.c_str());
    std::fflush(_stream);
}

bool ConsoleMessageBox::AskYesNo(std::string_view text, std::string_view title, MessageBoxIcon icon) {
    Show(text, title, icon);
    return false;
}

}  // namespace launcher::platform
