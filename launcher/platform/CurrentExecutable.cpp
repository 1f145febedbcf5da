/*
 * Finds the running program's own file by reading the symbolic link the Linux proc file system
 * keeps for it.
 */
#include "launcher/platform/CurrentExecutable.h"

#include <system_error>

namespace launcher::platform {

std::optional<std::filesystem::path> CurrentExecutable::Path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path;
}

}  // namespace launcher::platform
