#pragma once
// The browser engine the main window needs, as installed on the machine.
#include <string>

namespace launcher::platform {

struct BrowserRuntimeVersion {
    enum class State { Installed, NotInstalled, Failed };
    State Status = State::Failed;
    // Installed: the version ("2.50.6"); Failed: what went wrong.
    std::string Text;
};

class IBrowserRuntime {
public:
    virtual ~IBrowserRuntime() = default;
    virtual BrowserRuntimeVersion QueryVersion() = 0;
};

}  // namespace launcher::platform
