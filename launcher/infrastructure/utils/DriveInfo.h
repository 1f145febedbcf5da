#pragma once
// The space left on the file system that holds a folder, and where that file system begins
// (its mount point, the stand-in for a drive root such as "C:\").
#include <cstdint>
#include <filesystem>
#include <string>

namespace launcher::infrastructure::utils {

struct DriveInfo {
    // Bytes an unprivileged user may still write (the reserve for root not counted).
    int64_t AvailableFreeSpace = 0;
    // The mount point with a trailing "/" ("/", "/mnt/games/").
    std::string Name;

    // The file system of the folder, or of its nearest existing parent. Raises IoError when
    // neither can be queried.
    static DriveInfo Of(const std::filesystem::path& folder);
};

}  // namespace launcher::infrastructure::utils
