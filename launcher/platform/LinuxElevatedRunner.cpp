/*
 * Refuses every installer by exception, not with nullopt, so a caller must catch it to carry on.
 */
#include "launcher/platform/LinuxElevatedRunner.h"

#include "launcher/core/Errors.h"

namespace launcher::platform {

std::optional<int> LinuxElevatedRunner::RunElevatedAndWait(const std::filesystem::path&, const std::string&) {
    throw core::NotSupportedError("Installers are not run with elevated rights on this system");
}

}  // namespace launcher::platform
