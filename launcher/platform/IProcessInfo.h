#pragma once
// Facts about the processes of this machine.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace launcher::platform {

class IProcessInfo {
public:
    virtual ~IProcessInfo() = default;
    virtual std::int64_t CurrentProcessId() const = 0;
    // The executable's file name of a running process; nullopt when the process has ended or
    // may not be inspected.
    virtual std::optional<std::string> GetProcessName(std::int64_t processId) const = 0;
    // The ids of the processes running now, ascending.
    virtual std::vector<std::int64_t> ListProcessIds() const = 0;
    // True while the process exists and has not ended; an ended process that nobody has
    // waited for yet has ended. Any failure of the lookup answers false.
    virtual bool IsRunning(std::int64_t processId) const = 0;
    // The full path of the process's executable (the path it was started from, even when the
    // file has been replaced since). Raises IoError (UnauthorizedAccessError when the process
    // may not be inspected, Errno() ENOENT when it has none or has ended).
    virtual std::string GetExecutablePath(std::int64_t processId) const = 0;
};

}  // namespace launcher::platform
