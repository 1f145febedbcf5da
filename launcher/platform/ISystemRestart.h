#pragma once
// Asking the system to restart (after the installation of a runtime).
#include <string>

#include "launcher/platform/PlatformOutcome.h"

namespace launcher::platform {

class ISystemRestart {
public:
    virtual ~ISystemRestart() = default;
    // Grants the process the right to shut the system down.
    virtual PlatformOutcome EnableShutdownPrivilege() = 0;
    // Starts a restart of this machine after the time-out, showing the message.
    virtual PlatformOutcome InitiateRestart(const std::string& message, unsigned int timeoutSeconds,
                                            bool forceAppsClosed, unsigned int reason) = 0;
};

}  // namespace launcher::platform
