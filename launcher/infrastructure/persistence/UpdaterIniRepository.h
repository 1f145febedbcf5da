#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/core/CancellationToken.h"
#include "launcher/core/SemaphoreSlim.h"
#include "launcher/infrastructure/ini/IniData.h"
#include "launcher/infrastructure/ini/IniParser.h"
#include "launcher/infrastructure/logging/Logger.h"

namespace launcher::infrastructure::persistence {

// "updater.ini" beside the executable: the language and client versions the last update
// reached, the full-check flag and the proxy indices. Nothing is cached: every operation reads
// the file, changes it and writes it back whole, under one lock. A failed write is only logged.
class UpdaterIniRepository {
public:
    static constexpr std::string_view LogCategory = "Launcher.Infrastructure.Persistence.UpdaterIniRepository";

    struct ProxyIndices {
        int32_t MainDomainIndex = 0;
        int32_t DomainIndex = 0;
        int32_t LoginIndex = 0;
        bool operator==(const ProxyIndices&) const = default;
    };
    struct ClientVersions {
        std::optional<int32_t> Base;
        std::optional<int32_t> Lang;
        std::optional<int32_t> LangAll;
        bool operator==(const ClientVersions&) const = default;
    };

    // iniFilePath: none gives the launcher's folder combined with "updater.ini".
    explicit UpdaterIniRepository(logging::Logger logger,
                                  std::optional<std::filesystem::path> iniFilePath = std::nullopt);

    // The file as read; empty data when it is missing or cannot be read (logged).
    ini::IniData Load();
    // Writes the data; a failure is logged, not raised.
    void Save(const ini::IniData& data);

    void SetValueAsync(std::string_view section, std::string_view key, std::string_view value,
                       const core::CancellationToken& cancellationToken = {});
    std::optional<std::string> GetValueAsync(std::string_view section, std::string_view key,
                                             const core::CancellationToken& cancellationToken = {});
    void SaveVersionsAsync(int32_t baseVersion, int32_t langVersion, int32_t langAllVersion,
                           std::string_view locale, const core::CancellationToken& cancellationToken = {});
    void SaveLocaleAsync(std::string_view locale, const core::CancellationToken& cancellationToken = {});
    void SetFullCheckRunningAsync(bool running, const core::CancellationToken& cancellationToken = {});
    void SaveProxyIndicesAsync(int32_t mainDomainIndex, int32_t domainIndex, int32_t loginIndex,
                               const core::CancellationToken& cancellationToken = {});
    ProxyIndices GetProxyIndicesAsync(const core::CancellationToken& cancellationToken = {});
    ClientVersions GetClientVersionsAsync(const core::CancellationToken& cancellationToken = {});

    const std::filesystem::path& FilePath() const noexcept { return _iniFilePath; }

private:
    std::filesystem::path _iniFilePath;
    logging::Logger _logger;
    core::SemaphoreSlim _lock;
    ini::IniParser _parser;
};

}  // namespace launcher::infrastructure::persistence
