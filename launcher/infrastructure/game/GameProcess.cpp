/*
 * Holds a snapshot of one game process: the account data is whatever UpdateSharedMemoryData last
 * stored, while IsAlive asks the process source afresh on each call. Until the first update there
 * is no account name, so HasValidAccountName is false.
 */
#include "launcher/infrastructure/game/GameProcess.h"

#include <exception>

#include "launcher/core/WhiteSpace.h"

namespace launcher::infrastructure::game {

GameProcess::GameProcess(std::int32_t processId, std::shared_ptr<const platform::IProcessInfo> processes)
    : _processId(processId), _processes(std::move(processes)), _lastUpdated(std::chrono::system_clock::now()) {}

bool GameProcess::HasValidAccountName() const {
    // Trimming serves the test only: " bob " counts as valid and AccountName still returns it with
    // its spaces.
    return _accountName && !core::WhiteSpace::Trim(*_accountName).empty();
}

void GameProcess::UpdateSharedMemoryData(std::optional<std::string> accountName,
                                         std::optional<std::int32_t> dllVersion) {
    _accountName = std::move(accountName);
    _dllVersion = dllVersion;
    _lastUpdated = std::chrono::system_clock::now();
}

bool GameProcess::IsAlive() const {
    try {
        // A null process source also answers false.
        return _processes && _processes->IsRunning(_processId);
    } catch (const std::exception&) {
        return false;  // a lookup that fails answers "not alive"
    }
}

}  // namespace launcher::infrastructure::game
