#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "launcher/application/serialization/JsonSettingsMap.h"
#include "launcher/core/CancellationToken.h"
#include "launcher/core/SemaphoreSlim.h"
#include "launcher/infrastructure/logging/Logger.h"

namespace launcher::infrastructure::persistence {

// The launcher's own settings, "launcher-settings.json" in the per-user data folder: one JSON
// object whose members are kept as raw JSON values, read and written one key at a time as
// 32-bit integers or text. Changes stay in memory until a save, which writes the whole map and
// replaces the file atomically. The file is read on first use and again whenever the map is
// empty and the file exists. Every operation on the map, saves included, runs under one lock.
class OptionsRepository {
public:
    static constexpr std::string_view LogCategory = "Launcher.Infrastructure.Persistence.OptionsRepository";

    static constexpr std::string_view LocalOptionsFileName = "launcher-settings.json";
    static constexpr std::string_view InstallPathKey = "installPath";
    static constexpr std::string_view LocaleKey = "locale";
    static constexpr std::string_view DownloadSpeedLimitKey = "downloadSpeedLimit";
    // What an absent "downloadSpeedLimit" means.
    static constexpr std::string_view DefaultDownloadSpeedLimit = "Full";
    static constexpr std::string_view LastLoginServerIndexKey = "LastLoginServerIndex";
    static constexpr std::string_view CurrentVersionKey = "CurrentVersion";
    static constexpr std::string_view CurrentClientVersionKey = "current_client_version";
    static constexpr std::string_view CurrentClientLangVersionKey = "current_client_lang_version";
    static constexpr std::string_view CurrentClientLangAllVersionKey = "current_client_lang_all_version";

    // optionsFilePath: none gives the per-user data folder combined with "launcher-settings.json".
    explicit OptionsRepository(logging::Logger logger,
                               std::optional<std::filesystem::path> optionsFilePath = std::nullopt);

    // The launcher's folder as "installPath" stores it: with a trailing separator.
    static std::string LauncherInstallPath();

    // True when the file is missing, holds no readable "installPath", or one that differs from
    // the launcher's folder (ignoring case).
    bool IsFirstRun() const;
    // "installPath" read straight from the file (no lock, no map); none when missing or
    // unreadable (logged as a warning).
    std::optional<std::string> GetInstallPathSync() const;
    void SaveInstallPathAsync(std::string_view installPath, const core::CancellationToken& cancellationToken = {});

    // T is int32_t (0 when absent) or std::optional<std::string> (none when absent or null).
    // A value of another JSON kind, or a number out of range, raises JsonReadError.
    template <class T>
    T GetAsync(std::string_view key, const core::CancellationToken& cancellationToken = {}) {
        if constexpr (std::is_same_v<T, int32_t>) {
            return GetInt32Async(key, cancellationToken);
        } else {
            static_assert(std::is_same_v<T, std::optional<std::string>>,
                          "settings are read as int32_t or std::optional<std::string>");
            return GetStringAsync(key, cancellationToken);
        }
    }
    int32_t GetInt32Async(std::string_view key, const core::CancellationToken& cancellationToken = {});
    std::optional<std::string> GetStringAsync(std::string_view key,
                                              const core::CancellationToken& cancellationToken = {});

    // Stores the value in memory only; none stores the JSON null.
    void SetAsync(std::string_view key, int32_t value, const core::CancellationToken& cancellationToken = {});
    void SetAsync(std::string_view key, std::optional<std::string> value,
                  const core::CancellationToken& cancellationToken = {});

    // Writes the whole map. A failure is logged and raised; the old file then stays as it was.
    void SaveAsync(const core::CancellationToken& cancellationToken = {});
    void RemoveAsync(std::string_view key, const core::CancellationToken& cancellationToken = {});
    bool ContainsAsync(std::string_view key, const core::CancellationToken& cancellationToken = {});
    // Fills the map from the file when it is empty and the file exists.
    void LoadAsync(const core::CancellationToken& cancellationToken = {});

    const std::filesystem::path& FilePath() const noexcept { return _optionsFilePath; }

private:
    void LoadLocked();
    void SaveLocked(const core::CancellationToken& cancellationToken);

    std::filesystem::path _optionsFilePath;
    logging::Logger _logger;
    application::serialization::JsonSettingsMap _options;
    core::SemaphoreSlim _lock;
};

}  // namespace launcher::infrastructure::persistence
