#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>

namespace launcher::infrastructure::ini {

// Settings and store files are treated as untrusted: only a regular file is read, and a FIFO
// or device in its place is refused without blocking on the open. An open file is read in
// pieces, so a large one never has to sit in memory whole.
class RegularFile {
public:
    // What the file must be beyond a regular file.
    struct Rules {
        // False: a symbolic link as the last part of the path is refused, never followed.
        bool FollowLink = true;
        // True: a file that belongs to another user is refused.
        bool OwnedByUser = false;
        // A larger file is refused before anything is read (and reading stops there if it grows).
        std::uintmax_t MaxBytes = std::numeric_limits<std::uintmax_t>::max();
    };

    // The rules of a store's own file in the per-user data folder: never a link that could
    // lead out of it, and only the user's own file.
    static Rules OwnStoreFile() { return Rules{false, true}; }

    // Opens and checks the file. Raises FileNotFoundError when it is missing, IoError when it
    // breaks a rule or cannot be opened.
    static RegularFile Open(const std::filesystem::path& path, const Rules& rules);
    static RegularFile Open(const std::filesystem::path& path) { return Open(path, Rules()); }

    // The file's bytes, with the errors of Open and IoError when it cannot be read.
    static std::string ReadAllBytes(const std::filesystem::path& path, const Rules& rules);
    static std::string ReadAllBytes(const std::filesystem::path& path) { return ReadAllBytes(path, Rules()); }

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    // Up to buffer.size() bytes; 0 at the end. Raises IoError.
    std::size_t Read(std::span<char> buffer);
    // The size when it was opened.
    std::uintmax_t Size() const noexcept { return _size; }
    const std::filesystem::path& Path() const noexcept { return _path; }

private:
    RegularFile(int fd, std::filesystem::path path, std::uintmax_t size, std::uintmax_t maxBytes) noexcept;

    int _fd = -1;
    std::filesystem::path _path;
    std::uintmax_t _size = 0;
    std::uintmax_t _maxBytes = 0;
    std::uintmax_t _read = 0;
};

}  // namespace launcher::infrastructure::ini
