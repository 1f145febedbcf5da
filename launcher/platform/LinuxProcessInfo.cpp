/*
 * Answers questions about processes from /proc, reading afresh on each call, so an answer may be
 * out of date by the time it is used. The executable link gives both the short name and the full
 * path: GetProcessName turns a failed read into nullopt, while GetExecutablePath throws with the
 * error code. IsRunning goes by the state letter in the stat text instead.
 */
#include "launcher/platform/LinuxProcessInfo.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "launcher/core/Errors.h"

namespace launcher::platform {

namespace {

std::string ProcFile(std::int64_t processId, std::string_view name) {
    return "/proc/" + std::to_string(processId) + "/" + std::string(name);
}

// The target of /proc/<pid>/exe; a replaced or removed executable is still the same program.
std::string ReadExecutableLink(std::int64_t processId, std::error_code& ec) {
    std::string target = std::filesystem::read_symlink(ProcFile(processId, "exe"), ec).string();
    constexpr std::string_view deleted = " (deleted)";
    // Linux adds this suffix to the link's target once the file is unlinked: "/opt/app (deleted)"
    // becomes "/opt/app".
    if (!ec && target.size() > deleted.size() && target.ends_with(deleted)) target.resize(target.size() - deleted.size());
    return target;
}

}  // namespace

std::int64_t LinuxProcessInfo::CurrentProcessId() const { return static_cast<std::int64_t>(getpid()); }

std::optional<std::string> LinuxProcessInfo::GetProcessName(std::int64_t processId) const {
    if (processId <= 0) return std::nullopt;
    std::error_code ec;
    const std::string target = ReadExecutableLink(processId, ec);
    if (ec) return std::nullopt;
    std::string name = std::filesystem::path(target).filename().string();
    if (name.empty()) return std::nullopt;
    return name;
}

std::vector<std::int64_t> LinuxProcessInfo::ListProcessIds() const {
    std::vector<std::int64_t> ids;
    std::error_code ec;
    // The error_code forms report failures without throwing; an error ends the loop and the ids
    // gathered so far are returned.
    for (auto it = std::filesystem::directory_iterator("/proc", ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // /proc also holds entries such as "self" and "meminfo". A number of at most 18 digits
        // fits in 64 bits, so stoll cannot overflow.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 18) continue;
        ids.push_back(std::stoll(name));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool LinuxProcessInfo::IsRunning(std::int64_t processId) const {
    if (processId <= 0) return false;
    std::ifstream stat(ProcFile(processId, "stat"));
    if (!stat) return false;
    const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    // "pid (name) S ...": the name may itself hold ") ", so the state follows the last one.
    const auto close = text.rfind(") ");
    // In "7 (a) b) S 1" the last ") " is at 7 and the state at 9. A text that stops before the
    // state answers false instead of being read past its end.
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    const char state = text[close + 2];
    // Z is a zombie, X and x are dead; other states, a stopped process included, count as running.
    return state != 'Z' && state != 'X' && state != 'x';
}

std::string LinuxProcessInfo::GetExecutablePath(std::int64_t processId) const {
    if (processId <= 0) throw core::IoError("No process " + std::to_string(processId), ESRCH);
    std::error_code ec;
    std::string target = ReadExecutableLink(processId, ec);
    if (ec) {
        const std::string message =
            "Cannot read the executable of process " + std::to_string(processId) + ": " + ec.message();
        // Permission failures get their own type, so a caller can tell a process it may not
        // inspect from one that has ended.
        if (ec.value() == EACCES || ec.value() == EPERM) throw core::UnauthorizedAccessError(message, ec.value());
        throw core::IoError(message, ec.value());
    }
    return target;
}

}  // namespace launcher::platform
