#pragma once
#include <filesystem>

namespace launcher::infrastructure::persistence {

// The per-user data folder holds credentials and settings, so the stores create it for the
// owner alone (0700); missing parents above it are made as usual.
class OwnerOnlyFolder {
public:
    OwnerOnlyFolder() = delete;

    // Creates the folder of `file` when the path names one and it is missing; a folder that
    // exists is left as it is. Raises IoError.
    static void CreateFor(const std::filesystem::path& file);
};

}  // namespace launcher::infrastructure::persistence
