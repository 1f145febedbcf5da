#pragma once
#include "launcher/platform/IExternalLinkOpener.h"

namespace launcher::platform::gtk {

// GIO's default handler for the address's scheme, started directly (no shell). Refuses
// anything but an absolute http or https address with a host and without control characters.
class GioExternalLinkOpener final : public IExternalLinkOpener {
public:
    PlatformOutcome Open(std::string_view url) override;
};

}  // namespace launcher::platform::gtk
