#pragma once
#include <filesystem>

namespace launcher::infrastructure::persistence {

// The per-user data folder holds credentials and settings, so the stores create it for the
// owner alone (0700); missing parents above it are made as usual.
class OwnerOnlyFolder {
public:
    OwnerOnlyFolder() = delete;

    // Creates the folder when it is missing; a folder that exists is left as it is. Raises
    // IoError.
    static void Create(const std::filesystem::path& folder);
    // Creates the folder of `file` when the path names one and it is missing.
    static void CreateFor(const std::filesystem::path& file) { Create(file.parent_path()); }
};

}  // namespace launcher::infrastructure::persistence
