#pragma once
#include <cstdint>
#include <string>

namespace launcher::domain {

// One stored account as the page's list shows it.
struct LocalAccountData {
    std::string Name{};                           // "name"
    std::string DisplayName{};                    // "displayName"
    std::string Pin{};                            // "pin"
    int32_t ServerId = 0;                         // "serverId"
    int32_t CharacterNumber = 0;                  // "characterNumber"
    int64_t ProcessId = 0;                        // "processId"
    bool IsGameRunning = false;                   // "isGameRunning"
};

}  // namespace launcher::domain
