/*
 * Finds running game processes and links them to stored accounts. The configured program gives the
 * process name, each live process of that name is read through the shared memory reader, and those
 * that report an account name are kept. ScanAndMatchProcesses builds on that scan and keeps the
 * processes whose name belongs to a given account. The scanner stores no results, so each call
 * reflects the processes found at that moment.
 */
#include "launcher/infrastructure/game/ProcessScanner.h"

#include <exception>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/game/GameExecutable.h"

namespace launcher::infrastructure::game {

ProcessScanner::ProcessScanner(logging::Logger logger, std::shared_ptr<const SharedMemoryReader> sharedMemoryReader,
                               CurrentOptionsSource updateService,
                               std::shared_ptr<const platform::IProcessInfo> processes)
    : _logger(std::move(logger)),
      _sharedMemoryReader(std::move(sharedMemoryReader)),
      _updateService(std::move(updateService)),
      _processes(std::move(processes)) {
    if (!_sharedMemoryReader || !_updateService || !_processes) {
        throw core::ArgumentNullError("sharedMemoryReader", "ProcessScanner needs its reader, options and processes");
    }
}

// An empty result means the name could not be determined, because there are no options or reading
// them failed; ScanGameProcesses then returns no processes.
std::string ProcessScanner::GetGameExecutableName() const {
    try {
        const auto options = _updateService();
        if (!options) return {};
        return GameExecutable::FileName(GameExecutable::ProgramOrDefault(options->Program));
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error getting game executable name");
        return {};
    }
}

std::vector<GameProcess> ProcessScanner::ScanGameProcesses() const {
    std::vector<GameProcess> result;
    try {
        const std::string executableName = GetGameExecutableName();
        if (executableName.empty()) return result;
        const std::string processName = GameExecutable::ProcessName(executableName);
        for (const std::int64_t id : GameExecutable::FindProcesses(*_processes, processName)) {
            // The inner try confines a failure to one process, such as one that ends during the
            // read, so the others are still scanned.
            try {
                if (!_processes->IsRunning(id)) continue;
                GameProcess gameProcess(static_cast<std::int32_t>(id), _processes);
                _sharedMemoryReader->TryReadSharedMemory(gameProcess);
                // The account name alone decides whether the process is kept, so one whose read
                // yields no name is left out.
                if (gameProcess.HasValidAccountName()) result.push_back(std::move(gameProcess));
            } catch (const std::exception& ex) {
                _logger.Error(ex, "Error processing game process PID {ProcessId}", id);
            }
        }
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error scanning game processes");
    }
    return result;
}

ProcessScanner::AccountProcessMap ProcessScanner::ScanAndMatchProcesses(
    std::span<const std::shared_ptr<const domain::Account>> accounts) const {
    AccountProcessMap running;
    for (const auto& gameProcess : ScanGameProcesses()) {
        // This check guards the dereference of the optional name below.
        if (!gameProcess.HasValidAccountName()) continue;
        const std::string& name = *gameProcess.AccountName();
        for (const auto& account : accounts) {
            if (account && core::CaseFolding::EqualsIgnoreCase(account->Name, name)) {
                // The key is the name as the process reports it: account "Alice" and process name
                // "alice" match, and the entry is written under "alice". If two processes report
                // the same name, the one scanned later replaces the earlier id.
                running[name] = gameProcess.ProcessId();
                break;
            }
        }
    }
    return running;
}

}  // namespace launcher::infrastructure::game
