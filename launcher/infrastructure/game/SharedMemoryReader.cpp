/*
 * Turns a process id into the account name and version published for that process, or into
 * nothing. ReadSharedMemory builds the object's name, opens and maps it, copies the bytes out,
 * decodes them and checks the name. A failure to open, map or decode is logged and ends in an
 * empty result instead of an exception. TryReadSharedMemory passes that outcome on to a
 * GameProcess.
 */
#include "launcher/infrastructure/game/SharedMemoryReader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>

#include "launcher/core/CharacterClass.h"
#include "launcher/core/Errors.h"
#include "launcher/core/Utf8.h"

namespace launcher::infrastructure::game {

SharedMemoryReader::SharedMemoryReader(logging::Logger logger, std::shared_ptr<platform::ISharedMemory> memory)
    : _logger(std::move(logger)), _memory(std::move(memory)) {
    if (!_memory) throw core::ArgumentNullError("memory", "SharedMemoryReader needs shared memory");
}

// For project "Demo" and process 1234 the name ends in "_Demo_1234"; the game side must publish
// under the same text or the open finds nothing.
std::string SharedMemoryReader::BlockName(std::int64_t processId, std::string_view projectName) {
    return std::string(SHARED_MEMORY_PREFIX) + "_" + std::string(projectName) + "_" + std::to_string(processId);
}

bool SharedMemoryReader::TryReadSharedMemory(GameProcess& gameProcess) const {
    const auto data = ReadSharedMemory(gameProcess.ProcessId());
    if (!data) {
        // The record is updated on failure too, so one that is scanned again does not keep the
        // name of a block that has gone.
        gameProcess.UpdateSharedMemoryData(std::nullopt, std::nullopt);
        return false;
    }
    gameProcess.UpdateSharedMemoryData(data->AccountName, data->DllVersion);
    return true;
}

std::optional<SharedMemoryData> SharedMemoryReader::ReadSharedMemory(std::int32_t processId) const {
    const std::string name = BlockName(processId);
    std::unique_ptr<platform::ISharedMemoryObject> object;
    try {
        object = _memory->OpenExisting(name, false);
    } catch (const core::IoError& error) {
        // A missing object is the expected answer for a process without a block, so it is logged
        // at Verbose while the other errors go to Debug.
        switch (error.Errno()) {
            case ENOENT:
                _logger.Verbose("Shared memory not found for PID {ProcessId} - not an RiDizez process", processId);
                break;
            case EACCES:
            case EPERM:
                // Also a block that another user made for this process id.
                _logger.Debug("Access denied to shared memory for PID {ProcessId}", processId);
                break;
            default:
                _logger.Debug("Failed to open shared memory '{Name}' for PID {ProcessId}, Error: {Error}", name,
                              processId, error.Errno());
        }
        return std::nullopt;
    } catch (const std::exception& ex) {
        // This exception carries no system error number, so EINVAL is logged in its place.
        _logger.Debug(ex, "Failed to open shared memory '{Name}' for PID {ProcessId}, Error: {Error}", name, processId,
                      EINVAL);
        return std::nullopt;
    }

    // The view goes before the object whatever happens (declared after it).
    std::unique_ptr<platform::ISharedMemoryView> view;
    try {
        // Refused for an object shorter than the block: reading past its end would fault.
        view = object->MapView(0, SharedMemoryData::Size);
    } catch (const core::IoError& error) {
        _logger.Debug("Failed to map view of shared memory for PID {ProcessId}, Error: {Error}", processId,
                      error.Errno());
        return std::nullopt;
    } catch (const std::exception& ex) {
        _logger.Debug(ex, "Unexpected error reading shared memory for PID {ProcessId}", processId);
        return std::nullopt;
    }

    try {
        // Copied out first: the game side writes without any lock, so a torn name can only
        // fail the name rule or name no stored account.
        std::array<std::uint8_t, SharedMemoryData::Size> bytes{};
        const auto mapped = view->Bytes();
        std::copy_n(mapped.begin(), bytes.size(), bytes.begin());
        // Decoding and the name check both use the local copy, so the name that was checked is the
        // one returned, even if the game writes meanwhile.
        SharedMemoryData data = SharedMemoryData::Read(bytes);
        if (!IsValidAccountName(data.AccountName)) return std::nullopt;
        return data;
    } catch (const core::FormatError& ex) {
        _logger.Debug(ex, "Failed to marshal shared memory data for PID {ProcessId}", processId);
    } catch (const std::exception& ex) {
        _logger.Debug(ex, "Unexpected error reading shared memory for PID {ProcessId}", processId);
    }
    return std::nullopt;
}

// Walks code points rather than bytes, so letters outside ASCII can pass. "Ann-7" is accepted,
// "Ann 7" fails at the space, and one malformed sequence rejects the whole name.
bool SharedMemoryReader::IsValidAccountName(std::string_view name) {
    if (name.empty()) return false;
    std::size_t position = 0;
    while (position < name.size()) {
        bool valid = true;
        const char32_t c = core::Utf8::NextCodePoint(name, position, &valid);
        if (!valid) return false;
        if (c == U'_' || c == U'-' || c == U'.') continue;
        if (!core::CharacterClass::IsLetterOrDigit(c)) return false;
    }
    return true;
}

}  // namespace launcher::infrastructure::game
