/*
 * Opens a file for reading under a set of rules and reads it up to a size limit. Open checks type,
 * owner and size on the descriptor it has already opened, so the checks and the later reads
 * concern the same file even if the path is replaced in between. Read counts what it delivers
 * against the same limit, and ReadAllBytes joins both steps. The object owns the descriptor and
 * closes it when destroyed.
 */
#include "launcher/infrastructure/ini/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "launcher/core/Errors.h"

namespace launcher::infrastructure::ini {

namespace {

[[noreturn]] void Fail(const char* what, const std::filesystem::path& path, int error) {
    throw core::IoError(std::string(what) + " '" + path.string() + "': " + std::strerror(error), error);
}

[[noreturn]] void Refuse(const std::filesystem::path& path, const std::string& reason, int error) {
    throw core::IoError("Cannot read '" + path.string() + "': " + reason, error);
}

}  // namespace

RegularFile::RegularFile(int fd, std::filesystem::path path, std::uintmax_t size, std::uintmax_t maxBytes) noexcept
    : _fd(fd), _path(std::move(path)), _size(size), _maxBytes(maxBytes) {}

// The source is left with -1, which the destructor skips, so the descriptor is closed only once.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : _fd(std::exchange(other._fd, -1)),
      _path(std::move(other._path)),
      _size(other._size),
      _maxBytes(other._maxBytes),
      _read(other._read) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before it is overwritten, or it would leak; the
        // self-assignment test keeps this from closing the one still needed.
        if (_fd >= 0) ::close(_fd);
        _fd = std::exchange(other._fd, -1);
        _path = std::move(other._path);
        _size = other._size;
        _maxBytes = other._maxBytes;
        _read = other._read;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (_fd >= 0) ::close(_fd);
}

RegularFile RegularFile::Open(const std::filesystem::path& path, const Rules& rules) {
    // O_NONBLOCK: a FIFO opens at once (and is refused below) instead of waiting for a writer.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    if (!rules.FollowLink) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        // Saved at once, because building the messages below may change errno.
        const int error = errno;
        if (error == ENOENT) throw core::FileNotFoundError("Could not find file '" + path.string() + "'.", path.string());
        if (error == ELOOP && !rules.FollowLink) Refuse(path, "a symbolic link", error);
        Fail("Cannot open", path, error);
    }
    // From here on the object owns the descriptor, so each throw below closes it. The size is
    // filled in once fstat has given it.
    RegularFile file(fd, path, 0, rules.MaxBytes);
    struct stat info {};
    if (::fstat(fd, &info) != 0) Fail("Cannot read", path, errno);
    if (!S_ISREG(info.st_mode)) Refuse(path, "not a regular file", S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    if (rules.OwnedByUser && info.st_uid != ::geteuid()) Refuse(path, "the file belongs to another user", EPERM);
    file._size = static_cast<std::uintmax_t>(info.st_size);
    // A file of exactly MaxBytes is accepted.
    if (file._size > rules.MaxBytes)
        Refuse(path, "larger than " + std::to_string(rules.MaxBytes) + " bytes", EFBIG);
    return file;
}

// Zero means the end of the file, or an empty buffer; a positive count may be smaller than the
// buffer, so callers must loop.
std::size_t RegularFile::Read(std::span<char> buffer) {
    if (buffer.empty()) return 0;
    for (;;) {
        const ssize_t count = ::read(_fd, buffer.data(), buffer.size());
        if (count < 0) {
            // A signal interrupted the call before it read anything, so it is simply repeated.
            if (errno == EINTR) continue;
            Fail("Cannot read", _path, errno);
        }
        _read += static_cast<std::uintmax_t>(count);
        // A file that grows past the bound while it is read is refused as a larger one would be.
        if (_read > _maxBytes) Refuse(_path, "larger than " + std::to_string(_maxBytes) + " bytes", EFBIG);
        return static_cast<std::size_t>(count);
    }
}

std::string RegularFile::ReadAllBytes(const std::filesystem::path& path, const Rules& rules) {
    RegularFile file = Open(path, rules);
    std::string bytes;
    // Each pass appends only the bytes delivered, and a count of zero ends the loop. An error
    // thrown by Read discards what was gathered, so no partial content is returned.
    char buffer[16384];
    while (const std::size_t count = file.Read(buffer)) bytes.append(buffer, count);
    return bytes;
}

}  // namespace launcher::infrastructure::ini
