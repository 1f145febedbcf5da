/*
 * Keeps the update state in updater.ini through a read-change-write cycle: an operation takes
 * _lock, reads the whole file with Load, changes entries in memory and hands the result to Save.
 * Load and Save take no lock themselves, so the pair is protected from other threads only while
 * the caller holds the guard. The locale and full-check setters go through SetValueAsync, which
 * changes one entry, while the versions and the proxy indices each go out as a group in one write.
 * The getters read the file under the same lock.
 */
#include "launcher/infrastructure/persistence/UpdaterIniRepository.h"

#include <exception>
#include <system_error>

#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/InvariantFormat.h"

namespace launcher::infrastructure::persistence {

namespace {

using application::configuration::ProjectConfig;
namespace fs = std::filesystem;

constexpr std::string_view GeneralSection = "General";
constexpr std::string_view ProxySection = "proxy";

// A missing key is passed on as nullopt, so the caller picks the fallback: GetProxyIndicesAsync
// puts 0 in its place, GetClientVersionsAsync leaves the gap visible.
std::optional<int32_t> ParseInteger(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    return core::InvariantFormat::ParseInt32(*value);
}

}  // namespace

UpdaterIniRepository::UpdaterIniRepository(logging::Logger logger, std::optional<fs::path> iniFilePath)
    : _iniFilePath(iniFilePath ? std::move(*iniFilePath)
                               : ProjectConfig::LauncherFolder() / ProjectConfig::UpdaterIniFileName),
      _logger(std::move(logger)) {}

ini::IniData UpdaterIniRepository::Load() {
    try {
        std::error_code ec;
        // The error_code overload keeps a failed status query from throwing. A missing file gives
        // empty data without a log entry; a file whose status cannot be read for another reason
        // still goes to ReadFile.
        const fs::file_status status = fs::status(_iniFilePath, ec);
        if (status.type() == fs::file_type::not_found) return {};
        return _parser.ReadFile(_iniFilePath);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to load updater.ini");
        return {};
    }
}

void UpdaterIniRepository::Save(const ini::IniData& data) {
    try {
        _parser.WriteFile(_iniFilePath, data);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to save updater.ini");
    }
}

void UpdaterIniRepository::SetValueAsync(std::string_view section, std::string_view key, std::string_view value,
                                         const core::CancellationToken& cancellationToken) {
    // Held until the method returns, so no other locked operation of this object can write between
    // the Load and the Save and then have its change overwritten.
    auto guard = _lock.Acquire(cancellationToken);
    ini::IniData data = Load();
    try {
        data.SetValue(section, key, value);
    } catch (const std::exception& ex) {
        // A value that cannot be stored (a line break) is a failed save: logged only.
        _logger.Error(ex, "Failed to save updater.ini");
        // Leaves before Save, so the file keeps its former content.
        return;
    }
    Save(data);
}

std::optional<std::string> UpdaterIniRepository::GetValueAsync(std::string_view section, std::string_view key,
                                                               const core::CancellationToken& cancellationToken) {
    auto guard = _lock.Acquire(cancellationToken);
    return Load().GetValue(section, key);
}

void UpdaterIniRepository::SaveVersionsAsync(int32_t baseVersion, int32_t langVersion, int32_t langAllVersion,
                                             std::string_view locale,
                                             const core::CancellationToken& cancellationToken) {
    {
        // The guard lives in an inner block, so the lock is free again before the closing log line
        // is written.
        auto guard = _lock.Acquire(cancellationToken);
        ini::IniData data = Load();
        try {
            ini::IniSection& general = data.GetOrAddSection(GeneralSection);
            general.SetValue("locale", locale);
            general.SetValue("current_client_version", std::to_string(baseVersion));
            general.SetValue("current_client_lang_version", std::to_string(langVersion));
            general.SetValue("current_client_lang_all_version", std::to_string(langAllVersion));
            // Cleared in the same write as the versions, so a locked reader of this object does
            // not find new versions beside a flag from before them.
            general.SetValue("full_check_running", "false");
        } catch (const std::exception& ex) {
            _logger.Error(ex, "Failed to save updater.ini");
            // Leaves the whole method: when one entry is refused, the others are dropped with it
            // and the closing message is skipped.
            return;
        }
        Save(data);
    }
    _logger.Information("Saved updater.ini: locale={Locale}, versions={Base}/{Lang}/{LangAll}", locale,
                        baseVersion, langVersion, langAllVersion);
}

void UpdaterIniRepository::SaveLocaleAsync(std::string_view locale, const core::CancellationToken& cancellationToken) {
    // The lock is taken inside SetValueAsync, so this method does not hold it.
    SetValueAsync(GeneralSection, "locale", locale, cancellationToken);
    _logger.Information("Updated locale in updater.ini: {Locale}", locale);
}

void UpdaterIniRepository::SetFullCheckRunningAsync(bool running, const core::CancellationToken& cancellationToken) {
    SetValueAsync(GeneralSection, "full_check_running", running ? "true" : "false", cancellationToken);
}

void UpdaterIniRepository::SaveProxyIndicesAsync(int32_t mainDomainIndex, int32_t domainIndex, int32_t loginIndex,
                                                 const core::CancellationToken& cancellationToken) {
    // One guard around all three entries keeps them a matching set; three separate SetValueAsync
    // calls would let a reader in between see a mix of old and new indices.
    auto guard = _lock.Acquire(cancellationToken);
    ini::IniData data = Load();
    ini::IniSection& proxy = data.GetOrAddSection(ProxySection);
    proxy.SetValue("main_domain_idx", std::to_string(mainDomainIndex));
    proxy.SetValue("domain_idx", std::to_string(domainIndex));
    proxy.SetValue("login_idx", std::to_string(loginIndex));
    Save(data);
}

UpdaterIniRepository::ProxyIndices UpdaterIniRepository::GetProxyIndicesAsync(
    const core::CancellationToken& cancellationToken) {
    auto guard = _lock.Acquire(cancellationToken);
    const ini::IniData data = Load();
    // Each index falls back to 0 on its own: with only domain_idx=2 in the file the result is {0,
    // 2, 0}.
    return ProxyIndices{ParseInteger(data.GetValue(ProxySection, "main_domain_idx")).value_or(0),
                        ParseInteger(data.GetValue(ProxySection, "domain_idx")).value_or(0),
                        ParseInteger(data.GetValue(ProxySection, "login_idx")).value_or(0)};
}

UpdaterIniRepository::ClientVersions UpdaterIniRepository::GetClientVersionsAsync(
    const core::CancellationToken& cancellationToken) {
    auto guard = _lock.Acquire(cancellationToken);
    const ini::IniData data = Load();
    // No fallback here: an empty optional tells the caller that there is no usable number, which a
    // 0 would hide.
    return ClientVersions{ParseInteger(data.GetValue(GeneralSection, "current_client_version")),
                          ParseInteger(data.GetValue(GeneralSection, "current_client_lang_version")),
                          ParseInteger(data.GetValue(GeneralSection, "current_client_lang_all_version"))};
}

}  // namespace launcher::infrastructure::persistence
