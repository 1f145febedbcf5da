/*
 * Replaces files by preparing the full content under another name and renaming it over the target.
 * WriteAllBytes builds a temp file from memory; ReplaceWith renames a finished file and falls back
 * to a copy when the two lie on different file systems. TempFile owns the temp file on the way, so
 * an exception from Fail also removes it. The order of file sync, close, rename and folder sync
 * must stay. The simulated write failure is process-wide state that WriteAll reads.
 */
#include "launcher/core/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "launcher/core/Errors.h"
#include "launcher/core/Hex.h"

namespace launcher::core::AtomicFile {
namespace {

constexpr size_t kNoFailure = static_cast<size_t>(-1);
std::atomic<size_t> g_failAfter{kNoFailure};
std::atomic<int> g_failErrno{EIO};

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw IoError(what + " '" + path.string() + "': " + std::generic_category().message(error), error);
}

std::string RandomSuffix() {
    // One generator per thread needs no lock. The shift binds tighter than the ^, so the process
    // id lands in the upper 32 bits of the seed, above the random_device value.
    static thread_local std::mt19937_64 random{std::random_device{}() ^
                                               static_cast<uint64_t>(::getpid()) << 32};
    uint64_t bits = random();
    std::string suffix;
    for (int i = 0; i < 12; ++i, bits >>= 4) suffix.push_back(Hex::Digit(static_cast<unsigned>(bits), false));
    return suffix;
}

// Closes the descriptor and removes the temp file unless released.
class TempFile {
public:
    TempFile(int fd, std::filesystem::path path) : _fd(fd), _path(std::move(path)) {}
    ~TempFile() {
        if (_fd >= 0) ::close(_fd);
        if (!_path.empty()) ::unlink(_path.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int Fd() const { return _fd; }
    const std::filesystem::path& Path() const { return _path; }
    // The descriptor is forgotten even when close fails, so the destructor cannot close a number
    // that may by then belong to another file.
    int Close() {
        const int result = ::close(_fd);
        _fd = -1;
        return result;
    }
    // Called after the rename, when the temp name is gone; the empty path turns off the unlink in
    // the destructor.
    void Keep() { _path.clear(); }

private:
    int _fd;
    std::filesystem::path _path;
};

void WriteAll(const TempFile& file, const std::filesystem::path& target, std::string_view bytes) {
    const size_t failAfter = g_failAfter.load();
    // With no failure set, failAfter is the largest size_t and the full length wins. With a limit
    // of 4 and 10 bytes, 4 are written and the check after the loop raises the chosen errno; with
    // a limit of 10 or more nothing is simulated.
    const size_t limit = std::min(bytes.size(), failAfter);
    size_t written = 0;
    while (written < limit) {
        const ssize_t result = ::write(file.Fd(), bytes.data() + written, limit - written);
        if (result < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot write file", target, errno);
        }
        written += static_cast<size_t>(result);
    }
    if (written < bytes.size()) Fail("Cannot write file", target, g_failErrno.load());
}

// An exclusive new file beside path, removed again unless kept.
TempFile CreateBeside(const std::filesystem::path& path, const std::filesystem::path& folder, mode_t permissions) {
    // For settings.json the name is .settings.json.tmp- followed by 12 digits. A name already
    // taken or an interrupted open leads to another try with a new suffix; other errors end the
    // loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(".");
        name.append(path.filename().string()).append(".tmp-").append(RandomSuffix());
        std::filesystem::path tempPath = folder / name;
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
        // TempFile can be neither copied nor moved; returning it works because it is built
        // directly in the caller's variable.
        if (fd >= 0) return TempFile(fd, std::move(tempPath));
        if (errno != EEXIST && errno != EINTR) Fail("Cannot create a file beside", path, errno);
    }
    Fail("Cannot create a file beside", path, EEXIST);
}

// Makes a rename in the folder durable. A file system that cannot sync folders does not undo
// the replacement, so this is best effort.
void SyncFolder(const std::filesystem::path& folder) {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        (void)::fsync(folderFd);
        ::close(folderFd);
    }
}

}  // namespace

void SetWriteFailureForTesting(std::optional<size_t> bytes, int errnoValue) {
    // Stored before the limit, so a writer that sees the new limit also sees its errno.
    g_failErrno = errnoValue;
    g_failAfter = bytes ? *bytes : kNoFailure;
}

void WriteAllBytes(const std::filesystem::path& path, std::string_view bytes,
                   std::optional<mode_t> mode) {
    if (path.empty() || !path.has_filename()) throw ArgumentError("path", "The path is empty or names a folder.");
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();

    // Keep the mode of the file being replaced unless one is given.
    bool exactMode = mode.has_value();
    mode_t permissions = mode.value_or(0644);
    if (!mode) {
        struct stat existing {};
        // When stat fails or the path is no regular file, 0644 remains and the umask may narrow
        // it: with umask 077 the new file gets 0600.
        if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
            permissions = existing.st_mode & 07777;
            exactMode = true;
        }
    }

    TempFile temp = CreateBeside(path, folder, permissions);

    // The creation mode passed the umask; a given or kept mode is applied exactly.
    if (exactMode && ::fchmod(temp.Fd(), permissions) != 0) Fail("Cannot set the mode of", path, errno);
    WriteAll(temp, path, bytes);
    // Without this flush before the rename, a crash could leave the target name on a file whose
    // data never reached the disk.
    if (::fsync(temp.Fd()) != 0) Fail("Cannot flush file", path, errno);
    if (temp.Close() != 0) Fail("Cannot write file", path, errno);
    if (::rename(temp.Path().c_str(), path.c_str()) != 0) Fail("Cannot replace file", path, errno);
    temp.Keep();

    SyncFolder(folder);
}

void ReplaceWith(const std::filesystem::path& path, const std::filesystem::path& source) {
    if (path.empty() || !path.has_filename()) throw ArgumentError("path", "The path is empty or names a folder.");
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    {
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) Fail("Cannot open file", source, errno);
        const int synced = ::fsync(fd);
        // close may overwrite errno, so it is saved first.
        const int error = errno;
        ::close(fd);
        if (synced != 0) Fail("Cannot flush file", source, error);
    }
    if (::rename(source.c_str(), path.c_str()) == 0) {
        SyncFolder(folder);
        return;
    }
    if (errno != EXDEV) Fail("Cannot replace file", path, errno);

    // Another file system: copy beside the target, then rename there.
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) Fail("Cannot open file", source, errno);
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int error = errno;
        ::close(in);
        Fail("Cannot read file", source, error);
    }
    TempFile temp = CreateBeside(path, folder, st.st_mode & 07777);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(in);
            Fail("Cannot read file", source, error);
        }
        if (got == 0) break;
        // write may take less than asked: of 65536 bytes read, 40000 may go first and the other
        // 25536 in the next round.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(temp.Fd(), buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                const int error = errno;
                ::close(in);
                Fail("Cannot write file", path, error);
            }
            done += put;
        }
    }
    ::close(in);
    if (::fsync(temp.Fd()) != 0) Fail("Cannot flush file", path, errno);
    if (temp.Close() != 0) Fail("Cannot write file", path, errno);
    if (::rename(temp.Path().c_str(), path.c_str()) != 0) Fail("Cannot replace file", path, errno);
    // The new content is in place, so the source may go now and not earlier: a failure before this
    // point leaves it where it was. The result of its unlink is ignored, as a leftover source does
    // not undo the replacement.
    temp.Keep();
    ::unlink(source.c_str());
    SyncFolder(folder);
}

}  // namespace launcher::core::AtomicFile
