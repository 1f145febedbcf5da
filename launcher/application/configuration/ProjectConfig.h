#pragma once
// The constants of one installation of the launcher and the paths derived from them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/application/configuration/InstallationSettings.h"
#include "launcher/application/configuration/OfflineMode.h"

namespace launcher::application::configuration {

class ProjectConfig {
public:
    ProjectConfig() = delete;

    // $XDG_DATA_HOME/Velmaride, or ~/.local/share/Velmaride.
    static std::filesystem::path AppDataPath();
    static constexpr std::string_view AccountCredentialsFile = "launcher.bin";
    static std::filesystem::path AccountCredentialsPath();
    static constexpr int32_t AccountCredentialsFormatVersion = 3;
    // Empty when OldLauncherFolderName is empty.
    static std::filesystem::path OldLauncherAccountCredentialsPath();
    // Installation values (see InstallationSettings): empty or nullopt when not configured.
    static std::string UpdateServerDomain();
    static std::string BunnyCdnAccessKey();
    static constexpr std::string_view OptionsFileName = "options.v4.xml";
    static constexpr std::string_view ProjectName = "Velmaride";
    static constexpr std::string_view AccountShareName = "VELMARIDE_UPDATER_SHARE";
    static std::string LauncherStartUrl();
    static std::optional<int32_t> AccountCredentialsXorKey1();
    static std::optional<int32_t> AccountCredentialsXorKey2();
    static std::optional<std::string> BlowfishKey();
    static constexpr std::string_view OldLauncherFolderName = "";
    static constexpr std::string_view UpdaterIniFileName = "updater.ini";
    static constexpr ::launcher::application::configuration::OfflineMode OfflineMode =
        ::launcher::application::configuration::OfflineMode::Disabled;

    struct Debug {
        static constexpr bool LogNet2WebviewMessages = false;
        static constexpr bool LogNet2WebviewConsole = false;
    };

    // The name of the folder, relative to the working directory (the game folder), that
    // holds the log files.
    static constexpr std::string_view LogsFolderName = "Logs";

    // Creates AppDataPath (owner-only when it is new, with missing parents) and "Logs" under
    // the working directory; existing folders are left as they are. Raises IoError.
    static void EnsureAppDataFolderExists();

    // The per-user local data folder under which AppDataPath lies: $XDG_DATA_HOME when set and
    // absolute, else $HOME/.local/share (the account's home when HOME is unset).
    static std::filesystem::path LocalApplicationDataFolder();

    // Start-up and tests only: replaces the local data folder (nullopt: back to the
    // environment) and forgets the computed paths.
    static void SetLocalApplicationDataFolder(std::optional<std::filesystem::path> folder);

    // The folder of the running executable (the launcher's own folder).
    static std::filesystem::path LauncherFolder();
    // Tests only: replaces it (nullopt: back to the running executable's folder).
    static void SetLauncherFolder(std::optional<std::filesystem::path> folder);

    // The installation settings in force; empty settings until start-up sets them.
    static std::shared_ptr<const InstallationSettings> Installation();
    // Start-up only, before logging starts.
    static void SetInstallation(InstallationSettings settings);
};

}  // namespace launcher::application::configuration
