/*
 * Reads and writes the game client's display options and language in one INI file. Loading turns
 * the file into a GameSettings and answers a missing or unreadable file with the defaults, while
 * the saves log a failure and let it out to the caller. Both saves read the file, change their own
 * keys and write the result back under _saveLock, so neither can undo the other's change. The
 * language save may run the settings save inside its own turn, which is why that body takes no
 * lock itself.
 */
#include "launcher/infrastructure/persistence/GameSettingsRepository.h"

#include <exception>
#include <system_error>

#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/Errors.h"

namespace launcher::infrastructure::persistence {

namespace {

using application::configuration::ProjectConfig;
namespace fs = std::filesystem;

constexpr std::string_view MainSection = "main";
constexpr std::string_view RenderSection = "render";

// A path whose state cannot be checked counts as present, so that reading it reports why.
bool FileExists(const fs::path& path) {
    std::error_code ec;
    // Status follows links, so a link whose target is gone counts as missing. An error such as a
    // denied parent folder gives a type other than not_found and so returns true.
    return fs::status(path, ec).type() != fs::file_type::not_found;
}

// Folds ASCII letters by hand, so the process locale has no influence. "TrUe" matches: 'T' - 'A' +
// 'a' is 't', and so on. The length test comes first because the loop reads four characters; it
// also rejects "true " with its trailing space.
bool IsTrue(std::string_view value) {
    if (value == "1") return true;
    if (value.size() != 4) return false;
    constexpr std::string_view word = "true";
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = value[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != word[i]) return false;
    }
    return true;
}

}  // namespace

GameSettingsRepository::GameSettingsRepository(logging::Logger logger, std::optional<fs::path> settingsIniPath)
    : _logger(std::move(logger)),
      _settingsIniPath(settingsIniPath ? std::move(*settingsIniPath)
                                       : ProjectConfig::LauncherFolder() / "system" / "settings.ini") {}

bool GameSettingsRepository::GetBoolValue(const ini::IniData& data, std::string_view section, std::string_view key,
                                          bool defaultValue) {
    const std::optional<std::string> value = data.GetValue(section, key);
    if (!value || value->empty()) return defaultValue;
    return IsTrue(*value);
}

void GameSettingsRepository::SetBoolValue(ini::IniData& data, std::string_view section, std::string_view key,
                                          bool value) {
    data.SetValue(section, key, value ? "true" : "false");
}

GameSettings GameSettingsRepository::LoadSettingsAsync(const core::CancellationToken& cancellationToken) {
    // Stands outside the try block, as the handler below would otherwise turn a cancellation into
    // default settings.
    cancellationToken.ThrowIfCancellationRequested();
    GameSettings settings;
    try {
        if (!FileExists(_settingsIniPath)) {
            _logger.Warning("settings.ini not found at {Path}, using defaults", _settingsIniPath);
            return settings;
        }
        const ini::IniData data = _iniParser.ReadFile(_settingsIniPath);
        GameSettings read;
        // Each member still holds its default when it is passed as the fallback, so a missing or
        // empty key leaves it unchanged. The section and key must match the pair used in
        // SaveSettingsLocked, or a saved option would not be read back.
        read.ShowFps = GetBoolValue(data, RenderSection, "Enabled", read.ShowFps);
        read.ExtendZoom = GetBoolValue(data, MainSection, "useZoom", read.ExtendZoom);
        read.ShowArmorEnchant = GetBoolValue(data, MainSection, "useFullArmorEnchantEffect", read.ShowArmorEnchant);
        read.ShowWeaponEffects = GetBoolValue(data, MainSection, "useAdditionalEffect", read.ShowWeaponEffects);
        read.ShowWeaponEnchant = GetBoolValue(data, MainSection, "useEnchantEffect", read.ShowWeaponEnchant);
        read.ShowSoulshot = GetBoolValue(data, MainSection, "useSoulshotEffect", read.ShowSoulshot);
        read.ShowVideos = GetBoolValue(data, MainSection, "useScenePlayerData", read.ShowVideos);
        read.UseYebis = GetBoolValue(data, RenderSection, "useYebis", read.UseYebis);
        read.ShowNickInTitle = GetBoolValue(data, MainSection, "titleNick", read.ShowNickInTitle);
        read.NoTaskbarGroup = GetBoolValue(data, MainSection, "noTaskbarGroup", read.NoTaskbarGroup);
        settings = read;
        _logger.Information("Loaded game settings from settings.ini");
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error loading game settings from settings.ini");
        return GameSettings{};
    }
    return settings;
}

// The caller must hold _saveLock. An existing file is read first so that its other keys are
// carried into the write; if that read throws, nothing has been written yet.
void GameSettingsRepository::SaveSettingsLocked(const GameSettings& settings) {
    try {
        ini::IniData data;
        if (FileExists(_settingsIniPath)) {
            data = _iniParser.ReadFile(_settingsIniPath);
        } else {
            _logger.Information("settings.ini not found at {Path}, creating new file", _settingsIniPath);
            const fs::path folder = _settingsIniPath.parent_path();
            // A bare file name has an empty parent path, which create_directories would report as
            // an error.
            if (!folder.empty()) {
                std::error_code ec;
                fs::create_directories(folder, ec);
                if (ec)
                    throw core::IoError("Could not create the folder " + folder.string() + ": " + ec.message(),
                                        ec.value());
            }
        }
        // Values are written as "true" or "false" whatever form they had, so a key that held "1"
        // comes back as "true" after a save.
        SetBoolValue(data, MainSection, "useZoom", settings.ExtendZoom);
        SetBoolValue(data, MainSection, "useFullArmorEnchantEffect", settings.ShowArmorEnchant);
        SetBoolValue(data, MainSection, "useAdditionalEffect", settings.ShowWeaponEffects);
        SetBoolValue(data, MainSection, "useEnchantEffect", settings.ShowWeaponEnchant);
        SetBoolValue(data, MainSection, "useSoulshotEffect", settings.ShowSoulshot);
        SetBoolValue(data, MainSection, "useScenePlayerData", settings.ShowVideos);
        SetBoolValue(data, RenderSection, "Enabled", settings.ShowFps);
        SetBoolValue(data, RenderSection, "useYebis", settings.UseYebis);
        SetBoolValue(data, MainSection, "titleNick", settings.ShowNickInTitle);
        SetBoolValue(data, MainSection, "noTaskbarGroup", settings.NoTaskbarGroup);
        _iniParser.WriteFile(_settingsIniPath, data);
        _logger.Information("Saved game settings to settings.ini");
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error saving game settings to settings.ini");
        throw;
    }
}

void GameSettingsRepository::SaveSettingsAsync(const GameSettings& settings,
                                               const core::CancellationToken& cancellationToken) {
    // The token is looked at once, before the wait for the lock; cancelling during the wait or the
    // write does not stop the save.
    cancellationToken.ThrowIfCancellationRequested();
    std::lock_guard guard(_saveLock);
    SaveSettingsLocked(settings);
}

void GameSettingsRepository::SaveLanguageAsync(std::string_view language,
                                               const core::CancellationToken& cancellationToken) {
    cancellationToken.ThrowIfCancellationRequested();
    std::lock_guard guard(_saveLock);
    try {
        // Calls the locked body, since std::mutex is not recursive and SaveSettingsAsync would
        // wait for the lock held here. The file is read again afterwards, so "lang" is added to
        // the defaults just written.
        if (!FileExists(_settingsIniPath)) SaveSettingsLocked(GameSettings{});
        ini::IniData data = _iniParser.ReadFile(_settingsIniPath);
        data.SetValue(MainSection, "lang", language);
        _iniParser.WriteFile(_settingsIniPath, data);
        _logger.Information("Saved language to settings.ini: {Language}", language);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error saving language to settings.ini");
        throw;
    }
}

}  // namespace launcher::infrastructure::persistence
