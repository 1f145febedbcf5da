/*
 * Implements named locks between processes with flock on a file derived from the name. TryAcquire
 * hands out an object that owns the locked descriptor, and destroying it releases the lock; IsHeld
 * probes the same file without creating it.
 */
#include "launcher/platform/FileInstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "launcher/core/Errors.h"

namespace launcher::platform {

namespace {

class HeldFileLock final : public IHeldInstanceLock {
public:
    explicit HeldFileLock(int fd) : _fd(fd) {}
    ~HeldFileLock() override {
        // The file itself stays: were it deleted, one process could lock a new file of that name
        // while another still held the old one.
        flock(_fd, LOCK_UN);
        close(_fd);
    }
    HeldFileLock(const HeldFileLock&) = delete;
    HeldFileLock& operator=(const HeldFileLock&) = delete;

private:
    int _fd;
};

// Uses the form that reports through an error code, so a missing temporary folder falls back to
// /tmp instead of throwing.
std::filesystem::path TempFolder() {
    std::error_code ec;
    auto folder = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : folder;
}

}  // namespace

std::filesystem::path FileInstanceLock::LockFilePath(std::string_view name) const {
    bool global = false;
    if (name.starts_with("Global\\")) {
        global = true;
        name.remove_prefix(7);
    } else if (name.starts_with("Local\\")) {
        name.remove_prefix(6);
    }
    // The name becomes a single file name, so anything that could lead to another folder or cut
    // the path short is refused.
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos ||
        name == "." || name == "..") {
        throw core::ArgumentError("name", "Invalid lock name");
    }
    std::filesystem::path folder = _folder;
    if (folder.empty()) {
        const char* runtime = global ? nullptr : std::getenv("XDG_RUNTIME_DIR");
        // A relative value is ignored, as it would make the lock's place depend on the working
        // directory.
        folder = (runtime != nullptr && runtime[0] == '/') ? std::filesystem::path(runtime) : TempFolder();
    }
    return folder / (std::string(name) + ".lock");
}

std::unique_ptr<IHeldInstanceLock> FileInstanceLock::TryAcquire(const std::string& name) {
    const auto path = LockFilePath(name);
    // No O_TRUNC and no content: the file is only something to lock. O_NOFOLLOW because the
    // folder may be shared with other users.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        // Another user's file: a read-only descriptor can still take the lock.
        fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        // Saved first, because building the message may change errno.
        const int error = errno;
        throw core::IoError("Cannot open lock file " + path.string() + ": " + std::strerror(error), error);
    }
    // LOCK_NB returns at once instead of waiting. The lock belongs to this one open of the file,
    // so a second attempt in the same process is refused too.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK) return nullptr;
        throw core::IoError("Cannot lock " + path.string() + ": " + std::strerror(error), error);
    }
    return std::make_unique<HeldFileLock>(fd);
}

bool FileInstanceLock::IsHeld(const std::string& name) {
    std::filesystem::path path;
    try {
        path = LockFilePath(name);
    } catch (const core::ArgumentError&) {
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // A shared lock conflicts only with an exclusive one, so two probes at the same moment do not
    // take each other for a holder.
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!held) flock(fd, LOCK_UN);
    close(fd);
    return held;
}

}  // namespace launcher::platform
