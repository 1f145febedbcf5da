#pragma once
#include "launcher/platform/IProcessInfo.h"

namespace launcher::platform {

// /proc: the name is the file name of /proc/<pid>/exe ("comm" is cut to 15 characters); a
// process has ended when /proc/<pid>/stat is gone or shows the zombie state.
class LinuxProcessInfo final : public IProcessInfo {
public:
    std::int64_t CurrentProcessId() const override;
    std::optional<std::string> GetProcessName(std::int64_t processId) const override;
    std::vector<std::int64_t> ListProcessIds() const override;
    bool IsRunning(std::int64_t processId) const override;
    std::string GetExecutablePath(std::int64_t processId) const override;
};

}  // namespace launcher::platform
