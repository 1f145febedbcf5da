#pragma once
#include "launcher/platform/IProcessStarter.h"

namespace launcher::platform {

// posix_spawn from an argument vector. The child inherits no descriptor above standard
// error (the launcher's lock file, sockets and shared memory stay with the launcher), starts
// with default signal handling and an empty signal mask, and runs in a session of its own,
// so that closing the launcher's terminal does not end it. A thread per child waits for its
// end, so that an ended program does not linger as a zombie that still looks alive.
class PosixSpawnProcessStarter final : public IProcessStarter {
public:
    std::int64_t Start(const ProcessStartInfo& startInfo) override;
};

}  // namespace launcher::platform
