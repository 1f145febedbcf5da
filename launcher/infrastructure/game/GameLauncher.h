#pragma once
// Starts the game client for a stored account, or without one. The client's command line is
// fixed by the client:
//   <full path> [-auth:<token>] -lang:<0|1> [login server] -project_name:<project> [pass-through]
// where the login server is "-ip:<host>" "-l_port:<port>" for a "--login-ip" given to the
// launcher, else "-ip:<host>" (and "-portFrom:2106" "-portTo:<port>" for a port other than
// 2106) for the chosen server, and pass-through is every launcher argument that does not
// begin with "--". The working folder is the executable's own. The token and the command
// line never reach the log.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/application/configuration/ProgramSwitches.h"
#include "launcher/core/CancellationToken.h"
#include "launcher/domain/Account.h"
#include "launcher/infrastructure/game/CurrentOptionsSource.h"
#include "launcher/infrastructure/game/LoginServerChecker.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/persistence/AccountCredentials.h"
#include "launcher/infrastructure/persistence/GameSettingsRepository.h"
#include "launcher/infrastructure/persistence/OptionsRepository.h"
#include "launcher/platform/INetworkAdapters.h"
#include "launcher/platform/IProcessInfo.h"
#include "launcher/platform/IProcessStarter.h"
#include "launcher/platform/IWindowSystem.h"

namespace launcher::infrastructure::game {

class GameLauncher {
public:
    static constexpr std::string_view LogCategory = "Launcher.Infrastructure.Game.GameLauncher";

    // Results of a launch besides a process id (> 0).
    static constexpr std::int32_t LaunchFailed = -1;
    static constexpr std::int32_t ExecutableNotFound = -2;
    static constexpr std::int32_t AlreadyRunning = -3;

    static constexpr std::int32_t DefaultLoginPort = 2106;
    static constexpr std::string_view NoAccountName = "<no account>";

    // The operating-system facilities a launch uses; none may be null.
    struct Facilities {
        std::shared_ptr<const platform::IProcessInfo> Processes;
        std::shared_ptr<platform::IProcessStarter> Starter;
        std::shared_ptr<platform::IWindowSystem> Windows;
        // The token's mask comes from the first adapter.
        std::shared_ptr<const platform::INetworkAdapters> Adapters;
    };

    struct Options {
        // The command-line switches; default ProgramSwitches::Current() at each launch.
        // CommandLineArgs are the launcher's arguments without its own path.
        std::shared_ptr<const application::configuration::ProgramSwitches> Switches;
        // The game folder a relative program path starts from; default the working folder
        // at each launch.
        std::optional<std::filesystem::path> GameFolder;
        // Default: the installation's keys.
        std::optional<persistence::AccountCredentials> Credentials;
    };

    GameLauncher(logging::Logger logger, std::shared_ptr<persistence::OptionsRepository> optionsRepository,
                 CurrentOptionsSource updateService, std::shared_ptr<LoginServerChecker> loginServerChecker,
                 std::shared_ptr<persistence::GameSettingsRepository> gameSettingsRepository, Facilities facilities);
    GameLauncher(logging::Logger logger, std::shared_ptr<persistence::OptionsRepository> optionsRepository,
                 CurrentOptionsSource updateService, std::shared_ptr<LoginServerChecker> loginServerChecker,
                 std::shared_ptr<persistence::GameSettingsRepository> gameSettingsRepository, Facilities facilities,
                 Options options);

    // The result codes: a process id, LaunchFailed, ExecutableNotFound or AlreadyRunning.
    // Raises only OperationCanceled, for a token cancelled before the launch begins.
    std::int32_t LaunchGameAsync(const domain::Account& account, std::string_view proxyIp = {},
                                 const core::CancellationToken& cancellationToken = {});
    // Without an account: no token, server and character -1.
    std::int32_t LaunchGameAsync(const core::CancellationToken& cancellationToken = {});
    // proxyIp, when not empty, is a login server ("host:port") chosen by the caller.
    std::int32_t LaunchGameAsync(std::string_view accountName, std::span<const std::uint8_t> passwordHashed,
                                 std::string_view pin, std::int32_t serverId, std::int32_t characterNumber,
                                 std::string_view proxyIp, const core::CancellationToken& cancellationToken = {});

    // True while a process with that id exists and has not ended; false on any failure.
    bool IsGameRunning(std::int64_t processId) const;
    // Restores the process's main window when it is minimised and brings it to the front.
    // Failures are logged; raises only OperationCanceled, before it begins.
    void ShowGameWindowAsync(std::int64_t processId, const core::CancellationToken& cancellationToken = {});

private:
    std::int32_t Launch(std::string_view accountName, std::span<const std::uint8_t> passwordHashed,
                        std::string_view pin, std::int32_t serverId, std::int32_t characterNumber,
                        std::string_view proxyIp, const core::CancellationToken& cancellationToken);
    // The path of a process started from the executable's folder, or none.
    std::optional<std::string> FindInstanceInFolder(const std::filesystem::path& executable) const;
    std::string BuildToken(std::string_view accountName, std::span<const std::uint8_t> passwordHashed,
                           std::string_view pin, std::int32_t serverId, std::int32_t characterNumber,
                           std::string_view loginHost) const;
    static void AppendLoginServerArguments(std::vector<std::string>& arguments, const std::optional<std::string>& forced,
                                           const std::string& proxyIp);
    std::shared_ptr<const application::configuration::ProgramSwitches> Switches() const;

    logging::Logger _logger;
    std::shared_ptr<persistence::OptionsRepository> _optionsRepository;
    CurrentOptionsSource _updateService;
    std::shared_ptr<LoginServerChecker> _loginServerChecker;
    std::shared_ptr<persistence::GameSettingsRepository> _gameSettingsRepository;
    Facilities _facilities;
    Options _options;
};

}  // namespace launcher::infrastructure::game
