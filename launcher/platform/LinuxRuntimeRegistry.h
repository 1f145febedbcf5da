#pragma once
#include <string_view>

#include "launcher/platform/IRuntimeRegistry.h"

namespace launcher::platform {

// Linux has no such registry, and the C and C++ runtimes the launcher needs are package
// dependencies that are present whenever it runs. So the Visual C++ runtime key (either
// bitness) reads as installed, its version naming the runtimes in use; every other key is
// missing.
class LinuxRuntimeRegistry final : public IRuntimeRegistry {
public:
    static constexpr std::string_view VcRuntimeKey64 = "SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x86";
    static constexpr std::string_view VcRuntimeKey32 = "SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x86";

    bool Is64BitOperatingSystem() const override;
    std::unique_ptr<IRegistryKey> OpenLocalMachineKey(const std::string& path) override;
};

}  // namespace launcher::platform
