#include "launcher/infrastructure/persistence/OwnerOnlyFolder.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <system_error>

#include "launcher/core/Errors.h"

namespace launcher::infrastructure::persistence {

namespace fs = std::filesystem;

void OwnerOnlyFolder::Create(const fs::path& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return;
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        fs::create_directories(folder.parent_path(), ec);
        if (ec)
            throw core::IoError("Cannot create the folder " + folder.parent_path().string() + ": " + ec.message(),
                                ec.value());
    }
    if (::mkdir(folder.c_str(), 0700) != 0) {
        const int error = errno;
        if (error == EEXIST && fs::is_directory(folder, ec)) return;
        throw core::IoError("Cannot create the folder " + folder.string() + ": " + std::strerror(error), error);
    }
}

}  // namespace launcher::infrastructure::persistence
