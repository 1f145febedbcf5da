#pragma once
#include <string>
#include <string_view>

#include "launcher/platform/ISharedMemory.h"

namespace launcher::platform {

// POSIX shared memory (shm_open). Objects are created 0600; an object owned by another user, or
// anything else than a memory object (a planted FIFO), is refused without waiting, and a view
// larger than the object is refused before mapping.
class PosixSharedMemory final : public ISharedMemory {
public:
    std::unique_ptr<ISharedMemoryObject> CreateOrOpen(const std::string& name, std::size_t size) override;
    std::unique_ptr<ISharedMemoryObject> OpenExisting(const std::string& name, bool writable) override;
    void Remove(const std::string& name) noexcept override;

    // "Local\Name" and "Global\Name" -> "/Name"; "Name" -> "/Name". Raises ArgumentError for a
    // name that is empty, holds '/' or NUL, or is longer than the system allows.
    static std::string ToPosixName(std::string_view name);
};

}  // namespace launcher::platform
