#pragma once
// The page's game requests and what follows the page's "frontend-ready": starting the game
// client (for a stored account or without one), the game's display settings, the server list,
// the check of the folder the launcher runs from, the first-run question and the automatic
// update at start-up. Part of the main window, which routes the requests here.
//
// Threads: everything runs on workers except HandleGetServerList (window thread). The exit
// after a start and the close after a refused first run are made on the window thread.
#include <memory>
#include <string>
#include <string_view>

#include "launcher/domain/WebMessage.h"
#include "launcher/infrastructure/game/GameLauncher.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/persistence/AccountRepository.h"
#include "launcher/infrastructure/persistence/GameSettingsRepository.h"
#include "launcher/ui/IUpdateService.h"

namespace launcher::ui {

class MainForm;

class GameRequests {
public:
    struct Folders {
        // The launcher's own folder with a trailing separator.
        std::string Launcher;
        std::string Desktop;
        std::string Temp;
    };

    // The logger is the main window's.
    GameRequests(MainForm& form, infrastructure::logging::Logger logger, std::shared_ptr<IUpdateService> updateService,
                 std::shared_ptr<infrastructure::game::GameLauncher> gameLauncher,
                 std::shared_ptr<infrastructure::persistence::AccountRepository> accountRepository,
                 std::shared_ptr<infrastructure::persistence::GameSettingsRepository> gameSettingsRepository,
                 Folders folders);
    GameRequests(const GameRequests&) = delete;
    GameRequests& operator=(const GameRequests&) = delete;

    // Workers; each catches its own failures.
    // "start-game": the client without an account.
    void HandleStartGameAsync();
    // "select-local-account": brings the account's running client forward, or starts one.
    void HandleSelectLocalAccountAsync(const domain::WebMessage& message);
    void HandleGetGameSettingsAsync();
    // The request's text, read a second time for its "settings"; never answers.
    void HandleUpdateGameSettingsAsync(const std::string& text);
    // After "frontend-ready": refuses a launcher on a drive's root, on the desktop itself or in
    // the temporary folder; otherwise the first-run check.
    void CheckLauncherLocationAsync();
    // The first-run question, or the automatic update.
    void CheckFirstRunAsync();
    // "confirm-first-run": saves the install path and runs a full update, or closes.
    void HandleFirstRunConfirmationAsync(const domain::WebMessage& message);

    // Window thread. A failure reaches the bridge.
    void HandleGetServerList();

    // Whether the launcher may run from launcherFolder (with its trailing separator).
    static bool IsValidLocation(std::string_view launcherFolder, std::string_view desktopFolder,
                                std::string_view tempFolder);

private:
    // A start succeeded: closes the launcher when the options file says so.
    void CloseAfterStartWhenConfigured();

    MainForm& _form;
    infrastructure::logging::Logger _logger;
    std::shared_ptr<IUpdateService> _updateService;
    std::shared_ptr<infrastructure::game::GameLauncher> _gameLauncher;
    std::shared_ptr<infrastructure::persistence::AccountRepository> _accountRepository;
    std::shared_ptr<infrastructure::persistence::GameSettingsRepository> _gameSettingsRepository;
    Folders _folders;
};

}  // namespace launcher::ui
