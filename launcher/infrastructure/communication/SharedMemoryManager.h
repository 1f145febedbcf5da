#pragma once
// Publishes the stored accounts with their tokens in the named block the game side reads
// (65535 bytes, little-endian):
//   0 int64 timestamp (ms since 1970 UTC)   8 int32 count   12 entries:
//   uint16 name bytes, name (UTF-16LE), uint16 token bytes (400), token (UTF-16LE), int32 0.
// The layout binds the game side. The block is a POSIX shared-memory object named after the
// block name (owner-only); it stays open between shares and is removed by Dispose.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/platform/ISharedMemory.h"

namespace launcher::infrastructure::communication {

class SharedMemoryManager {
public:
    static constexpr std::string_view LogCategory = "Launcher.Infrastructure.Communication.SharedMemoryManager";
    static constexpr std::size_t BufferSize = 65535;
    static constexpr std::size_t HeaderSize = 12;

    // (entry name, token)
    using Entry = std::pair<std::string, std::string>;

    // Opens nothing yet. The block name defaults to ProjectConfig::AccountShareName and the
    // memory to POSIX shared memory; tests give their own.
    explicit SharedMemoryManager(logging::Logger logger, std::shared_ptr<platform::ISharedMemory> memory = nullptr,
                                 std::string name = {});
    ~SharedMemoryManager();
    SharedMemoryManager(const SharedMemoryManager&) = delete;
    SharedMemoryManager& operator=(const SharedMemoryManager&) = delete;

    // Replaces the block's content. Content that does not fit leaves the block unwritten.
    // Failures are logged and raised; after Dispose raises ObjectDisposedError.
    void ShareAccounts(const std::vector<Entry>& accounts);
    // Closes and removes the block; later calls do nothing.
    void Dispose() noexcept;

    const std::string& Name() const noexcept { return _name; }
    // 408 + the UTF-16 bytes of the name, for a 200-character token.
    static std::size_t EntrySize(const Entry& entry);

private:
    // At the position: uint16 byte length of the UTF-16LE text, then the bytes.
    static void WriteSH(std::span<std::uint8_t> buffer, std::size_t& position, std::string_view utf16le);
    static void WriteD(std::span<std::uint8_t> buffer, std::size_t& position, std::int32_t value);
    void DisposeMemory() noexcept;

    logging::Logger _logger;
    std::shared_ptr<platform::ISharedMemory> _memory;
    std::string _name;
    std::mutex _lock;
    std::unique_ptr<platform::ISharedMemoryObject> _memoryMappedFile;
    bool _opened = false;
    bool _disposed = false;
};

}  // namespace launcher::infrastructure::communication
