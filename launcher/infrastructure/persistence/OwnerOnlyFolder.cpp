/*
 * Makes sure a folder exists and that group and others have no access to it. An existing folder is
 * narrowed where possible, with only a warning if that fails, whereas a folder that cannot be
 * created raises IoError.
 */
#include "launcher/infrastructure/persistence/OwnerOnlyFolder.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "launcher/core/Errors.h"

namespace launcher::infrastructure::persistence {

namespace fs = std::filesystem;

namespace {

// Takes group and other access away from an existing folder of the user.
void Narrow(const fs::path& folder, const logging::Logger& logger) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    if (info.st_uid != ::geteuid()) {
        logger.Warning("The data folder {Path} belongs to another user; its access rights are left as they are",
                       folder.string());
        return;
    }
    if ((info.st_mode & 077) == 0) return;
    // The mask only removes bits: 0755 becomes 0700, and 0550 becomes 0500 without gaining write
    // access.
    if (::chmod(folder.c_str(), info.st_mode & 0700) != 0) {
        const int error = errno;
        logger.Warning("Cannot make the data folder {Path} owner-only: {Reason}", folder.string(),
                       std::string(std::strerror(error)));
    }
}

}  // namespace

void OwnerOnlyFolder::Create(const fs::path& folder, const logging::Logger& logger) {
    if (folder.empty()) return;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) {
        Narrow(folder, logger);
        return;
    }
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        // Missing parents get the default rights under the umask; only the last folder is made
        // owner-only.
        fs::create_directories(folder.parent_path(), ec);
        if (ec)
            throw core::IoError("Cannot create the folder " + folder.parent_path().string() + ": " + ec.message(),
                                ec.value());
    }
    if (::mkdir(folder.c_str(), 0700) != 0) {
        const int error = errno;
        // The folder can appear between the check above and mkdir, so it is narrowed like an
        // existing one. A plain file of that name raises the error instead.
        if (error == EEXIST && fs::is_directory(folder, ec)) {
            Narrow(folder, logger);
            return;
        }
        throw core::IoError("Cannot create the folder " + folder.string() + ": " + std::strerror(error), error);
    }
}

}  // namespace launcher::infrastructure::persistence
