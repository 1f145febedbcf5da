#pragma once
// One running game process and the account its protection block names.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "launcher/platform/IProcessInfo.h"

namespace launcher::infrastructure::game {

class GameProcess {
public:
    GameProcess(std::int32_t processId, std::shared_ptr<const platform::IProcessInfo> processes);

    std::int32_t ProcessId() const noexcept { return _processId; }
    const std::optional<std::string>& AccountName() const noexcept { return _accountName; }
    std::optional<std::int32_t> DllVersion() const noexcept { return _dllVersion; }
    std::chrono::system_clock::time_point LastUpdated() const noexcept { return _lastUpdated; }
    // An account name that is neither missing, empty nor white space only.
    bool HasValidAccountName() const;

    // Sets both together and stamps LastUpdated.
    void UpdateSharedMemoryData(std::optional<std::string> accountName, std::optional<std::int32_t> dllVersion);
    // True while the process exists and has not ended; false on any failure.
    bool IsAlive() const;

private:
    std::int32_t _processId;
    std::shared_ptr<const platform::IProcessInfo> _processes;
    std::optional<std::string> _accountName;
    std::optional<std::int32_t> _dllVersion;
    std::chrono::system_clock::time_point _lastUpdated;
};

}  // namespace launcher::infrastructure::game
