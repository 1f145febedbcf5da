#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "launcher/core/CancellationToken.h"
#include "launcher/infrastructure/ini/IniData.h"
#include "launcher/infrastructure/ini/IniParser.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/persistence/GameSettings.h"

namespace launcher::infrastructure::persistence {

// The game client's own "settings.ini" in the "system" folder under the launcher's folder: ten
// display options and the language. Only these keys are changed; every other section, key and
// comment of the file is written back. The file is read anew for every operation; the two
// saves run one at a time and replace the file atomically.
class GameSettingsRepository {
public:
    static constexpr std::string_view LogCategory = "Launcher.Infrastructure.Persistence.GameSettingsRepository";

    // settingsIniPath: none gives the launcher's folder combined with "system" and "settings.ini".
    explicit GameSettingsRepository(logging::Logger logger,
                                    std::optional<std::filesystem::path> settingsIniPath = std::nullopt);

    // The options as the file holds them; the defaults when it is missing or unreadable. Raises
    // only OperationCanceled (a token cancelled before the work starts).
    GameSettings LoadSettingsAsync(const core::CancellationToken& cancellationToken = {});
    // Writes the ten options, creating the file when missing. Raises (after logging) when the
    // file cannot be read by the INI rules or cannot be written; the file is then unchanged.
    void SaveSettingsAsync(const GameSettings& settings, const core::CancellationToken& cancellationToken = {});
    // Writes "lang" into "main", first creating the file with the default options when missing.
    void SaveLanguageAsync(std::string_view language, const core::CancellationToken& cancellationToken = {});

    // True for "true" (any case) or "1", false for any other non-empty value, the default when
    // the key is missing or empty.
    static bool GetBoolValue(const ini::IniData& data, std::string_view section, std::string_view key,
                             bool defaultValue);
    static void SetBoolValue(ini::IniData& data, std::string_view section, std::string_view key, bool value);

    const std::filesystem::path& FilePath() const noexcept { return _settingsIniPath; }

private:
    void SaveSettingsLocked(const GameSettings& settings);

    logging::Logger _logger;
    std::filesystem::path _settingsIniPath;
    ini::IniParser _iniParser;
    std::mutex _saveLock;
};

}  // namespace launcher::infrastructure::persistence
