/*
 * Works out the per-user data folder and the executable's folder, and holds the installation
 * settings in force. All of it shares one mutex-guarded state: a folder is computed on first
 * request and then cached, and an override wins over the cached value. The settings are an
 * immutable snapshot that SetInstallation replaces as a whole, and the single-value getters read
 * through it. Until that call they return empty values, so start-up has to install the settings
 * before anything depends on them.
 */
#include "launcher/application/configuration/ProjectConfig.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "launcher/core/Errors.h"

namespace launcher::application::configuration {
namespace fs = std::filesystem;
namespace {

struct State {
    std::mutex lock;
    std::optional<fs::path> localFolderOverride;
    std::optional<fs::path> launcherFolderOverride;
    std::optional<fs::path> localFolder;  // computed on first use
    std::optional<fs::path> launcherFolder;
    // Starts as empty settings rather than null, so the getters can dereference the result of
    // Installation() without a check.
    std::shared_ptr<const InstallationSettings> installation = std::make_shared<const InstallationSettings>();
};

// A function-local static is built on the first call, and that is thread-safe, so the state is
// ready however early it is asked for.
State& GetState() {
    static State state;
    return state;
}

fs::path HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return fs::path(home);
    // sysconf returns -1 when the system names no limit; the fixed size is used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // A user without an entry gives return code 0 and a null result, so both are tested. The
    // strings of the entry lie in buffer, so the path is copied out before buffer goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && *result->pw_dir != '\0')
        return fs::path(result->pw_dir);
    throw core::IoError("The home folder of the current user cannot be found.");
}

fs::path ComputeLocalFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored, as the base-directory rules ask; an empty one fails the same
    // test.
    if (xdg != nullptr && *xdg == '/') return fs::path(xdg);
    return HomeFolder() / ".local" / "share";
}

fs::path ComputeLauncherFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw core::IoError("The launcher's own folder cannot be found: " + ec.message(), ec.value());
    return exe.parent_path();
}

// Creates folder and every missing parent with mode (the base-directory rules ask 0700 for
// folders they create); existing folders are left as they are.
void CreateFolder(const fs::path& folder, mode_t mode) {
    std::error_code ec;
    // Ends the recursion at the first folder that exists. With /home/u/.local present, a request
    // for /home/u/.local/share/x creates share and then x.
    if (folder.empty() || fs::is_directory(folder, ec)) return;
    fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) CreateFolder(parent, mode);
    if (::mkdir(folder.c_str(), mode) != 0) {
        // Saved at once, because the calls that follow may overwrite errno.
        int error = errno;
        // Another process may have created the folder since the check above; that counts as
        // success, but a plain file of that name does not.
        if (error == EEXIST && fs::is_directory(folder, ec)) return;
        throw core::IoError("Could not create the folder " + folder.string() + ": " + std::strerror(error), error);
    }
}

}  // namespace

fs::path ProjectConfig::LocalApplicationDataFolder() {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    if (state.localFolderOverride) return *state.localFolderOverride;
    // Runs with the lock held, so ComputeLocalFolder must not call back into this class: the mutex
    // is not recursive. If it throws, nothing is cached and the next call tries again.
    if (!state.localFolder) state.localFolder = ComputeLocalFolder();
    return *state.localFolder;
}

void ProjectConfig::SetLocalApplicationDataFolder(std::optional<fs::path> folder) {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    state.localFolderOverride = std::move(folder);
    // Drops the cached folder, so that after a nullopt the environment is read afresh.
    state.localFolder.reset();
}

fs::path ProjectConfig::LauncherFolder() {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    if (state.launcherFolderOverride) return *state.launcherFolderOverride;
    if (!state.launcherFolder) state.launcherFolder = ComputeLauncherFolder();
    return *state.launcherFolder;
}

void ProjectConfig::SetLauncherFolder(std::optional<fs::path> folder) {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    state.launcherFolderOverride = std::move(folder);
}

fs::path ProjectConfig::AppDataPath() { return LocalApplicationDataFolder() / fs::path(std::string(ProjectName)); }

fs::path ProjectConfig::AccountCredentialsPath() {
    return AppDataPath() / fs::path(std::string(AccountCredentialsFile));
}

fs::path ProjectConfig::OldLauncherAccountCredentialsPath() {
    if (OldLauncherFolderName.empty()) return {};
    return LocalApplicationDataFolder() / fs::path(std::string(OldLauncherFolderName)) / "cre.gw";
}

// These getters return copies on purpose: the snapshot from Installation() is held only until the
// end of the statement, and a reference into it could dangle. Each call takes its own snapshot, so
// values that must belong together are better read from one Installation() result.
std::string ProjectConfig::UpdateServerDomain() { return Installation()->UpdateServerDomain(); }
std::string ProjectConfig::BunnyCdnAccessKey() { return Installation()->BunnyCdnAccessKey(); }
std::string ProjectConfig::LauncherStartUrl() { return Installation()->LauncherStartUrl(); }
std::optional<int32_t> ProjectConfig::AccountCredentialsXorKey1() { return Installation()->AccountCredentialsXorKey1(); }
std::optional<int32_t> ProjectConfig::AccountCredentialsXorKey2() { return Installation()->AccountCredentialsXorKey2(); }
std::optional<std::string> ProjectConfig::BlowfishKey() { return Installation()->BlowfishKey(); }

void ProjectConfig::EnsureAppDataFolderExists() {
    // The data folder holds the accounts file: owner-only when we create it.
    CreateFolder(AppDataPath(), 0700);
    std::error_code ec;
    // The path is relative, so the working directory must already be the intended one when this
    // runs.
    fs::create_directories(fs::path(std::string(LogsFolderName)), ec);
    if (ec) throw core::IoError("Could not create the folder " + std::string(LogsFolderName) + ": " + ec.message(), ec.value());
}

std::shared_ptr<const InstallationSettings> ProjectConfig::Installation() {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    return state.installation;
}

void ProjectConfig::SetInstallation(InstallationSettings settings) {
    // Callers that still hold the previous settings keep them alive and unchanged; only later
    // calls see the new ones.
    auto shared = std::make_shared<const InstallationSettings>(std::move(settings));
    State& state = GetState();
    std::lock_guard guard(state.lock);
    state.installation = std::move(shared);
}

}  // namespace launcher::application::configuration
