#include "launcher/platform/LinuxProcessInfo.h"

#include <algorithm>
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

std::vector<std::int64_t> LinuxProcessInfo::ListProcessIds() const {
    std::vector<std::int64_t> ids;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc", ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 18) continue;
        ids.push_back(std::stoll(name));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace launcher::platform
