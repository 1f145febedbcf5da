/*
 * Starts the game client and reports the outcome as a process id or a status value. Every
 * LaunchGameAsync overload ends in Launch, which reads the current options, picks a login server,
 * checks for a running copy, builds the token and arguments, and starts the process. Failures
 * inside Launch are logged and turned into LaunchFailed instead of reaching the caller.
 * IsGameRunning and ShowGameWindowAsync later work from the process id alone, as the object keeps
 * no record of what it started.
 */
#include "launcher/infrastructure/game/GameLauncher.h"

#include <exception>
#include <system_error>

#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/CaseFolding.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/communication/AuthDataGenerator.h"
#include "launcher/infrastructure/game/GameExecutable.h"
#include "launcher/infrastructure/game/LoginServerEntry.h"
#include "launcher/infrastructure/utils/NativeUtils.h"

namespace launcher::infrastructure::game {

namespace {

namespace fs = std::filesystem;
using application::configuration::ProgramSwitches;
using application::configuration::ProjectConfig;

// Used when no locale is stored; it leads to language number 1.
constexpr std::string_view DefaultLocale = "en";

std::string AccountLabel(std::string_view accountName) {
    return std::string(accountName.empty() ? GameLauncher::NoAccountName : accountName);
}

// Russian is 0, every other language 1.
int LanguageNumber(std::string_view locale) {
    // This is a substring test on the case-folded text, so "ru" and "ru-RU" both give 0, while
    // "en" gives 1.
    return core::CaseFolding::Fold(locale).find("ru") != std::string::npos ? 0 : 1;
}

fs::path FolderForComparison(const fs::path& executable) {
    // /proc names a running program by its real path, so links in our folder are resolved too.
    std::error_code ec;
    // The weak form accepts a path whose last parts do not exist, which matters because this runs
    // before the executable is known to be there.
    fs::path folder = fs::weakly_canonical(executable.parent_path(), ec);
    return ec ? executable.parent_path() : folder;
}

}  // namespace

// Forwards with default Options, so the checks and defaults live in one constructor only.
GameLauncher::GameLauncher(logging::Logger logger, std::shared_ptr<persistence::OptionsRepository> optionsRepository,
                           CurrentOptionsSource updateService, std::shared_ptr<LoginServerChecker> loginServerChecker,
                           std::shared_ptr<persistence::GameSettingsRepository> gameSettingsRepository,
                           Facilities facilities)
    : GameLauncher(std::move(logger), std::move(optionsRepository), std::move(updateService),
                   std::move(loginServerChecker), std::move(gameSettingsRepository), std::move(facilities), Options{}) {}

GameLauncher::GameLauncher(logging::Logger logger, std::shared_ptr<persistence::OptionsRepository> optionsRepository,
                           CurrentOptionsSource updateService, std::shared_ptr<LoginServerChecker> loginServerChecker,
                           std::shared_ptr<persistence::GameSettingsRepository> gameSettingsRepository,
                           Facilities facilities, Options options)
    : _logger(std::move(logger)),
      _optionsRepository(std::move(optionsRepository)),
      _updateService(std::move(updateService)),
      _loginServerChecker(std::move(loginServerChecker)),
      _gameSettingsRepository(std::move(gameSettingsRepository)),
      _facilities(std::move(facilities)),
      _options(std::move(options)) {
    // Checked once here, so the other methods use these pointers without testing them again.
    if (!_optionsRepository || !_updateService || !_loginServerChecker || !_gameSettingsRepository ||
        !_facilities.Processes || !_facilities.Starter || !_facilities.Windows || !_facilities.Adapters) {
        throw core::ArgumentNullError("facilities", "GameLauncher needs every service and facility it is given");
    }
    // BuildToken dereferences the credentials without a check and relies on this default.
    if (!_options.Credentials) _options.Credentials = persistence::AccountCredentials::FromProjectConfig();
}

std::int32_t GameLauncher::LaunchGameAsync(const domain::Account& account, std::string_view proxyIp,
                                           const core::CancellationToken& cancellationToken) {
    return LaunchGameAsync(account.Name, account.PasswordHashed, account.Pin, account.ServerId,
                           account.CharacterNumber, proxyIp, cancellationToken);
}

std::int32_t GameLauncher::LaunchGameAsync(const core::CancellationToken& cancellationToken) {
    // The empty name means no token is built, -1 stands for no server and no character, and the
    // empty address lets Launch look for a login server.
    return LaunchGameAsync({}, {}, {}, -1, -1, {}, cancellationToken);
}

std::int32_t GameLauncher::LaunchGameAsync(std::string_view accountName, std::span<const std::uint8_t> passwordHashed,
                                           std::string_view pin, std::int32_t serverId, std::int32_t characterNumber,
                                           std::string_view proxyIp, const core::CancellationToken& cancellationToken) {
    // This stands outside Launch's try block, so a token cancelled beforehand raises to the
    // caller, while a std::exception thrown later ends as LaunchFailed.
    cancellationToken.ThrowIfCancellationRequested();
    return Launch(accountName, passwordHashed, pin, serverId, characterNumber, proxyIp, cancellationToken);
}

std::shared_ptr<const ProgramSwitches> GameLauncher::Switches() const {
    // Without switches set in the options, the current ones are fetched anew for each launch.
    return _options.Switches ? _options.Switches : ProgramSwitches::Current();
}

std::int32_t GameLauncher::Launch(std::string_view accountName, std::span<const std::uint8_t> passwordHashed,
                                  std::string_view pin, std::int32_t serverId, std::int32_t characterNumber,
                                  std::string_view proxyIpGiven, const core::CancellationToken& cancellationToken) {
    // This label is for log lines only; whether a token is built depends on accountName itself.
    const std::string account = AccountLabel(accountName);
    try {
        // The shared pointer keeps this set of options alive and the same for the whole launch,
        // even if an update run replaces the current one.
        const auto options = _updateService();
        if (!options) {
            _logger.Error("Options not loaded from server. Cannot launch game");
            return LaunchFailed;
        }

        // Only warns; the default itself is put in by ProgramOrDefault below.
        if (options->Program.empty()) {
            _logger.Warning("Program path not found in options, using default: {Path}", GameExecutable::DefaultProgram);
        }
        const fs::path gameFolder = _options.GameFolder ? *_options.GameFolder : fs::current_path();
        // A program path leading outside the game folder raises here, so the launch ends as
        // LaunchFailed.
        const fs::path executable =
            GameExecutable::Resolve(gameFolder, GameExecutable::ProgramOrDefault(options->Program));

        // Taken once, so the forced address and the extra arguments come from the same set of
        // switches.
        const auto switches = Switches();
        std::string proxyIp(proxyIpGiven);
        std::optional<std::string> forcedLoginIp;
        // A forced address beats the one passed in. It is also kept apart from proxyIp, because
        // AppendLoginServerArguments writes forced addresses in a different form.
        if (switches->LoginIp && !switches->LoginIp->empty()) {
            forcedLoginIp = switches->LoginIp;
            proxyIp = *forcedLoginIp;
            _logger.Information("Using forced login server from command line: {Server}", proxyIp);
        }
        // The server search runs only when neither the switches nor the caller gave an address.
        // Finding none is not fatal: the game then starts without address arguments.
        if (proxyIp.empty() && !options->LoginIpsList.empty()) {
            const auto server = _loginServerChecker->GetAvailableLoginServerAsync(options->LoginIpsList, cancellationToken);
            if (server) {
                proxyIp = *server;
                _logger.Information("Using login server: {Server}", proxyIp);
            } else {
                _logger.Warning("No available login servers found, launching without proxy");
            }
        }

        // Comes before the file check, so a running copy gives AlreadyRunning even when the
        // executable is no longer on disk.
        if (!options->AllowMultipleRun) {
            if (const auto running = FindInstanceInFolder(executable)) {
                _logger.Warning("Game is already running from {Path} and multiple instances are not allowed", *running);
                return AlreadyRunning;
            }
        }

        std::error_code ec;
        // The error-code form gives false instead of throwing, so a path that cannot be examined
        // also ends as ExecutableNotFound.
        if (!fs::is_regular_file(executable, ec)) {
            _logger.Error("Game executable not found: {Path}", executable);
            // This error is never thrown; it only gives the log entry an exception to record.
            const core::FileNotFoundError notFound("Game executable not found: " + executable.string(),
                                                   executable.string());
            _logger.Error(notFound, "Game executable not found for account {Account}", account);
            return ExecutableNotFound;
        }

        // Logs the password's length and whether a pin was given, not their values; keep it so
        // when changing this line.
        _logger.Debug("Launching game for account {AccountName}, PasswordHashedLength: {Length}, Pin: {HasPin}",
                      account, passwordHashed.size(), !pin.empty());

        std::string token;
        if (!accountName.empty()) {
            // The token takes the host without its port: "host:5000" gives "host", and an address
            // without a colon is used whole.
            const std::string loginHost = proxyIp.substr(0, proxyIp.find(':'));
            token = BuildToken(accountName, passwordHashed, pin, serverId, characterNumber, loginHost);
            _logger.Debug("Generated auth string length: {Length}", token.size());
        } else {
            _logger.Debug("Launching game without authentication");
        }

        // The same locale feeds both the saved game settings and the -lang argument, so the two
        // agree.
        const std::string locale =
            _optionsRepository->GetStringAsync(persistence::OptionsRepository::LocaleKey, cancellationToken)
                .value_or(std::string(DefaultLocale));
        // Saved before the process starts; if this raises, the game is not started.
        _gameSettingsRepository->SaveLanguageAsync(locale, cancellationToken);

        platform::ProcessStartInfo startInfo;
        startInfo.FileName = executable.string();
        // The client runs in the executable's own folder, not the game folder: for "system\kv.exe"
        // that is the system folder.
        startInfo.WorkingDirectory = executable.parent_path().string();
        auto& arguments = startInfo.Arguments;
        // Left out entirely when launching without an account, rather than passed empty.
        if (!token.empty()) arguments.push_back("-auth:" + token);
        arguments.push_back("-lang:" + std::to_string(LanguageNumber(locale)));
        AppendLoginServerArguments(arguments, forcedLoginIp, proxyIp);
        arguments.push_back("-project_name:" + std::string(ProjectConfig::ProjectName));
        for (const auto& argument : switches->CommandLineArgs) {
            // Arguments starting with two dashes are held back from the game: "-x" is passed on,
            // "--x" is not.
            if (!argument.starts_with("--")) arguments.push_back(argument);
        }

        _logger.Information("Launching game at {Path} with {Count} arguments", startInfo.FileName, arguments.size());
        const std::int64_t processId = _facilities.Starter->Start(startInfo);
        // Only a positive id counts as started; zero or a negative value is a failure.
        if (processId <= 0) {
            _logger.Error("Failed to start game process");
            return LaunchFailed;
        }
        _logger.Information("Game launched for account {Account}, PID: {ProcessId}", account, processId);
        // The id travels in the same result as LaunchFailed, AlreadyRunning and
        // ExecutableNotFound, so callers must test for those first.
        return static_cast<std::int32_t>(processId);
    } catch (const std::exception& ex) {
        // Also receives failures from the helpers, such as the FormatError for a login server port
        // that is not a number.
        _logger.Error(ex, "Error launching game for account {Account}", account);
        return LaunchFailed;
    }
}

// Finds a running copy in two steps: processes are first picked by name, then by folder. A client
// of the same name running from another folder therefore does not block this launch.
std::optional<std::string> GameLauncher::FindInstanceInFolder(const fs::path& executable) const {
    // Resolved once before the loop, as the folder is the same for every candidate.
    const std::string folder = FolderForComparison(executable).string();
    const std::string processName = GameExecutable::ProcessName(executable.filename().string());
    for (const std::int64_t id : GameExecutable::FindProcesses(*_facilities.Processes, processName)) {
        std::string path;
        // Caught inside the loop, so one process that cannot be read does not end the search
        // through the others.
        try {
            path = _facilities.Processes->GetExecutablePath(id);
        } catch (const std::exception& ex) {
            _logger.Debug(ex, "Could not access process {ProcessId} for multiple run check", id);
            continue;
        }
        // With no path there is nothing to compare, so the process is not counted as a match.
        if (path.empty()) continue;
        if (core::CaseFolding::EqualsIgnoreCase(fs::path(path).parent_path().string(), folder)) return path;
    }
    return std::nullopt;
}

std::string GameLauncher::BuildToken(std::string_view accountName, std::span<const std::uint8_t> passwordHashed,
                                     std::string_view pin, std::int32_t serverId, std::int32_t characterNumber,
                                     std::string_view loginHost) const {
    // The constructor guarantees that credentials are set.
    const auto& credentials = *_options.Credentials;
    // The client counts characters from 0, the accounts from 1; 0 and -1 mean "none".
    const std::int32_t character = characterNumber > 0 ? characterNumber - 1 : characterNumber;
    return communication::AuthDataGenerator::GetAuthString(accountName, passwordHashed, pin, serverId, character,
                                                           credentials.XorKey1(), credentials.XorKey2(), loginHost,
                                                           credentials.BlowfishKey(), *_facilities.Adapters);
}

// Writes the address in one of two forms: -ip and -l_port for a forced server, or -ip with a
// -portFrom and -portTo pair for any other. A forced address returns early, so the two forms are
// never mixed.
void GameLauncher::AppendLoginServerArguments(std::vector<std::string>& arguments,
                                              const std::optional<std::string>& forced, const std::string& proxyIp) {
    if (forced) {
        const std::string& value = *forced;
        // Splits at the last colon, and only when text stands on both sides. "host:5000" gives
        // -ip:host and -l_port:5000, while "host:" and ":5000" are passed whole after -ip.
        const auto colon = value.rfind(':');
        if (colon != std::string::npos && colon > 0 && colon != value.size() - 1) {
            arguments.push_back("-ip:" + value.substr(0, colon));
            arguments.push_back("-l_port:" + value.substr(colon + 1));
        } else {
            arguments.push_back("-ip:" + value);
        }
        return;
    }
    // No address means no arguments at all, which is the case when no login server was available.
    if (proxyIp.empty()) return;
    const auto parts = LoginServerEntry::Split(proxyIp);
    // Stands when the entry has no port part.
    std::int32_t port = DefaultLoginPort;
    if (parts.size() > 1) {
        const auto parsed = LoginServerEntry::ParsePort(parts[1]);
        // Raising here stops the launch, since Launch catches it before the process is started.
        if (!parsed) throw core::FormatError("The port of the login server " + proxyIp + " is not a number");
        port = *parsed;
    }
    arguments.push_back("-ip:" + std::string(parts[0]));
    // The pair is needed only for a port other than the default. Port 5000 gives -portFrom with
    // DefaultLoginPort and -portTo:5000; the default port gives -ip alone.
    if (port != DefaultLoginPort) {
        arguments.push_back("-portFrom:" + std::to_string(DefaultLoginPort));
        arguments.push_back("-portTo:" + std::to_string(port));
    }
}

bool GameLauncher::IsGameRunning(std::int64_t processId) const {
    try {
        return _facilities.Processes->IsRunning(processId);
    } catch (const std::exception&) {
        return false;  // "no such process" and "no access" both mean: not a game we can see running
    }
}

void GameLauncher::ShowGameWindowAsync(std::int64_t processId, const core::CancellationToken& cancellationToken) {
    // Outside the try block, so cancellation reaches the caller, whereas a std::exception raised
    // below is only logged.
    cancellationToken.ThrowIfCancellationRequested();
    try {
        // Checked before the window search, so an exited game gets its own warning and the windows
        // are not listed.
        if (!_facilities.Processes->IsRunning(processId)) {
            _logger.Warning("Cannot show window for exited process {ProcessId}", processId);
            return;
        }
        std::vector<platform::TopLevelWindow> windows;
        // Zero means not found, both when the listing fails and when no window matches.
        platform::WindowHandle mainWindow = 0;
        const auto listed = _facilities.Windows->EnumerateWindows(windows);
        if (listed) {
            for (const auto& window : windows) {
                // Takes the first visible window of the process in listing order; hidden ones are
                // passed over.
                if (window.ProcessId == processId && window.Visible) {
                    mainWindow = window.Handle;
                    break;
                }
            }
        } else {
            _logger.Debug("Windows not listed: {Reason}", listed.Reason);
        }
        if (mainWindow == 0) {
            _logger.Warning("Cannot find main window for process {ProcessId}", processId);
            return;
        }
        // Only the window access and the logger are set; the other members keep their defaults.
        utils::NativeUtils::Facilities facilities;
        facilities.Windows = _facilities.Windows;
        facilities.Log = _logger;
        utils::NativeUtils::ShowWindow(mainWindow, facilities);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error showing game window for process {ProcessId}", processId);
    }
}

}  // namespace launcher::infrastructure::game
