#pragma once
#include <string_view>

#include "launcher/platform/PlatformOutcome.h"

namespace launcher::platform {

// Opens an http or https address with the desktop's default program, outside the launcher,
// without a shell. Anything else is refused.
class IExternalLinkOpener {
public:
    virtual ~IExternalLinkOpener() = default;
    virtual PlatformOutcome Open(std::string_view url) = 0;
};

}  // namespace launcher::platform
