/*
 * Updates the launcher from the mirrors in a chain driven by CheckAndUpdateAsync: read
 * launcher.xml, compare versions, download and unpack the package, check its hash and signature,
 * then replace the executable and start it again. VerifySignature leaves the checked bytes in
 * _verified, and ApplyUpdateAndRestart installs only those, so verification has to run first and
 * for the same path. Steps that fail are logged and end the chain with an empty or false result.
 * HandleFromUpdateFlag serves the process started afterwards: it ends the previous launcher and
 * removes the ".old" file.
 */
#include "launcher/infrastructure/selfupdate/SelfUpdateService.h"

#include <algorithm>
#include <fstream>
#include <span>
#include <system_error>

#include "launcher/application/configuration/ExecutableVersion.h"
#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/compression/CompressionType.h"
#include "launcher/infrastructure/selfupdate/ExecutableReplacement.h"
#include "launcher/infrastructure/utils/FileSystemUtils.h"
#include "launcher/platform/CurrentExecutable.h"
#include "launcher/platform/Ed25519Signature.h"
#include "launcher/platform/PlatformDefaults.h"
#include "launcher/resources/Strings.h"

namespace launcher::infrastructure::selfupdate {
namespace fs = std::filesystem;
using resources::Strings;

namespace {

// At most `limit` bytes of the file; raises IoError when it cannot be read.
std::string ReadFileBytes(const fs::path& file, std::size_t limit) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw core::IoError("Cannot open " + file.string());
    std::string bytes;
    char chunk[65536];
    // Stops at the limit or at a read that delivers nothing. A file of 150000 bytes comes as
    // 65536, 65536 and 18928 bytes, then 0.
    while (bytes.size() < limit) {
        in.read(chunk, static_cast<std::streamsize>(sizeof chunk));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        // The last chunk is cut to what the limit still allows: with a limit of 65, a full chunk
        // adds only 65 bytes.
        bytes.append(chunk, std::min(got, limit - bytes.size()));
    }
    // Reaching the end of the file sets the fail bit as well, so only the bad bit is taken as a
    // read error.
    if (in.bad()) throw core::IoError("Cannot read " + file.string());
    return bytes;
}

// The span only views the string's memory, so the string must outlive it and stay unchanged
// meanwhile.
std::span<const std::uint8_t> AsBytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty, because an empty text is found at every position.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

SelfUpdateService::Options SelfUpdateService::RunningProcessOptions() {
    Options options;
    // Stored as a function and called when the path is needed, not here.
    options.ExecutablePath = &platform::CurrentExecutable::Path;
    options.CurrentVersion = application::configuration::ExecutableVersion::Current();
    options.PublisherKey = application::configuration::ProjectConfig::Installation()->SelfUpdatePublisherKey();
    // With the error_code a working directory that cannot be read gives an empty path instead of
    // an exception.
    std::error_code ec;
    options.GameFolder = fs::current_path(ec);
    return options;
}

SelfUpdateService::SelfUpdateService(logging::Logger logger, std::shared_ptr<network::IDownloadService> downloadService,
                                     std::shared_ptr<compression::CompressionProviderFactory> compressionFactory,
                                     std::shared_ptr<IChecksumCalculator> fileVerifier, Options options)
    : _logger(std::move(logger)),
      _downloadService(std::move(downloadService)),
      _compressionFactory(std::move(compressionFactory)),
      _fileVerifier(std::move(fileVerifier)),
      _options(std::move(options)) {
    // The members are tested, not the parameters, which have already been moved from.
    if (!_downloadService) throw core::ArgumentNullError("downloadService", "A download service is required");
    if (!_compressionFactory) throw core::ArgumentNullError("compressionFactory", "A codec registry is required");
    if (!_fileVerifier) throw core::ArgumentNullError("fileVerifier", "A file verifier is required");
    // These three get a default, so later code calls them without a test. The version, the
    // publisher key and the window host may stay unset and are tested where they are used.
    if (!_options.ExecutablePath) _options.ExecutablePath = &platform::CurrentExecutable::Path;
    if (!_options.Starter) _options.Starter = platform::PlatformDefaults::ProcessStarter();
    if (!_options.Clock) _options.Clock = [] { return std::chrono::system_clock::now(); };
}

bool SelfUpdateService::CheckAndUpdateAsync(const core::CancellationToken& cancellationToken) {
    bool windowStarted = false;
    std::unique_ptr<SelfUpdateForm> form;
    bool replaced = false;
    try {
        _logger.Information("Checking for launcher updates...");
        const auto launcherXml = DownloadLauncherXmlAsync(cancellationToken);
        if (!launcherXml) {
            _logger.Warning("Failed to download launcher.xml");
        } else if (!_options.CurrentVersion) {
            _logger.Warning("Failed to get current launcher version");
        } else {
            const core::VersionNumber remote = core::VersionNumber::Parse(launcherXml->Version);
            _logger.Information("Current version: {CurrentVersion}, Remote version: {RemoteVersion}",
                                _options.CurrentVersion->ToString(), remote.ToString());
            if (*_options.CurrentVersion == remote) {
                _logger.Information("Launcher is up to date");
            } else {
                _logger.Information("Version mismatch detected. Updating to: {RemoteVersion}", remote.ToString());
                // Nothing unsigned is ever installed: without the key there is no point in
                // showing the window or fetching the package.
                if (!_options.PublisherKey) {
                    _logger.Error("Self-update refused: the installation setting {Key} is not set",
                                  "SelfUpdatePublisherKey");
                } else {
                    if (_options.WindowHost) {
                        // Set before Show is called, because a window thread may already be
                        // running when Show throws or returns no window; the wait at the end then
                        // still takes place.
                        windowStarted = true;
                        if (auto window = _options.WindowHost->Show(cancellationToken))
                            form = std::make_unique<SelfUpdateForm>(std::move(window));
                    }
                    // The form may be null when there is no host or no display; the update then
                    // runs without a window.
                    const auto newExecutable = DownloadAndVerifyUpdateAsync(*launcherXml, form.get(), cancellationToken);
                    // The window closes before the outcome is looked at, so it is gone both when
                    // the update failed and when the executable is about to be replaced.
                    SafeCloseForm(form.get());
                    if (!newExecutable) {
                        _logger.Error("Failed to download or verify update");
                    } else {
                        ApplyUpdateAndRestart(*newExecutable);
                        replaced = true;
                    }
                }
            }
        }
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to check for launcher updates");
        // The form may have been closed already; SafeCloseForm then finds it no longer open and
        // does nothing.
        SafeCloseForm(form.get());
        replaced = false;
    }
    if (windowStarted) {
        try {
            // The wait is bounded to one second, so a window thread that hangs cannot hold up the
            // launcher for longer. An error here becomes a warning and leaves the result as it is.
            _options.WindowHost->WaitForEnd(std::chrono::milliseconds(1000));
        } catch (const std::exception& ex) {
            _logger.Warning(ex, "The self-update window did not end");
        }
    }
    return replaced;
}

std::optional<SelfUpdateService::LauncherXml> SelfUpdateService::DownloadLauncherXmlAsync(
    const core::CancellationToken& cancellationToken) {
    try {
        // The seconds since the epoch make the address differ from one second to the next, as in
        // launcher.xml?t=1700000000, so a cache keyed by the full address does not answer with an
        // older copy.
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(_options.Clock().time_since_epoch()).count();
        const auto text =
            _downloadService->DownloadStringAsync("launcher.xml?t=" + std::to_string(seconds), cancellationToken);
        // An empty body counts as not delivered and is not given to the parser, which would raise
        // an error for it.
        if (!text || text->empty()) return std::nullopt;
        auto launcherXml = LauncherXml::Parse(*text);
        if (!launcherXml) _logger.Warning("Invalid launcher.xml format");
        return launcherXml;
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to download or parse launcher.xml");
        return std::nullopt;
    }
}

std::optional<fs::path> SelfUpdateService::DownloadAndVerifyUpdateAsync(const LauncherXml& launcherXml,
                                                                       SelfUpdateForm* form,
                                                                       const core::CancellationToken& cancellationToken) {
    // Bytes from an earlier attempt are dropped first; otherwise a failed attempt would leave them
    // ready for ApplyUpdateAndRestart.
    _verified.reset();
    try {
        return DownloadAndVerifyCore(launcherXml, form, cancellationToken);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to download and verify update");
        return std::nullopt;
    }
}

// Each step depends on the one before and leaves with nullopt after logging its own reason.
// Exceptions from the steps are not handled here but in DownloadAndVerifyUpdateAsync, which turns
// them into nullopt too.
std::optional<fs::path> SelfUpdateService::DownloadAndVerifyCore(const LauncherXml& launcherXml, SelfUpdateForm* form,
                                                                 const core::CancellationToken& cancellationToken) {
    const std::string& name = launcherXml.Name;
    if (name.empty()) {
        _logger.Error("Failed to download update file");
        return std::nullopt;
    }
    // The name comes from the mirrors: it may only name a file in our own "tmp" folder.
    if (!IsPlainFileName(name)) {
        _logger.Error("Update package name {FileName} is not a plain file name; the update is refused", name);
        return std::nullopt;
    }
    const fs::path tmpFolder = utils::FileSystemUtils::EnsureTmpDirectory(_options.GameFolder);
    const fs::path archivePath = utils::FileSystemUtils::ResolveInside(tmpFolder, name);
    // The unpacked name is derived from the mirrors' name, so it is resolved inside the folder in
    // the same way as the archive.
    const fs::path unpackedPath = utils::FileSystemUtils::ResolveInside(tmpFolder, UnpackedFileName(name));

    _logger.Information("Downloading update: {FileName}", name);
    // The progress callback keeps a reference to this string, so it must be declared before
    // `progress` and thus be destroyed after it.
    const std::string downloadingStatus = Strings::Format(Strings::SelfUpdate_Downloading(), name);
    if (form) form->SetStatus(downloadingStatus);

    core::Progress<network::DownloadProgress> progress([this, form, &downloadingStatus](const network::DownloadProgress& report) {
        // Computed in floating point and cut to a whole number: 1500000 of 4000000 bytes is 37.5
        // and gives 37. A total of 0 or less means the size is unknown; it gives 0 and avoids the
        // division.
        const int percent = report.TotalBytes > 0 ? static_cast<int>(static_cast<double>(report.BytesDownloaded) * 100.0 /
                                                                     static_cast<double>(report.TotalBytes))
                                                  : 0;
        if (form) form->UpdateProgress(percent, downloadingStatus);
        if (percent % 10 == 0) _logger.Information("Download progress: {Progress}%", percent);
    });
    if (!_downloadService->DownloadFileAsync(name, archivePath, &progress, cancellationToken).Success) {
        _logger.Error("Failed to download update file");
        return std::nullopt;
    }

    _logger.Information("Decompressing update...");
    if (form) form->UpdateProgress(100, Strings::SelfUpdate_Decompressing());
    const auto provider = _compressionFactory->GetProvider(compression::CompressionType::Lzma);
    if (!provider) {
        _logger.Error("LZMA compression provider not available");
        return std::nullopt;
    }
    // Without a progress handler the bar stays at 100 while unpacking. Whatever was written is
    // judged by the hash that follows.
    provider->DecompressAsync(archivePath.string(), unpackedPath.string(), nullptr, cancellationToken);

    _logger.Information("Verifying update integrity...");
    if (form) form->SetStatus(Strings::SelfUpdate_Verifying());
    // The descriptor's size is informational: the hash and the signature decide.
    const std::uint32_t actual = _fileVerifier->CalculateChecksumAsync(unpackedPath.string(), cancellationToken);
    if (actual != launcherXml.Hash) {
        _logger.Error("Update integrity check failed. Expected: {Expected}, Got: {Actual}", launcherXml.Hash, actual);
        return std::nullopt;
    }
    _logger.Information("Update verified successfully");

    if (!VerifySignature(launcherXml, unpackedPath, tmpFolder, cancellationToken)) return std::nullopt;
    return unpackedPath;
}

bool SelfUpdateService::VerifySignature(const LauncherXml& launcherXml, const fs::path& executable,
                                        const fs::path& tmpFolder, const core::CancellationToken& cancellationToken) {
    // CheckAndUpdateAsync tests the key too, before it fetches anything; this test guards the
    // dereference below.
    if (!_options.PublisherKey) {
        _logger.Error("Update signature cannot be checked: the installation setting {Key} is not set",
                      "SelfUpdatePublisherKey");
        return false;
    }
    // The name was already accepted as a plain file name by DownloadAndVerifyCore, and it serves
    // both as the address on the mirrors and as the local name.
    const std::string signatureName = launcherXml.Name + std::string(SignatureSuffix);
    const fs::path signaturePath = utils::FileSystemUtils::ResolveInside(tmpFolder, signatureName);
    if (!_downloadService->DownloadFileAsync(signatureName, signaturePath, nullptr, cancellationToken).Success) {
        _logger.Error("Failed to download the update signature {FileName}", signatureName);
        return false;
    }
    // One byte more than a signature is read, so a file that is too long keeps a wrong length
    // instead of being cut to fit: an Ed25519 signature has 64 bytes, and a file of 70 gives 65.
    const auto signature = ReadFileBytes(signaturePath, platform::Ed25519Signature::SignatureSize + 1);
    // These bytes, and no later read of the file, are what the replacement installs.
    std::string program = ReadFileBytes(executable, static_cast<std::size_t>(-1));
    if (!platform::Ed25519Signature::Verify(*_options.PublisherKey, AsBytes(program), AsBytes(signature))) {
        _logger.Error("Update signature check failed: {FileName} is not signed with the publisher key", launcherXml.Name);
        return false;
    }
    _logger.Information("Update signature verified");
    // Filled only after the signature has passed. The path is kept with the bytes so that
    // ApplyUpdateAndRestart can tell which file they belong to.
    _verified = VerifiedProgram{executable, std::move(program)};
    return true;
}

void SelfUpdateService::ApplyUpdateAndRestart(const fs::path& newExecutablePath) {
    try {
        const auto running = _options.ExecutablePath();
        if (!running || running->empty()) {
            _logger.Error("Failed to get current executable path");
            return;
        }
        _logger.Information("Applying update...");
        // The path only identifies the update; the file behind it is not opened again. A call
        // without a preceding verification, or with another path, ends here before the executable
        // is touched.
        if (!_verified || _verified->Path != newExecutablePath)
            throw core::InvalidOperationError(newExecutablePath.string() + " is not a verified update");
        ExecutableReplacement::Replace(*running, _verified->Bytes);
        _logger.Information("Update applied successfully. Restarting...");
        // Must follow the replacement, because the path started here is the one that now holds the
        // new program. When Replace throws, nothing is started.
        _options.Starter->Start({running->string(), {std::string(FromUpdateArgument)}, {}});
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to apply update");
    }
}

void SelfUpdateService::HandleFromUpdateFlag() {
    HandleFromUpdateFlag({platform::PlatformDefaults::ProcessInfo(), platform::PlatformDefaults::ProcessControl(),
                          &platform::CurrentExecutable::Path});
}

void SelfUpdateService::HandleFromUpdateFlag(const TakeOverFacilities& facilities) {
    try {
        const auto& processes = *facilities.Processes;
        auto& control = *facilities.Control;
        // This process runs from the same path it searches for, so without its own id to skip it
        // would pick itself for termination.
        const std::int64_t ownId = processes.CurrentProcessId();
        const auto ownPath = facilities.ExecutablePath ? facilities.ExecutablePath() : std::nullopt;
        // Without its own path the process cannot recognise its predecessor, so it ends nothing
        // and deletes nothing.
        if (ownPath) {
            // The previous launcher is this user's process running this executable or the file
            // it replaced (deleted or not). Its process name is no guide here: a program moved
            // aside is named after its new file name.
            const std::string path = ownPath->string();
            const std::string oldPath = ExecutableReplacement::OldPath(*ownPath).string();
            const auto isPreviousLauncher = [&](std::int64_t id) {
                try {
                    const std::string exe = processes.GetExecutablePath(id);
                    // For /opt/app/launcher both that path and /opt/app/launcher.old count as the
                    // previous launcher.
                    return exe == path || exe == oldPath;
                } catch (const std::exception&) {
                    return false;  // ended, or not ours to inspect
                }
            };
            const std::uint32_t ownUser = control.CurrentUserId();
            for (const std::int64_t id : processes.ListProcessIds()) {
                if (id == ownId) continue;
                try {
                    // The owner is compared first, so the executable path of another user's
                    // process is not even asked for.
                    if (control.OwnerUserId(id) != ownUser || !isPreviousLauncher(id)) continue;
                    // The condition is handed over as a function so that it can be asked again:
                    // once a process has ended, the system may give its id to an unrelated one.
                    control.TerminateAndWait(id, [&] { return isPreviousLauncher(id); }, TakeOverWait);
                } catch (...) {
                    // One process that cannot be ended does not stop the others.
                }
            }
            // With the error_code a failed removal does not throw, and a file that is not there is
            // no error.
            std::error_code ec;
            fs::remove(oldPath, ec);  // a leftover copy harms nothing
        }
    } catch (...) {
        // Logging has not started and the launcher goes on in any case.
    }
}

// Also called from a catch block, with or without a form. Close can raise when the window is
// already gone, and an exception leaving this noexcept function would end the program, so all are
// swallowed.
void SelfUpdateService::SafeCloseForm(SelfUpdateForm* form) noexcept {
    if (form == nullptr) return;
    try {
        if (form->Window().IsOpen()) form->Window().Close();
    } catch (...) {
        // Gone in the meantime (disposed, or its thread ended).
    }
}

bool SelfUpdateService::IsPlainFileName(std::string_view name) noexcept {
    // The two dot names consist of allowed characters but stand for folders, so the loop below
    // would let them through.
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        // The name is also used as a mirror address, where ? and # would start a query or a
        // fragment. The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 and
        // count as a control character, but as unsigned it is 195 and passes.
        if (c == '/' || c == '\\' || c == '\0' || c == '?' || c == '#' || c == ':' ||
            static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    return true;
}

std::string SelfUpdateService::UnpackedFileName(const std::string& archiveName) {
    // The suffix is first turned into ".exe", which stem then drops: app.1.2 followed by
    // ArchiveSuffix becomes app.1.2.exe and then app.1.2.
    std::string name = fs::path(ReplaceAll(archiveName, ArchiveSuffix, ".exe")).stem().string();
    // A name without the archive suffix must not unpack onto the archive itself.
    if (name == archiveName || name.empty()) name = archiveName + ".unpacked";
    return name;
}

}  // namespace launcher::infrastructure::selfupdate
