#include "launcher/platform/PosixSharedMemory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/core/Errors.h"

namespace launcher::platform {

namespace {

constexpr std::size_t MaxNameLength = 255;

[[noreturn]] void ThrowErrno(const std::string& what, const std::string& name, int error) {
    std::string message = what + " '" + name + "': " + std::strerror(error);
    if (error == EACCES || error == EPERM) throw core::UnauthorizedAccessError(message, error);
    throw core::IoError(message, error);
}

class PosixView final : public ISharedMemoryView {
public:
    PosixView(void* base, std::size_t mappedLength, std::size_t skip, std::size_t length)
        : _base(base), _mappedLength(mappedLength), _skip(skip), _length(length) {}
    ~PosixView() override { munmap(_base, _mappedLength); }
    PosixView(const PosixView&) = delete;
    PosixView& operator=(const PosixView&) = delete;

    std::span<std::uint8_t> Bytes() override {
        return {static_cast<std::uint8_t*>(_base) + _skip, _length};
    }

private:
    void* _base;
    std::size_t _mappedLength;
    std::size_t _skip;
    std::size_t _length;
};

class PosixObject final : public ISharedMemoryObject {
public:
    PosixObject(int fd, std::string name, bool writable) : _fd(fd), _name(std::move(name)), _writable(writable) {}
    ~PosixObject() override { close(_fd); }
    PosixObject(const PosixObject&) = delete;
    PosixObject& operator=(const PosixObject&) = delete;

    const std::string& Name() const override { return _name; }

    std::size_t Size() const override {
        struct stat info {};
        if (fstat(_fd, &info) != 0) ThrowErrno("Cannot inspect shared memory", _name, errno);
        return static_cast<std::size_t>(info.st_size);
    }

    std::unique_ptr<ISharedMemoryView> MapView(std::size_t offset, std::size_t length) override {
        // Touching pages past the end of the object would raise SIGBUS, so check first.
        const std::size_t size = Size();
        if (length == 0 || offset > size || length > size - offset) {
            throw core::IoError("Shared memory '" + _name + "' is smaller than the requested view", EINVAL);
        }
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t alignedOffset = offset - offset % page;
        const std::size_t skip = offset - alignedOffset;
        const int protection = _writable ? (PROT_READ | PROT_WRITE) : PROT_READ;
        void* base = mmap(nullptr, length + skip, protection, MAP_SHARED, _fd, static_cast<off_t>(alignedOffset));
        if (base == MAP_FAILED) ThrowErrno("Cannot map shared memory", _name, errno);
        return std::make_unique<PosixView>(base, length + skip, skip, length);
    }

private:
    int _fd;
    std::string _name;
    bool _writable;
};

// The shared-memory folder is writable by every local user, and a FIFO planted there under our
// name would hold a plain open until somebody writes to it: objects are opened without
// waiting and checked before use.
constexpr int OpenFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// Refuses an object that another user made (we may be about to write secrets into it, or trust
// what it says) and anything that is not a memory object.
void CheckObject(int fd, const std::string& name) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        ThrowErrno("Cannot inspect shared memory", name, error);
    }
    if (info.st_uid != geteuid()) {
        close(fd);
        throw core::UnauthorizedAccessError("Shared memory '" + name + "' belongs to another user", EACCES);
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        throw core::IoError("Shared memory '" + name + "' is not a memory object", EINVAL);
    }
}

}  // namespace

std::string PosixSharedMemory::ToPosixName(std::string_view name) {
    for (std::string_view prefix : {std::string_view("Local\\"), std::string_view("Global\\")}) {
        if (name.substr(0, prefix.size()) == prefix) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    if (name.empty() || name.size() > MaxNameLength - 1 || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        throw core::ArgumentError("name", "Invalid shared memory name");
    }
    return "/" + std::string(name);
}

std::unique_ptr<ISharedMemoryObject> PosixSharedMemory::CreateOrOpen(const std::string& name, std::size_t size) {
    const std::string posixName = ToPosixName(name);
    const int fd = shm_open(posixName.c_str(), O_RDWR | O_CREAT | OpenFlags, 0600);
    if (fd < 0) ThrowErrno("Cannot open shared memory", name, errno);
    CheckObject(fd, name);
    auto object = std::make_unique<PosixObject>(fd, name, true);
    // The object is ours: make sure nobody else can read it, whatever mode it was made with.
    if (fchmod(fd, 0600) != 0) ThrowErrno("Cannot restrict shared memory", name, errno);
    if (object->Size() < size && ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ThrowErrno("Cannot size shared memory", name, errno);
    }
    return object;
}

std::unique_ptr<ISharedMemoryObject> PosixSharedMemory::OpenExisting(const std::string& name, bool writable) {
    const std::string posixName = ToPosixName(name);
    const int fd = shm_open(posixName.c_str(), (writable ? O_RDWR : O_RDONLY) | OpenFlags, 0);
    if (fd < 0) ThrowErrno("Cannot open shared memory", name, errno);
    CheckObject(fd, name);
    return std::make_unique<PosixObject>(fd, name, writable);
}

void PosixSharedMemory::Remove(const std::string& name) noexcept {
    try {
        shm_unlink(ToPosixName(name).c_str());
    } catch (...) {
        // An invalid name names nothing.
    }
}

}  // namespace launcher::platform
