#pragma once
#include <filesystem>

namespace launcher::platform {

// A new folder that only this user can enter (0700), under $TMPDIR or /tmp, removed with its
// content when the object goes. A file written there cannot be swapped by another user between
// being checked and being used.
class PrivateTempFolder {
public:
    // Raises IoError when the folder cannot be made.
    PrivateTempFolder();
    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    const std::filesystem::path& Path() const noexcept { return _path; }

private:
    std::filesystem::path _path;
};

}  // namespace launcher::platform
