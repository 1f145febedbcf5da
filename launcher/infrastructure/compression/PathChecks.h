#pragma once
// File-system checks and folder creation shared by the providers and the patch wrapper.
#include <cstdint>
#include <string>
#include <string_view>

namespace launcher::infrastructure::compression {

class PathChecks {
public:
    PathChecks() = delete;

    // Empty, or only white space in the Unicode sense (U+0085, U+00A0, U+2000... included).
    static bool IsNullOrWhiteSpace(std::string_view text);
    // A file (not a folder) exists at the path; false on any error.
    static bool FileExists(const std::string& path) noexcept;
    // Creates the folder part of the path, with missing parents, when it is not empty.
    // Raises IoError carrying errno on failure.
    static void CreateParentFolder(const std::string& path);
    // Raises IoError carrying errno when the length cannot be read.
    static std::uint64_t FileLength(const std::string& path);
};

}  // namespace launcher::infrastructure::compression
