#pragma once
// Finds the running game clients and the stored accounts they run with, from each client's
// protection block. Holds no state and takes no lock: overlapping scans (the process
// monitor's timer passes) are safe.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/CaseFolding.h"
#include "launcher/domain/Account.h"
#include "launcher/infrastructure/game/CurrentOptionsSource.h"
#include "launcher/infrastructure/game/GameProcess.h"
#include "launcher/infrastructure/game/SharedMemoryReader.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/platform/IProcessInfo.h"

namespace launcher::infrastructure::game {

class ProcessScanner {
public:
    static constexpr std::string_view LogCategory = "Launcher.Infrastructure.Game.ProcessScanner";

    // Account name as the block holds it (keys compare ignoring case) to process id.
    using AccountProcessMap = std::map<std::string, std::int32_t, core::CaseFolding::IgnoreCaseLess>;

    ProcessScanner(logging::Logger logger, std::shared_ptr<const SharedMemoryReader> sharedMemoryReader,
                   CurrentOptionsSource updateService, std::shared_ptr<const platform::IProcessInfo> processes);

    // The running clients whose block names one of the accounts; a later process naming the
    // same account replaces an earlier one.
    AccountProcessMap ScanAndMatchProcesses(std::span<const std::shared_ptr<const domain::Account>> accounts) const;
    // The running clients with a valid account name in their block, in the system's order.
    std::vector<GameProcess> ScanGameProcesses() const;
    // The file name of the game executable: the options' program, or the default program
    // the launch starts when the options name none; empty before options are loaded.
    std::string GetGameExecutableName() const;

private:
    logging::Logger _logger;
    std::shared_ptr<const SharedMemoryReader> _sharedMemoryReader;
    CurrentOptionsSource _updateService;
    std::shared_ptr<const platform::IProcessInfo> _processes;
};

}  // namespace launcher::infrastructure::game
