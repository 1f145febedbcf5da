/*
 * Encodes a list of name and token pairs into one fixed-size named memory block, behind a
 * timestamp and a count. ShareAccounts reopens the block, encodes and measures everything, and
 * only then writes front to back through a position that WriteSH and WriteD advance. One mutex
 * covers sharing and disposal, and the disposed flag is final. The mapping stays held between
 * shares, and Dispose drops it and then removes the name.
 */
#include "launcher/infrastructure/communication/SharedMemoryManager.h"

#include <chrono>
#include <cstring>

#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/Errors.h"
#include "launcher/core/Utf8.h"
#include "launcher/platform/PlatformDefaults.h"

namespace launcher::infrastructure::communication {

namespace {

// Lowest byte first, whatever the host's byte order: 400 (0x190) in two bytes becomes 90 01.
// Nothing is bounds-checked here, so the caller must have made sure that position + bytes fits the
// buffer.
void PutLittleEndian(std::span<std::uint8_t> buffer, std::size_t position, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) buffer[position + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
}

}  // namespace

SharedMemoryManager::SharedMemoryManager(logging::Logger logger, std::shared_ptr<platform::ISharedMemory> memory,
                                         std::string name)
    : _logger(std::move(logger)),
      _memory(memory ? std::move(memory) : platform::PlatformDefaults::SharedMemory()),
      _name(name.empty() ? std::string(application::configuration::ProjectConfig::AccountShareName) : std::move(name)) {}

SharedMemoryManager::~SharedMemoryManager() { Dispose(); }

// Must agree with the sum in ShareAccounts and with what the writers emit. A two-letter ASCII name
// with a 200-character token takes 2 + 4 + 2 + 400 + 4 = 412 bytes.
std::size_t SharedMemoryManager::EntrySize(const Entry& entry) {
    return 2 + core::Utf8::ToUtf16(entry.first).size() * 2 + 2 + core::Utf8::ToUtf16(entry.second).size() * 2 + 4;
}

void SharedMemoryManager::WriteSH(std::span<std::uint8_t> buffer, std::size_t& position, std::string_view utf16le) {
    // The length prefix is a uint16, so a longer text would have its length cut; raising first
    // leaves buffer and position unchanged.
    if (utf16le.size() > 0xFFFF) throw core::ArgumentOutOfRangeError("text", "The text is too long for the block");
    PutLittleEndian(buffer, position, utf16le.size(), 2);
    position += 2;
    std::memcpy(buffer.data() + position, utf16le.data(), utf16le.size());
    position += utf16le.size();
}

void SharedMemoryManager::WriteD(std::span<std::uint8_t> buffer, std::size_t& position, std::int32_t value) {
    PutLittleEndian(buffer, position, static_cast<std::uint32_t>(value), 4);
    position += 4;
}

// Takes no lock, because both callers already hold the non-recursive mutex.
void SharedMemoryManager::DisposeMemory() noexcept { _memoryMappedFile.reset(); }

void SharedMemoryManager::ShareAccounts(const std::vector<Entry>& accounts) {
    std::lock_guard guard(_lock);
    if (_disposed) throw core::ObjectDisposedError("SharedMemoryManager");
    try {
        DisposeMemory();
        _memoryMappedFile = _memory->CreateOrOpen(_name, BufferSize);
        // Set only once the block has been opened and never reset, so Dispose removes the name
        // even if a later share fails.
        _opened = true;
        auto view = _memoryMappedFile->MapView(0, BufferSize);

        // Encode first and check the size before the block is touched: a reader must never
        // see a count larger than the entries that follow it.
        std::vector<std::pair<std::string, std::string>> encoded;
        encoded.reserve(accounts.size());
        std::size_t total = HeaderSize;
        for (const auto& [name, token] : accounts) {
            encoded.emplace_back(core::Utf8::ToUtf16Le(name), core::Utf8::ToUtf16Le(token));
            total += 2 + encoded.back().first.size() + 2 + encoded.back().second.size() + 4;
        }
        // A total of exactly 65535 still fits. With 412-byte entries, 159 accounts need 12 + 65508
        // = 65520 bytes, and one more raises here.
        if (total > BufferSize) {
            throw core::InvalidOperationError("The accounts need " + std::to_string(total) +
                                              " bytes, more than the shared block holds (" +
                                              std::to_string(BufferSize) + ")");
        }

        auto bytes = view->Bytes();
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        PutLittleEndian(bytes, 0, static_cast<std::uint64_t>(now), 8);
        std::size_t position = 8;
        WriteD(bytes, position, static_cast<std::int32_t>(accounts.size()));
        // The order and widths must match the sum above, as that check is what keeps these writes
        // inside the block. An empty list writes no entries and leaves position at 12.
        for (const auto& [name, token] : encoded) {
            WriteSH(bytes, position, name);
            WriteSH(bytes, position, token);
            WriteD(bytes, position, 0);
        }
        // The object outlives the launcher's shares, so tokens of removed accounts would stay
        // readable after the last entry: clear the rest.
        std::memset(bytes.data() + position, 0, BufferSize - position);

        // Only the count and the block name are logged, since tokens must stay out of the log.
        _logger.Information("Shared {Count} accounts to memory '{Name}'", static_cast<std::int64_t>(accounts.size()),
                            _name);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to share accounts to memory");
        throw;
    }
}

void SharedMemoryManager::Dispose() noexcept {
    std::lock_guard guard(_lock);
    if (_disposed) return;
    _disposed = true;
    DisposeMemory();
    // Skipped when this instance never opened the block, so a name it did not use is left alone.
    if (_opened) _memory->Remove(_name);
}

}  // namespace launcher::infrastructure::communication
