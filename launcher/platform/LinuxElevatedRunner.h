#pragma once
#include "launcher/platform/IElevatedRunner.h"

namespace launcher::platform {

// The launcher installs nothing system-wide on Linux (its runtimes are package dependencies):
// every call raises NotSupportedError.
class LinuxElevatedRunner final : public IElevatedRunner {
public:
    std::optional<int> RunElevatedAndWait(const std::filesystem::path& program, const std::string& arguments) override;
};

}  // namespace launcher::platform
