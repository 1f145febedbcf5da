/*
 * Reports the free bytes of the file system that holds a folder, and the path where that file
 * system begins. The absolute path is climbed to the first folder that can be queried, and that
 * folder then serves both the space query and the search for the mount point.
 */
#include "launcher/infrastructure/utils/DriveInfo.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "launcher/core/Errors.h"

namespace launcher::infrastructure::utils {
namespace fs = std::filesystem;

DriveInfo DriveInfo::Of(const fs::path& folder) {
    std::error_code ec;
    fs::path current = fs::absolute(folder, ec);
    if (ec) throw core::IoError("Cannot resolve " + folder.string() + ": " + ec.message(), ec.value());
    current = current.lexically_normal();
    // A game folder that does not exist yet is measured where it will be created.
    struct stat st {};
    // Any stat failure moves one level up: with only /mnt/games present, /mnt/games/new/sub is
    // measured at /mnt/games. On success st holds that folder's device, used again below.
    while (::stat(current.c_str(), &st) != 0) {
        // The parent of "/" is "/" itself, so without this check the climb would never end.
        if (!current.has_relative_path()) {
            const int error = errno;
            throw core::IoError("Cannot query " + folder.string() + ": " + std::generic_category().message(error), error);
        }
        current = current.parent_path();
    }
    struct statvfs vfs {};
    if (::statvfs(current.c_str(), &vfs) != 0) {
        const int error = errno;
        throw core::IoError("Cannot query the file system of " + folder.string() + ": " +
                                std::generic_category().message(error),
                            error);
    }
    // The product is formed in 128 bits because it can exceed 64; the return clamps it to the
    // int64_t maximum.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(vfs.f_bavail) * vfs.f_frsize;
    const auto max = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());

    // The mount point: the last parent on the same device.
    fs::path mount = fs::canonical(current, ec);
    if (ec) mount = current;
    const dev_t device = st.st_dev;
    while (mount.has_relative_path()) {
        struct stat parent {};
        if (::stat(mount.parent_path().c_str(), &parent) != 0 || parent.st_dev != device) break;
        mount = mount.parent_path();
    }
    std::string name = mount.string();
    if (name.empty() || name.back() != '/') name.push_back('/');
    return DriveInfo{static_cast<int64_t>(bytes > max ? max : bytes), std::move(name)};
}

}  // namespace launcher::infrastructure::utils
