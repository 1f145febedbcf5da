/*
 * Handles the page's requests to start the game, read and save its settings and list servers, and
 * runs the checks at launcher startup. Both start handlers turn the code from GameLauncher into
 * one result message, where a positive code is success. At startup CheckLauncherLocationAsync
 * comes first and goes on to CheckFirstRunAsync only from an accepted folder; that one either asks
 * the page for a first-run confirmation or starts an update. The confirmation comes back through
 * HandleFirstRunConfirmationAsync, which saves the install path and starts a full check, or closes
 * the form.
 */
#include "launcher/ui/GameRequests.h"

#include <filesystem>
#include <utility>

#include "launcher/application/serialization/JsonReader.h"
#include "launcher/application/serialization/JsonValue.h"
#include "launcher/application/serialization/WebRequestReader.h"
#include "launcher/core/CaseFolding.h"
#include "launcher/core/WhiteSpace.h"
#include "launcher/domain/FirstRunConfirmationMessage.h"
#include "launcher/domain/GameSettingsMessage.h"
#include "launcher/domain/HostMessageFactory.h"
#include "launcher/domain/InvalidLocationMessage.h"
#include "launcher/domain/LocalAccountOperationResultMessage.h"
#include "launcher/domain/UpdateStatusMessage.h"
#include "launcher/ui/MainForm.h"
#include "launcher/ui/RequestLogText.h"
#include "launcher/ui/UpdateRequests.h"

namespace launcher::ui {
namespace {

using application::serialization::JsonValue;
using domain::LocalAccountOperationResultMessage;
using infrastructure::game::GameLauncher;

constexpr std::string_view AlreadyRunningDetails = "Game is already running. Multiple instances are not allowed.";
constexpr std::string_view FileNotFoundDetails =
    "Game executable file not found. Please verify your client installation.";

LocalAccountOperationResultMessage StartFailed(std::string_view code, std::string details,
                                               std::optional<std::string> accountName = std::nullopt) {
    return LocalAccountOperationResultMessage{.Success = false,
                                              .Error = std::string(code),
                                              .ErrorDetails = std::move(details),
                                              .AccountName = std::move(accountName)};
}

std::string ProcessFailedDetails(std::int32_t code) {
    return "Failed to start game process (error code: " + std::to_string(code) + ")";
}

// Returns a view into path, so the caller's text must outlive it. A path made only of separators,
// such as "/", comes back empty, and IsValidLocation does not compare against an empty desktop or
// temp folder.
std::string_view WithoutTrailingSeparators(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    return path;
}

}  // namespace

GameRequests::GameRequests(MainForm& form, infrastructure::logging::Logger logger,
                           std::shared_ptr<IUpdateService> updateService,
                           std::shared_ptr<infrastructure::game::GameLauncher> gameLauncher,
                           std::shared_ptr<infrastructure::persistence::AccountRepository> accountRepository,
                           std::shared_ptr<infrastructure::persistence::GameSettingsRepository> gameSettingsRepository,
                           Folders folders)
    : _form(form),
      _logger(std::move(logger)),
      _updateService(std::move(updateService)),
      _gameLauncher(std::move(gameLauncher)),
      _accountRepository(std::move(accountRepository)),
      _gameSettingsRepository(std::move(gameSettingsRepository)),
      _folders(std::move(folders)) {}

// ---- Game start ----

void GameRequests::CloseAfterStartWhenConfigured() {
    const auto options = _updateService->GetCurrentOptions();
    if (!options || !options->CloseUpdater) return;
    _logger.Information("CloseUpdater is enabled, closing launcher");
    // The exit request is passed to the window thread, so this may be called from a worker.
    _form.InvokeOnWindowThread([this] { _form.RequestApplicationExit(); });
}

void GameRequests::HandleStartGameAsync() {
    try {
        const std::int32_t code = _gameLauncher->LaunchGameAsync(core::CancellationToken{});
        // This test comes first, so it takes any positive code as started; a named failure code
        // has to stay zero or below to reach its own branch.
        if (code > 0) {
            CloseAfterStartWhenConfigured();
            _form.SendMessageToWeb(LocalAccountOperationResultMessage{.Success = true});
        } else if (code == GameLauncher::AlreadyRunning) {
            _form.SendMessageToWeb(StartFailed("already_running", std::string(AlreadyRunningDetails)));
        } else if (code == GameLauncher::ExecutableNotFound) {
            _form.SendMessageToWeb(StartFailed("file_not_found", std::string(FileNotFoundDetails)));
        } else {
            // What remains is a code that is not positive and has no branch of its own; the page
            // gets its number in the details.
            _form.SendMessageToWeb(StartFailed("process_failed", ProcessFailedDetails(code)));
        }
    } catch (const std::exception& ex) {
        _form.SendMessageToWeb(StartFailed("unknown_error", ex.what()));
    }
}

void GameRequests::HandleSelectLocalAccountAsync(const domain::WebMessage& message) {
    try {
        // Trim serves the blank test alone: a name of spaces is refused, but " Bob " is looked up
        // with its spaces.
        if (!message.AccountName || core::WhiteSpace::Trim(*message.AccountName).empty()) {
            _form.SendMessageToWeb(LocalAccountOperationResultMessage{.Success = false, .Error = "Account name is required"});
            return;
        }
        const auto account = _accountRepository->GetAccountAsync(*message.AccountName);
        if (!account) {
            _form.SendMessageToWeb(LocalAccountOperationResultMessage{.Success = false, .Error = "Account not found"});
            return;
        }
        // From here the answers carry the stored name rather than the one sent. The reference
        // stays valid because account lives to the end of the try block.
        const std::string& name = account->Name;
        const auto logged = RequestLogText::Escape(name);
        const std::int64_t recorded = account->ProcessId();
        // A recorded process that still runs has its window shown instead of being started again,
        // and the launcher stays open even with CloseUpdater on. A stale or zero id falls through
        // to a normal launch.
        if (recorded > 0 && _gameLauncher->IsGameRunning(recorded)) {
            _gameLauncher->ShowGameWindowAsync(recorded);
            _form.SendMessageToWeb(LocalAccountOperationResultMessage{.Success = true, .AccountName = name});
            return;
        }
        _logger.Information("Launching game for local account: {AccountName}", logged);
        const std::int32_t code = _gameLauncher->LaunchGameAsync(*account, {}, core::CancellationToken{});
        if (code == GameLauncher::AlreadyRunning) {
            _logger.Warning("Game is already running for account {AccountName}", logged);
            _form.SendMessageToWeb(StartFailed("already_running", std::string(AlreadyRunningDetails), name));
        } else if (code > 0) {
            _logger.Information("Game launched successfully for account {AccountName}, PID: {ProcessId}", logged, code);
            CloseAfterStartWhenConfigured();
            _form.SendMessageToWeb(LocalAccountOperationResultMessage{.Success = true, .AccountName = name});
        } else if (code == GameLauncher::ExecutableNotFound) {
            _logger.Error("Game executable not found for account {AccountName}", logged);
            _form.SendMessageToWeb(StartFailed("file_not_found", std::string(FileNotFoundDetails), name));
        } else {
            _logger.Error("Failed to launch game for account {AccountName}, error code: {ErrorCode}", logged, code);
            _form.SendMessageToWeb(StartFailed("process_failed", ProcessFailedDetails(code), name));
        }
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error launching game for local account");
        // The stored account is out of scope here, so the answer carries the name as the page sent
        // it, or none.
        _form.SendMessageToWeb(StartFailed("unknown_error", ex.what(), message.AccountName));
    }
}

// ---- Game settings ----

void GameRequests::HandleGetGameSettingsAsync() {
    try {
        const auto settings = _gameSettingsRepository->LoadSettingsAsync();
        // The flags are copied one by one, so a new one has to be added here and in
        // HandleUpdateGameSettingsAsync. If loading fails, the page gets no message and only the
        // log tells.
        domain::GameSettingsMessage message;
        message.ShowFps = settings.ShowFps;
        message.ExtendZoom = settings.ExtendZoom;
        message.ShowArmorEnchant = settings.ShowArmorEnchant;
        message.ShowWeaponEffects = settings.ShowWeaponEffects;
        message.ShowWeaponEnchant = settings.ShowWeaponEnchant;
        message.ShowSoulshot = settings.ShowSoulshot;
        message.ShowVideos = settings.ShowVideos;
        message.UseYebis = settings.UseYebis;
        message.ShowNickInTitle = settings.ShowNickInTitle;
        message.NoTaskbarGroup = settings.NoTaskbarGroup;
        _form.SendMessageToWeb(message);
        _logger.Information("Game settings sent to frontend");
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error loading game settings");
    }
}

void GameRequests::HandleUpdateGameSettingsAsync(const std::string& text) {
    try {
        // A request without settings (absent or null) is the page's slip, not a broken text.
        const JsonValue document = application::serialization::JsonReader::Parse(text);
        // Points into document, which therefore has to outlive it. Find is called on an object
        // only, so a text such as "[]" or "5" ends in the warning below, not in an exception.
        const JsonValue* member = document.GetKind() == JsonValue::Kind::Object ? document.Find("settings") : nullptr;
        std::optional<domain::UpdateGameSettingsMessage> request;
        // The typed reader takes the text again rather than the parsed value. {"settings":null}
        // skips it and leaves request empty, which leads to the warning and keeps the saved
        // settings as they were.
        if (member && !member->IsNull()) request = application::serialization::WebRequestReader::ReadUpdateGameSettings(text);
        if (!request || !request->Settings) {
            _logger.Warning("Failed to deserialize update-game-settings message");
            return;
        }
        const domain::GameSettingsData& flags = *request->Settings;
        // A flag not copied here would be saved at the struct's default, not at the page's value,
        // because nothing is loaded from the repository first.
        infrastructure::persistence::GameSettings settings;
        settings.ShowFps = flags.ShowFps;
        settings.ExtendZoom = flags.ExtendZoom;
        settings.ShowArmorEnchant = flags.ShowArmorEnchant;
        settings.ShowWeaponEffects = flags.ShowWeaponEffects;
        settings.ShowWeaponEnchant = flags.ShowWeaponEnchant;
        settings.ShowSoulshot = flags.ShowSoulshot;
        settings.ShowVideos = flags.ShowVideos;
        settings.UseYebis = flags.UseYebis;
        settings.ShowNickInTitle = flags.ShowNickInTitle;
        settings.NoTaskbarGroup = flags.NoTaskbarGroup;
        _gameSettingsRepository->SaveSettingsAsync(settings);
        _logger.Information("Game settings saved successfully");
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error saving game settings");
    }
}

void GameRequests::HandleGetServerList() {
    // Kept in a local so that the raw pointer stays valid during the call; it may be null. There
    // is no catch here, so an exception reaches the caller.
    const auto options = _updateService->GetCurrentOptions();
    _form.SendMessageToWeb(domain::HostMessageFactory::ServerList(options.get()));
}

// ---- After "frontend-ready" ----

bool GameRequests::IsValidLocation(std::string_view launcherFolder, std::string_view desktopFolder,
                                   std::string_view tempFolder) {
    // Refuses the root itself, as "/", but not "/opt/launcher/", whose root is "/". A relative
    // path has no root and skips the test.
    const std::string root = std::filesystem::path(std::string(launcherFolder)).root_path().string();
    if (!root.empty() && core::CaseFolding::EqualsIgnoreCase(root, launcherFolder)) return false;

    const std::string_view desktop = WithoutTrailingSeparators(desktopFolder);
    // Only the desktop folder itself is refused: "/home/u/Desktop/" fails,
    // "/home/u/Desktop/Launcher/" passes. Both sides lose their trailing separators, so it does
    // not matter which of them has one.
    if (!desktop.empty() && core::CaseFolding::EqualsIgnoreCase(WithoutTrailingSeparators(launcherFolder), desktop))
        return false;

    // With its separator: "/tmp" must not refuse "/tmpfiles/".
    std::string temp(WithoutTrailingSeparators(tempFolder));
    if (!temp.empty()) {
        temp += '/';
        // launcherFolder is compared as given: with temp "/tmp/", "/tmp/launcher/" is refused, and
        // the temp folder itself only when it is passed as "/tmp/".
        if (core::CaseFolding::StartsWithIgnoreCase(launcherFolder, temp)) return false;
    }
    return true;
}

void GameRequests::CheckLauncherLocationAsync() {
    try {
        const std::string& base = _folders.Launcher;
        if (!IsValidLocation(base, _folders.Desktop, _folders.Temp)) {
            _logger.Warning("Launcher started from invalid location: {Path}", base);
            _form.SendMessageToWeb(domain::InvalidLocationMessage{.CurrentPath = base});
            return;
        }
        CheckFirstRunAsync();
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error checking launcher location");
    }
}

void GameRequests::CheckFirstRunAsync() {
    try {
        if (_updateService->IsFirstRun()) {
            _logger.Information("First run detected, sending confirmation request to frontend");
            _form.SendMessageToWeb(domain::FirstRunConfirmationMessage{.InstallPath = _folders.Launcher});
            return;
        }
        _logger.Information("Running automatic update check on launcher startup...");
        _form.SendMessageToWeb(domain::UpdateStatusMessage{.Data = domain::UpdateStatusData{.IsRunning = true}});
        try {
            // Stands in for a page request and goes through the same handler. No CheckType is set,
            // unlike the "full" check after a confirmed first run.
            domain::WebMessage request;
            request.Type = "start-update";
            _form.Updates().HandleStartUpdateAsync(request);
            _logger.Information("Automatic startup update check completed");
        } catch (const std::exception& ex) {
            // Caught apart, so that a failed update is logged as a warning and not as a failed
            // first-run check.
            _logger.Warning(ex, "Automatic startup update check failed");
        }
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error checking first run");
    }
}

void GameRequests::HandleFirstRunConfirmationAsync(const domain::WebMessage& message) {
    try {
        // Anything but true takes the path that closes the launcher.
        if (message.Confirmed == true) {
            _logger.Information("User confirmed first run, saving install path and proceeding with full check");
            // Saved before the check starts: if saving throws, the catch below logs it and no
            // update runs.
            _updateService->OptionsRepository()->SaveInstallPathAsync(_folders.Launcher);
            domain::WebMessage request;
            request.CheckType = "full";
            _form.Updates().HandleStartUpdateAsync(request);
            return;
        }
        _logger.Information("User cancelled first run, closing application");
        _form.InvokeOnWindowThread([this] { _form.Close(); });
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error handling first run confirmation");
    }
}

}  // namespace launcher::ui
