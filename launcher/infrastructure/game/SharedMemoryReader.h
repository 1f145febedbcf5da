#pragma once
// Reads the protection block of one game process: the shared-memory object
// "Local\RiDizez_SharedMemory_<project>_<pid>" (POSIX "/RiDizez_SharedMemory_<project>_<pid>"),
// opened read-only, accepted only when it belongs to this user and holds the whole 260
// bytes. Holds no state; safe from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/infrastructure/game/GameProcess.h"
#include "launcher/infrastructure/game/SharedMemoryData.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/platform/ISharedMemory.h"

namespace launcher::infrastructure::game {

class SharedMemoryReader {
public:
    static constexpr std::string_view LogCategory = "Launcher.Infrastructure.Game.SharedMemoryReader";
    static constexpr std::string_view SHARED_MEMORY_PREFIX = "Local\\RiDizez_SharedMemory";

    SharedMemoryReader(logging::Logger logger, std::shared_ptr<platform::ISharedMemory> memory);

    // The block's name for a process: prefix "_" project "_" decimal process id.
    static std::string BlockName(std::int64_t processId,
                                 std::string_view projectName = application::configuration::ProjectConfig::ProjectName);

    // Reads the block into the process record (no name and no version when there is none);
    // true when there was one with a valid name.
    bool TryReadSharedMemory(GameProcess& gameProcess) const;
    // Opens, maps, reads and closes the block; none when it is missing, foreign, short, or
    // holds no valid account name. Never raises.
    std::optional<SharedMemoryData> ReadSharedMemory(std::int32_t processId) const;
    // Non-empty, and only Unicode letters and digits, '_', '-' and '.'.
    static bool IsValidAccountName(std::string_view name);

private:
    logging::Logger _logger;
    std::shared_ptr<platform::ISharedMemory> _memory;
};

}  // namespace launcher::infrastructure::game
