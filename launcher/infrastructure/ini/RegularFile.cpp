#include "launcher/infrastructure/ini/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/core/Errors.h"

namespace launcher::infrastructure::ini {

namespace {

[[noreturn]] void Fail(const char* what, const std::filesystem::path& path, int error) {
    throw core::IoError(std::string(what) + " '" + path.string() + "': " + std::strerror(error), error);
}

}  // namespace

std::string RegularFile::ReadAllBytes(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) throw core::FileNotFoundError("Could not find file '" + path.string() + "'.", path.string());
        Fail("Cannot open", path, error);
    }
    std::string bytes;
    try {
        struct stat info {};
        if (::fstat(fd, &info) != 0) Fail("Cannot read", path, errno);
        if (!S_ISREG(info.st_mode))
            throw core::IoError("Cannot read '" + path.string() + "': not a regular file",
                                S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
        char buffer[16384];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0) {
                if (errno == EINTR) continue;
                Fail("Cannot read", path, errno);
            }
            if (count == 0) break;
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return bytes;
}

}  // namespace launcher::infrastructure::ini
