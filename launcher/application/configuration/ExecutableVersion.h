#pragma once
// The version of the launcher executable (the build's project version).
#include <optional>
#include <string>

#include "launcher/core/VersionNumber.h"

namespace launcher::application::configuration {

class ExecutableVersion {
public:
    ExecutableVersion() = delete;
    // Four components ("1.0.8.0"); nullopt when the build carries none.
    static std::optional<core::VersionNumber> Current();
    // Current() as four components, or "1.0.0.0" without one.
    static std::string Text();
};

}  // namespace launcher::application::configuration
