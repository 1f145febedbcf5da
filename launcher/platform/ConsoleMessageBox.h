#pragma once
#include <cstdio>

#include "launcher/platform/IMessageBox.h"

namespace launcher::platform {

// Writes the message to standard error, for starts without a display. A question cannot be
// asked there: it is answered No, the answer that changes nothing on the machine.
class ConsoleMessageBox final : public IMessageBox {
public:
    explicit ConsoleMessageBox(std::FILE* stream = stderr) : _stream(stream) {}
    void Show(std::string_view text, std::string_view title, MessageBoxIcon icon) override;
    bool AskYesNo(std::string_view text, std::string_view title, MessageBoxIcon icon) override;

private:
    std::FILE* _stream;
};

}  // namespace launcher::platform
