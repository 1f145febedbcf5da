/*
 * Keeps the launcher's settings in a map that is filled from a JSON file and written back as a
 * whole. The public map operations take _lock and then call the Locked helpers, which expect it to
 * be held. Reads and changes load first, and changes reach the disk only through SaveLocked. The
 * install path checks go around both map and lock and look at the file itself, so they see what
 * was last saved, not what is merely set.
 */
#include "launcher/infrastructure/persistence/OptionsRepository.h"

#include <exception>
#include <system_error>

#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/AtomicFile.h"
#include "launcher/core/CaseFolding.h"
#include "launcher/core/Utf8.h"
#include "launcher/infrastructure/ini/RegularFile.h"
#include "launcher/infrastructure/persistence/OwnerOnlyFolder.h"

namespace launcher::infrastructure::persistence {

namespace {

using application::configuration::ProjectConfig;
using application::serialization::JsonSettingsMap;
using application::serialization::JsonValue;
namespace fs = std::filesystem;

// Only a definite "not found" counts as missing; a path that cannot be checked returns true, so
// the later read fails with the actual reason.
bool FileExists(const fs::path& path) {
    std::error_code ec;
    return fs::status(path, ec).type() != fs::file_type::not_found;
}

// The whole file as text: a byte-order mark selects UTF-8 or UTF-16, otherwise UTF-8; invalid
// sequences become U+FFFD.
std::string ReadAllText(const fs::path& path) {
    const std::string bytes = ini::RegularFile::ReadAllBytes(path);
    const std::string_view view(bytes);
    // substr shortens its result to what is there, so files of fewer than three bytes, even empty
    // ones, pass these tests without an error. The mark itself is cut off before decoding.
    if (view.substr(0, 3) == "\xEF\xBB\xBF") return core::Utf8::Sanitize(view.substr(3));
    if (view.substr(0, 2) == "\xFF\xFE") return core::Utf8::FromUtf16Le(view.substr(2));
    if (view.substr(0, 2) == "\xFE\xFF") return core::Utf8::FromUtf16Be(view.substr(2));
    return core::Utf8::Sanitize(view);
}

bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

}  // namespace

OptionsRepository::OptionsRepository(logging::Logger logger, std::optional<fs::path> optionsFilePath)
    : _optionsFilePath(optionsFilePath ? std::move(*optionsFilePath)
                                       : ProjectConfig::AppDataPath() / LocalOptionsFileName),
      _logger(std::move(logger)) {}

std::string OptionsRepository::LauncherInstallPath() {
    std::string folder = ProjectConfig::LauncherFolder().string();
    // IsFirstRun compares the whole text, so the separator matters: "/opt/game" becomes
    // "/opt/game/", and a stored path without the final slash would count as a different folder.
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

bool OptionsRepository::IsFirstRun() const {
    if (!FileExists(_optionsFilePath)) return true;
    const std::optional<std::string> installPath = GetInstallPathSync();
    if (!installPath) return true;
    std::string launcherFolder;
    try {
        launcherFolder = LauncherInstallPath();
    } catch (const std::exception& ex) {
        _logger.Warning(ex, "Failed to read install path from options");
        return true;
    }
    return !core::CaseFolding::EqualsIgnoreCase(*installPath, launcherFolder);
}

// A value set but not yet saved is not seen here. An "installPath" that is not text makes
// GetString throw, which ends in the handler below and gives none, like a blank file.
std::optional<std::string> OptionsRepository::GetInstallPathSync() const {
    try {
        if (!FileExists(_optionsFilePath)) return std::nullopt;
        const std::string text = ReadAllText(_optionsFilePath);
        if (IsBlank(text)) return std::nullopt;
        const std::optional<JsonSettingsMap> map = JsonSettingsMap::Parse(text);
        if (!map) return std::nullopt;
        return map->GetString(InstallPathKey);
    } catch (const std::exception& ex) {
        _logger.Warning(ex, "Failed to read install path from options");
        return std::nullopt;
    }
}

void OptionsRepository::SaveInstallPathAsync(std::string_view installPath,
                                             const core::CancellationToken& cancellationToken) {
    // Set and save each take and release the lock, because holding it across both calls would
    // block on itself. Another operation can run in between, and its change is then written too.
    // If the save fails, the path stays set in memory.
    SetAsync(InstallPathKey, std::optional<std::string>(std::string(installPath)), cancellationToken);
    SaveAsync(cancellationToken);
    _logger.Information("Install path saved: {Path}", installPath);
}

int32_t OptionsRepository::GetInt32Async(std::string_view key, const core::CancellationToken& cancellationToken) {
    auto guard = _lock.Acquire(cancellationToken);
    LoadLocked();
    // An absent key and a stored 0 give the same result; ContainsAsync tells them apart.
    return _options.GetInt32(key).value_or(0);
}

std::optional<std::string> OptionsRepository::GetStringAsync(std::string_view key,
                                                             const core::CancellationToken& cancellationToken) {
    auto guard = _lock.Acquire(cancellationToken);
    LoadLocked();
    return _options.GetString(key);
}

void OptionsRepository::SetAsync(std::string_view key, int32_t value,
                                 const core::CancellationToken& cancellationToken) {
    auto guard = _lock.Acquire(cancellationToken);
    // Loading must come before the change: a key put into an unloaded map would make it non-empty,
    // LoadLocked would then skip the file, and the next save would drop the settings stored there.
    LoadLocked();
    _options.SetInt32(key, value);
    _logger.Debug("Set option: {Key}", key);
}

void OptionsRepository::SetAsync(std::string_view key, std::optional<std::string> value,
                                 const core::CancellationToken& cancellationToken) {
    auto guard = _lock.Acquire(cancellationToken);
    LoadLocked();
    if (value)
        _options.SetString(key, std::move(*value));
    else
        _options.Set(key, JsonValue());
    _logger.Debug("Set option: {Key}", key);
}

void OptionsRepository::SaveAsync(const core::CancellationToken& cancellationToken) {
    auto guard = _lock.Acquire(cancellationToken);
    SaveLocked(cancellationToken);
}

void OptionsRepository::RemoveAsync(std::string_view key, const core::CancellationToken& cancellationToken) {
    auto guard = _lock.Acquire(cancellationToken);
    LoadLocked();
    _options.Remove(key);
    // Saved under the same lock, unlike SetAsync. If the removed key was the last one, the map is
    // now empty and the next operation reads the file again, which would bring the key back had it
    // not been rewritten.
    SaveLocked(cancellationToken);
    _logger.Debug("Removed option: {Key}", key);
}

bool OptionsRepository::ContainsAsync(std::string_view key, const core::CancellationToken& cancellationToken) {
    auto guard = _lock.Acquire(cancellationToken);
    LoadLocked();
    return _options.Contains(key);
}

void OptionsRepository::LoadAsync(const core::CancellationToken& cancellationToken) {
    auto guard = _lock.Acquire(cancellationToken);
    LoadLocked();
}

void OptionsRepository::LoadLocked() {
    // Emptiness stands for "not loaded", so there is no separate flag. After a blank or failed
    // load the map is still empty and the next operation tries the file again; once it holds a
    // key, outside edits to the file go unnoticed.
    if (!_options.Empty() || !FileExists(_optionsFilePath)) return;
    try {
        const std::string text = ReadAllText(_optionsFilePath);
        JsonSettingsMap loaded;
        if (!IsBlank(text)) {
            std::optional<JsonSettingsMap> parsed = JsonSettingsMap::Parse(text);
            if (parsed) loaded = std::move(*parsed);
        }
        _options = std::move(loaded);
        _logger.Information("Loaded {Count} options from {Path}", _options.Size(), _optionsFilePath);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to load options from {Path}", _optionsFilePath);
        _options = JsonSettingsMap();
    }
}

void OptionsRepository::SaveLocked(const core::CancellationToken& cancellationToken) {
    // Checked after the lock is obtained and outside the try block, so a cancellation is raised
    // without being logged as a failed save.
    cancellationToken.ThrowIfCancellationRequested();
    try {
        OwnerOnlyFolder::CreateFor(_optionsFilePath, _logger);
        // The text is built in full before the file is touched, so an error while producing it
        // leaves the old file alone.
        const std::string json = _options.ToJson();
        core::AtomicFile::WriteAllText(_optionsFilePath, json);
        _logger.Information("Saved {Count} options to {Path}", _options.Size(), _optionsFilePath);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to save options to {Path}", _optionsFilePath);
        throw;
    }
}

}  // namespace launcher::infrastructure::persistence
