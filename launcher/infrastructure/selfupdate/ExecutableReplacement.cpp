#include "launcher/infrastructure/selfupdate/ExecutableReplacement.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/core/AtomicFile.h"
#include "launcher/core/Errors.h"

namespace launcher::infrastructure::selfupdate {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void ThrowErrno(const std::string& what) {
    const int error = errno;
    throw core::IoError(what + ": " + std::strerror(error), error);
}

}  // namespace

fs::path ExecutableReplacement::OldPath(const fs::path& running) {
    return fs::path(running.string() + std::string(OldSuffix));
}

void ExecutableReplacement::Replace(const fs::path& running, std::string_view program) {
    const fs::path old = OldPath(running);
    struct stat info {};
    if (stat(running.c_str(), &info) != 0) ThrowErrno("Cannot read the permissions of " + running.string());
    const mode_t mode = info.st_mode & 07777;

    if (unlink(old.c_str()) != 0 && errno != ENOENT) ThrowErrno("Cannot delete " + old.string());
    // A second name for the old file keeps `running` in place until the final rename; where
    // hard links are not possible the old file moves aside instead.
    bool linked = link(running.c_str(), old.c_str()) == 0;
    if (!linked && rename(running.c_str(), old.c_str()) != 0) ThrowErrno("Cannot move " + running.string() + " aside");
    try {
        core::AtomicFile::WriteAllBytes(running, program, mode);
    } catch (...) {
        if (linked)
            unlink(old.c_str());  // `running` was never touched
        else
            rename(old.c_str(), running.c_str());
        throw;
    }
}

}  // namespace launcher::infrastructure::selfupdate
