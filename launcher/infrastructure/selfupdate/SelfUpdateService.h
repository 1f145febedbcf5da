#pragma once
// Keeps the launcher at the version published on the mirrors: compares its own version with
// "launcher.xml", and on any difference downloads the LZMA package, unpacks it, checks its
// xxHash32 and its detached Ed25519 signature (Name + ".sig" beside the package, made with
// the installation's publisher key), puts it in place of the running executable and starts
// it with "--from-update". Without a publisher key nothing is installed.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/core/CancellationToken.h"
#include "launcher/core/VersionNumber.h"
#include "launcher/infrastructure/compression/CompressionProviderFactory.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/network/IDownloadService.h"
#include "launcher/infrastructure/selfupdate/IChecksumCalculator.h"
#include "launcher/infrastructure/selfupdate/ISelfUpdateWindow.h"
#include "launcher/infrastructure/selfupdate/LauncherXml.h"
#include "launcher/infrastructure/selfupdate/SelfUpdateForm.h"
#include "launcher/platform/IProcessControl.h"
#include "launcher/platform/IProcessInfo.h"
#include "launcher/platform/IProcessStarter.h"

namespace launcher::infrastructure::selfupdate {

class SelfUpdateService {
public:
    static constexpr std::string_view LogCategory = "Launcher.Infrastructure.SelfUpdate.SelfUpdateService";
    static constexpr std::string_view FromUpdateArgument = "--from-update";
    static constexpr std::string_view ArchiveSuffix = ".a.zst";
    static constexpr std::string_view SignatureSuffix = ".sig";
    static constexpr std::chrono::milliseconds TakeOverWait{5000};

    using LauncherXml = selfupdate::LauncherXml;
    using PublicKey = std::array<std::uint8_t, 32>;

    // The facts of the installation the service works on.
    struct Options {
        std::function<std::optional<std::filesystem::path>()> ExecutablePath;  // the running executable
        std::optional<core::VersionNumber> CurrentVersion;  // none: the executable carries no version
        std::optional<PublicKey> PublisherKey;              // none: nothing is installed
        std::filesystem::path GameFolder;                   // its "tmp" folder takes the download
        std::shared_ptr<platform::IProcessStarter> Starter;  // null: the platform's
        std::shared_ptr<ISelfUpdateWindowHost> WindowHost;   // null: no window is shown
        std::function<std::chrono::system_clock::time_point()> Clock;  // empty: the system clock
    };
    // The running process's: /proc/self/exe, the build's version, the installation's
    // publisher key, the working directory, no window.
    static Options RunningProcessOptions();

    SelfUpdateService(logging::Logger logger, std::shared_ptr<network::IDownloadService> downloadService,
                      std::shared_ptr<compression::CompressionProviderFactory> compressionFactory,
                      std::shared_ptr<IChecksumCalculator> fileVerifier, Options options);

    // True when the replacement step was reached: the new version was started (this process
    // should end with 0) or its replacement failed after a verified download. False when
    // nothing was replaced; start-up goes on.
    bool CheckAndUpdateAsync(const core::CancellationToken& cancellationToken = {});
    std::optional<LauncherXml> DownloadLauncherXmlAsync(const core::CancellationToken& cancellationToken = {});
    // The verified new executable, or nullopt. form may be null.
    std::optional<std::filesystem::path> DownloadAndVerifyUpdateAsync(const LauncherXml& launcherXml,
                                                                      SelfUpdateForm* form,
                                                                      const core::CancellationToken& cancellationToken = {});
    // Replaces the running executable and starts it with "--from-update" (and nothing else).
    // What is installed are the bytes whose signature DownloadAndVerifyUpdateAsync checked
    // for that path, not the file as it reads now; a path it did not verify is refused.
    // Failures are logged.
    void ApplyUpdateAndRestart(const std::filesystem::path& newExecutablePath);

    // What the restarted launcher does before it takes the single-instance lock: ends the
    // previous launcher processes (this user's, running this executable or its ".old" copy)
    // and deletes the ".old" copy. Runs before logging; reports nothing.
    struct TakeOverFacilities {
        std::shared_ptr<platform::IProcessInfo> Processes;
        std::shared_ptr<platform::IProcessControl> Control;
        std::function<std::optional<std::filesystem::path>()> ExecutablePath;
    };
    static void HandleFromUpdateFlag();
    static void HandleFromUpdateFlag(const TakeOverFacilities& facilities);

    // Closes the window when it is still open; a window already gone is ignored.
    static void SafeCloseForm(SelfUpdateForm* form) noexcept;

    // Name: a plain file name (no folder part, no "." or "..", nothing that changes an address).
    static bool IsPlainFileName(std::string_view name) noexcept;
    // stem.version.a.zst -> stem.version (".a.zst" replaced by ".exe", then the extension dropped).
    static std::string UnpackedFileName(const std::string& archiveName);

private:
    std::optional<std::filesystem::path> DownloadAndVerifyCore(const LauncherXml& launcherXml, SelfUpdateForm* form,
                                                               const core::CancellationToken& cancellationToken);
    bool VerifySignature(const LauncherXml& launcherXml, const std::filesystem::path& executable,
                         const std::filesystem::path& tmpFolder, const core::CancellationToken& cancellationToken);

    logging::Logger _logger;
    std::shared_ptr<network::IDownloadService> _downloadService;
    std::shared_ptr<compression::CompressionProviderFactory> _compressionFactory;
    std::shared_ptr<IChecksumCalculator> _fileVerifier;
    Options _options;
    // The last program whose signature was verified, and where it was unpacked.
    struct VerifiedProgram {
        std::filesystem::path Path;
        std::string Bytes;
    };
    std::optional<VerifiedProgram> _verified;
};

}  // namespace launcher::infrastructure::selfupdate
