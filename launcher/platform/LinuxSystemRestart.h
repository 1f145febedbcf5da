#pragma once
#include "launcher/platform/ISystemRestart.h"

namespace launcher::platform {

// A desktop program on Linux has no privilege to adjust and does not restart the machine on its
// own: both calls report that they were not done.
class LinuxSystemRestart final : public ISystemRestart {
public:
    PlatformOutcome EnableShutdownPrivilege() override;
    PlatformOutcome InitiateRestart(const std::string& message, unsigned int timeoutSeconds,
                                    bool forceAppsClosed, unsigned int reason) override;
};

}  // namespace launcher::platform
