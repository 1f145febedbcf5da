#pragma once
#include <filesystem>

#include "launcher/infrastructure/logging/Logger.h"

namespace launcher::infrastructure::persistence {

// The per-user data folder holds credentials and settings, so the stores keep it for the owner
// alone (0700); missing parents above it are made as usual.
class OwnerOnlyFolder {
public:
    OwnerOnlyFolder() = delete;

    // Creates the folder (0700) when it is missing. An existing folder of the user that others
    // may enter is narrowed to 0700; one that belongs to another user is left as it is, with a
    // warning to `logger`. Raises IoError when it cannot be made.
    static void Create(const std::filesystem::path& folder, const logging::Logger& logger = logging::Logger::Null());
    // The same for the folder of `file`, when the path names one.
    static void CreateFor(const std::filesystem::path& file, const logging::Logger& logger = logging::Logger::Null()) {
        Create(file.parent_path(), logger);
    }
};

}  // namespace launcher::infrastructure::persistence
