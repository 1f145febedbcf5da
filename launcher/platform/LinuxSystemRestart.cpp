/*
 * Answers both restart requests with a failed PlatformOutcome that carries a fixed text, making no
 * system call and ignoring the arguments, so a caller learns of the refusal from the result alone.
 */
#include "launcher/platform/LinuxSystemRestart.h"

namespace launcher::platform {

PlatformOutcome LinuxSystemRestart::EnableShutdownPrivilege() {
    return PlatformOutcome::Failed("Shutdown privileges do not exist on this system; nothing was changed");
}

PlatformOutcome LinuxSystemRestart::InitiateRestart(const std::string&, unsigned int, bool, unsigned int) {
    return PlatformOutcome::Failed("The launcher does not restart this system; please restart it yourself");
}

}  // namespace launcher::platform
