#pragma once
#include <string>

#include "launcher/platform/IBrowserRuntime.h"

namespace launcher::platform {

// Asks the installed WebKitGTK library for its version. The library is looked up by name at
// run time, so a machine without it reads as "not installed" instead of failing to load us.
class WebKitBrowserRuntime final : public IBrowserRuntime {
public:
    static constexpr const char* DefaultLibrary = "libwebkit2gtk-4.1.so.0";

    explicit WebKitBrowserRuntime(std::string library = DefaultLibrary) : _library(std::move(library)) {}
    BrowserRuntimeVersion QueryVersion() override;

private:
    std::string _library;
};

}  // namespace launcher::platform
