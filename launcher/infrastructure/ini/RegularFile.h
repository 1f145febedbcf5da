#pragma once
#include <filesystem>
#include <string>

namespace launcher::infrastructure::ini {

// Settings files are read whole and treated as untrusted: only a regular file is read, and a
// FIFO or device in its place is refused without blocking on the open.
class RegularFile {
public:
    RegularFile() = delete;

    // The file's bytes. Raises FileNotFoundError when it is missing, IoError when it is not a
    // regular file or cannot be read.
    static std::string ReadAllBytes(const std::filesystem::path& path);
};

}  // namespace launcher::infrastructure::ini
