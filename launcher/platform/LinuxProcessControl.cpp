/*
 * Looks up who owns a process and kills one by id. The kill opens a descriptor first, asks the
 * caller's check second and signals through the descriptor last; the same descriptor then tells
 * when the process has ended.
 */
#include "launcher/platform/LinuxProcessControl.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace launcher::platform {
namespace {

std::string ProcFolder(std::int64_t processId) { return "/proc/" + std::to_string(processId); }

// The descriptor closes with its scope.
struct ProcessFd {
    int fd = -1;
    ~ProcessFd() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

std::optional<std::uint32_t> LinuxProcessControl::OwnerUserId(std::int64_t processId) const {
    if (processId <= 0) return std::nullopt;
    struct stat info {};
    // Any failure of stat gives nullopt, not only a missing process.
    if (stat(ProcFolder(processId).c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(info.st_uid);
}

std::uint32_t LinuxProcessControl::CurrentUserId() const { return static_cast<std::uint32_t>(getuid()); }

PlatformOutcome LinuxProcessControl::TerminateAndWait(std::int64_t processId, const std::function<bool()>& stillTheOne,
                                                      std::chrono::milliseconds wait) {
    if (processId <= 0) return PlatformOutcome::Failed("no such process");
    ProcessFd pidfd{static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0))};
    if (pidfd.fd < 0) return PlatformOutcome::Failed(std::string("cannot open the process: ") + std::strerror(errno));
    // The descriptor keeps naming the process opened above even if the id is reused, so the check
    // must come after the open and before the signal. An empty function skips it.
    if (stillTheOne && !stillTheOne()) return PlatformOutcome::Failed("the process id now names another program");
    // ESRCH means the process has already ended, which is the wanted result, so the wait below
    // goes ahead.
    if (syscall(SYS_pidfd_send_signal, pidfd.fd, SIGKILL, nullptr, 0) != 0 && errno != ESRCH)
        return PlatformOutcome::Failed(std::string("cannot end the process: ") + std::strerror(errno));
    pollfd ready{pidfd.fd, POLLIN, 0};
    // A fixed deadline keeps interrupted polls from extending the wait: of 5000 ms, a signal after
    // 1200 leaves at most 3800.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A negative time-out would make poll wait forever; 0 still checks once.
        const int result = poll(&ready, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (result > 0) return PlatformOutcome::Ok();
        if (result == 0) return PlatformOutcome::Failed("the process did not end in time");
        if (errno != EINTR) return PlatformOutcome::Failed(std::string("cannot wait for the process: ") + std::strerror(errno));
    }
}

}  // namespace launcher::platform
