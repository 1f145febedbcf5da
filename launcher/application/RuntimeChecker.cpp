/*
 * Decides from the registry whether the Visual C++ runtime is present and, if not, fetches,
 * verifies and runs its installer. CheckRuntime is the entry: it asks IsRuntimeInstalled first and
 * falls through to InstallRuntime, whose result comes from the installer's exit code and not from
 * a second look at the registry. All outside effects go through the Facilities given at
 * construction. Exceptions in these steps are logged and become "not installed" or "install
 * failed", so callers act on the result value.
 */
#include "launcher/application/RuntimeChecker.h"

#include <optional>
#include <system_error>

#include "launcher/core/AtomicFile.h"
#include "launcher/core/Errors.h"
#include "launcher/platform/PlatformDefaults.h"
#include "launcher/platform/PrivateTempFolder.h"

namespace launcher::application {
namespace fs = std::filesystem;

RuntimeChecker::Facilities RuntimeChecker::DefaultFacilities() {
    Facilities facilities;
    facilities.Registry = platform::PlatformDefaults::RuntimeRegistry();
    facilities.Signature = platform::PlatformDefaults::CodeSignature();
    facilities.Runner = platform::PlatformDefaults::ElevatedRunner();
    // Fetch must be set, as the constructor rejects an empty one. This one throws, so an
    // InstallRuntime with these defaults is caught there and ends as RuntimeInstallFailed.
    facilities.Fetch = [](const std::string&) -> std::string {
        throw core::NotSupportedError("Runtime installers are not downloaded on this system");
    };
    return facilities;
}

RuntimeChecker::RuntimeChecker(infrastructure::logging::Logger logger, Facilities facilities)
    : _logger(std::move(logger)), _facilities(std::move(facilities)) {
    // The members are tested because the parameter has already been moved from. TempFolder is left
    // out, since an empty path has a meaning of its own.
    if (!_facilities.Registry || !_facilities.Signature || !_facilities.Runner || !_facilities.Fetch)
        throw core::ArgumentNullError("facilities", "Every runtime facility is required");
}

// True needs the key to exist and its "Installed" value to be a 32-bit integer equal to 1; the
// text "1" does not count. A failed read also gives false, which makes CheckRuntime try an
// installation.
bool RuntimeChecker::IsRuntimeInstalled() {
    try {
        const bool is64Bit = _facilities.Registry->Is64BitOperatingSystem();
        // The runtime looked for is the x86 one, and a 64-bit Windows keeps the registry entries
        // of 32-bit software under WOW6432Node.
        const std::string path(is64Bit ? RuntimeKey64 : RuntimeKey32);
        const auto key = _facilities.Registry->OpenLocalMachineKey(path);  // closed when it goes
        if (!key) {
            _logger.Warning("Visual C++ Runtime registry key not found: {Path}", path);
            return false;
        }
        const auto installed = key->GetValue("Installed");
        if (!installed || !std::holds_alternative<std::int32_t>(*installed) || std::get<std::int32_t>(*installed) != 1)
            return false;
        // Used for the log line alone: a missing or non-text version reads "Unknown" and the
        // answer is still true.
        const auto version = key->GetValue("Version");
        const std::string versionText =
            version && std::holds_alternative<std::string>(*version) ? std::get<std::string>(*version) : "Unknown";
        _logger.Information("Visual C++ Runtime is installed. Version: {Version}, OS: {Bits}-bit", versionText,
                            is64Bit ? 64 : 32);
        return true;
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error checking Visual C++ Runtime registry");
        return false;
    }
}

RuntimeChecker::RuntimeCheckResult RuntimeChecker::CheckRuntime() {
    try {
        if (IsRuntimeInstalled()) return RuntimeCheckResult::RuntimeReady;
        _logger.Warning("Visual C++ Runtime is not installed. Starting automatic installation...");
        return InstallRuntime();
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error checking/installing Visual C++ Runtime");
        return RuntimeCheckResult::RuntimeInstallFailed;
    }
}

RuntimeChecker::RuntimeCheckResult RuntimeChecker::InstallRuntime() {
    _logger.Information("Downloading VC++ Runtime installer from {Url}", VC_RUNTIME_DOWNLOAD_URL);
    // Declared outside the try so that the folder object lives until the function returns, after
    // the installer has run and been removed.
    std::optional<platform::PrivateTempFolder> privateFolder;
    fs::path target;
    // Starts as failed; just the two accepted exit codes below change it, so a refused signature
    // or an installer that did not start needs no assignment.
    RuntimeCheckResult result = RuntimeCheckResult::RuntimeInstallFailed;
    try {
        fs::path folder = _facilities.TempFolder;
        if (folder.empty()) folder = privateFolder.emplace().Path();
        // Set before the write, so that the clean-up at the end also covers a file left by a write
        // that failed midway.
        target = folder / std::string(InstallerFileName);
        // Mode 0700 lets the owner alone read, write and execute the file.
        core::AtomicFile::WriteAllBytes(target, _facilities.Fetch(std::string(VC_RUNTIME_DOWNLOAD_URL)), 0700);
        _logger.Information("Downloaded installer to {Path}", target);

        // Checks the file on disk, the same path that is run below, so this has to stay between
        // the write and the run.
        const auto signature = _facilities.Signature->VerifyPublisher(target, std::string(RuntimePublisher));
        if (!signature) {
            _logger.Error("The VC++ Runtime installer is not signed by {Publisher}: {Reason}; it is not run",
                          RuntimePublisher, signature.Reason);
        } else {
            _logger.Information("Installing VC++ Runtime...");
            const auto exitCode = _facilities.Runner->RunElevatedAndWait(target, std::string(InstallerArguments));
            if (!exitCode) {
                _logger.Error("Failed to start VC++ Runtime installer");
            } else {
                _logger.Information("VC++ Runtime installer finished with exit code: {ExitCode}", *exitCode);
                // Exit code 0 gives RuntimeReady, 3010 gives RuntimeRestartRequired, and another
                // value such as 5 is logged and leaves the result at failed.
                if (*exitCode == 0) {
                    _logger.Information("VC++ Runtime installed successfully");
                    result = RuntimeCheckResult::RuntimeReady;
                } else if (*exitCode == RestartRequiredExitCode) {
                    _logger.Warning("VC++ Runtime installed, but system reboot is required");
                    result = RuntimeCheckResult::RuntimeRestartRequired;
                } else {
                    _logger.Error("VC++ Runtime installation failed with exit code {ExitCode}", *exitCode);
                }
            }
        }
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error installing VC++ Runtime");
        result = RuntimeCheckResult::RuntimeInstallFailed;
    }
    // Empty when making the temporary folder threw, in which case there is nothing to remove.
    if (!target.empty()) {
        std::error_code ec;
        fs::remove(target, ec);  // a leftover installer in a temporary folder harms nothing
    }
    return result;
}

bool RuntimeChecker::RestartSystem() { return RestartSystem(infrastructure::utils::NativeUtils::Defaults()); }

bool RuntimeChecker::RestartSystem(const infrastructure::utils::NativeUtils::Facilities& facilities) {
    try {
        // The && keeps the order: the restart is requested only once the privilege has been
        // enabled.
        return infrastructure::utils::NativeUtils::EnableShutdownPrivilege(facilities) &&
               infrastructure::utils::NativeUtils::InitiateSystemRestart(facilities);
    } catch (...) {
        return false;
    }
}

}  // namespace launcher::application
