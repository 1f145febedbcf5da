#include "launcher/platform/LinuxProcessInfo.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace launcher::platform {

std::int64_t LinuxProcessInfo::CurrentProcessId() const { return static_cast<std::int64_t>(getpid()); }

std::optional<std::string> LinuxProcessInfo::GetProcessName(std::int64_t processId) const {
    if (processId <= 0) return std::nullopt;
    std::error_code ec;
    const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(processId) + "/exe", ec);
    if (ec) return std::nullopt;
    std::string name = target.filename().string();
    // A replaced or removed executable is still the same program.
    constexpr std::string_view deleted = " (deleted)";
    if (name.size() > deleted.size() && name.ends_with(deleted)) name.resize(name.size() - deleted.size());
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace launcher::platform
