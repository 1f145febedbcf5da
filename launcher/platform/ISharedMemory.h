#pragma once
// Named shared memory (the stand-in for named file mappings).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace launcher::platform {

// One mapped view; unmapped when destroyed. It stays valid after its object is closed.
class ISharedMemoryView {
public:
    virtual ~ISharedMemoryView() = default;
    virtual std::span<std::uint8_t> Bytes() = 0;
};

// An open shared-memory object; closed when destroyed (the object itself stays until removed).
class ISharedMemoryObject {
public:
    virtual ~ISharedMemoryObject() = default;
    virtual const std::string& Name() const = 0;
    virtual std::size_t Size() const = 0;
    // Raises IoError when the object is smaller than offset + length or cannot be mapped.
    virtual std::unique_ptr<ISharedMemoryView> MapView(std::size_t offset, std::size_t length) = 0;
};

class ISharedMemory {
public:
    virtual ~ISharedMemory() = default;
    // Opens the object, creating it owner-only and zero-filled when missing, and grows it to at
    // least `size` bytes. Raises IoError (UnauthorizedAccessError when the object belongs to
    // another user).
    virtual std::unique_ptr<ISharedMemoryObject> CreateOrOpen(const std::string& name, std::size_t size) = 0;
    // Opens an existing object. Raises IoError whose Errno() is ENOENT when there is none and
    // EACCES when it may not be opened (also when another user owns it).
    virtual std::unique_ptr<ISharedMemoryObject> OpenExisting(const std::string& name, bool writable) = 0;
    // Removes the name; mappings that are open stay valid. Nothing happens when it is missing.
    virtual void Remove(const std::string& name) noexcept = 0;
};

}  // namespace launcher::platform
