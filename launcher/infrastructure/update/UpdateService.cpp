/*
 * Brings a game folder to the state described by the server's options file and patch lists. A run
 * loads the lists, picks files by check type, checks disk space, downloads while one worker thread
 * unpacks, and saves the versions reached. The run lock admits one run at a time; a new start
 * cancels the older run and waits for it. The download loop and the worker share a queue, counters
 * and a locked list of file errors. Errors of single files let the run go on, while other failures
 * leave by exception and are reported in one place.
 */
#include "launcher/infrastructure/update/UpdateService.h"

#include <cxxabi.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/AtomicFile.h"
#include "launcher/core/CaseFolding.h"
#include "launcher/core/Errors.h"
#include "launcher/core/Parallel.h"
#include "launcher/infrastructure/compression/CompressionType.h"
#include "launcher/infrastructure/network/DownloadProgress.h"
#include "launcher/infrastructure/update/FileMask.h"
#include "launcher/infrastructure/utils/FileSystemUtils.h"
#include "launcher/platform/UserLocale.h"

namespace launcher::infrastructure::update {
namespace {

namespace fs = std::filesystem;
using application::configuration::ProgramSwitches;
using application::configuration::ProjectConfig;
using compression::CompressionType;
using core::CancellationToken;
using domain::CheckType;
using domain::FileError;
using domain::FileErrorType;
using domain::MessageType;
using domain::UpdateProgress;
using parsers::PatchFile;
using utils::FileSystemUtils;

// What ERROR_DISK_FULL is as an HRESULT; logged for a full disk (ENOSPC, EDQUOT).
constexpr uint32_t DiskFullResult = 0x80070070;

// Recognises a full disk in two exception families: the launcher's own IoError with its errno, and
// std::system_error, of which the std::filesystem errors are a kind. An exceeded user quota counts
// as full too. Any other exception leaves code at 0, which equals neither value.
bool IsDiskFull(const std::exception& error) {
    int code = 0;
    if (const auto* io = dynamic_cast<const core::IoError*>(&error))
        code = io->Errno();
    else if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        code = system->code().value();
    return code == ENOSPC || code == EDQUOT;
}

// Counts the processors this process may run on, which an affinity mask can make fewer than the
// machine has: bound to 4 of 16, it gets 4.
int DefaultProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    // Reached when the mask could not be read, for instance on a machine with more processors than
    // cpu_set_t has bits. hardware_concurrency may return 0 for "unknown", so the result is raised
    // to at least 1.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// "ZstdProvider" for an object of launcher::infrastructure::compression::ZstdProvider.
std::string TypeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
    // The text has been copied into name by now. The demangled buffer comes from malloc, so it has
    // to go through free, which accepts the null of a failed demangling.
    std::free(demangled);
    const size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

// Looks at the name itself without following a link, so a dangling link still counts as present.
bool ExistsAtAll(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Follows links, unlike ExistsAtAll: a link to a regular file counts as a file, a dangling one
// does not. A lookup error gives false instead of an exception, so an unreachable path is handled
// like a missing file.
bool IsFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// For clean-up whose outcome does not decide anything: a missing file is no error, and a failed
// removal is dropped so that it cannot replace the exception a catch block is handling.
void RemoveQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

std::string LocalTimeText(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // The format yields 19 characters for a four-digit year, so 32 bytes leave room for the
    // terminator.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Prepares each mask once, so that matching a long list of paths does not fold the mask text again
// for each of them.
std::vector<FileMask> Compile(const std::vector<std::string>& masks) {
    std::vector<FileMask> compiled;
    compiled.reserve(masks.size());
    for (const auto& mask : masks) compiled.emplace_back(mask);
    return compiled;
}

// False for an empty list: without hard masks no file is hard, and without soft masks none is
// soft.
bool AnyMatches(const std::vector<FileMask>& masks, std::string_view path) {
    return std::any_of(masks.begin(), masks.end(), [&](const FileMask& mask) { return mask.Matches(path); });
}

// The unpack worker of one download phase: started with the phase, fed through its channel,
// joined on every way out of the phase.
class UnpackWorker {
public:
    // The thread starts here, so whatever the body captures must already exist and must outlive
    // the join. An exception leaving the body would end the process through std::terminate, so the
    // body has to catch its own.
    template <class Body>
    explicit UnpackWorker(Body body) : _thread(std::move(body)) {}
    // Destroying a std::thread that is still joinable terminates the process, hence the join. The
    // queue must be closed or the token cancelled before this point, or the wait has no end.
    ~UnpackWorker() { Join(); }
    UnpackWorker(const UnpackWorker&) = delete;
    UnpackWorker& operator=(const UnpackWorker&) = delete;

    // May be called repeatedly from the owning thread: the first join makes the thread unjoinable
    // and later calls do nothing. The download phase relies on this, since it joins by hand, in
    // CloseQueue and in the destructor.
    void Join() {
        if (_thread.joinable()) _thread.join();
    }

private:
    std::thread _thread;
};

}  // namespace

// What ScanDirectory compares a found file with. Known holds the normalized patch list names and
// ignores case; a file matching Soft is passed over unless it matches Hard as well.
struct UpdateService::ExtraFilesScan {
    std::unordered_set<std::string, core::CaseFolding::IgnoreCaseHash, core::CaseFolding::IgnoreCaseEqual> Known;
    std::vector<FileMask> Soft;
    std::vector<FileMask> Hard;
};

// Takes over its collaborators and fills the empty members of the environment with the system's
// versions, so that the other methods can call them without a test. Without a game folder the
// current directory is read once, here; a later change of directory does not move the
// installation.
UpdateService::UpdateService(logging::Logger logger, logging::Logger localPathListLogger,
                             std::shared_ptr<network::IDownloadService> downloadService,
                             std::shared_ptr<verification::IFileVerifier> fileVerifier,
                             std::shared_ptr<persistence::OptionsRepository> optionsRepository,
                             std::shared_ptr<persistence::UpdaterIniRepository> updaterIniRepository,
                             std::shared_ptr<const parsers::PatchListParser> patchListParser,
                             std::shared_ptr<const parsers::OptionsFileParser> optionsFileParser,
                             std::shared_ptr<const compression::CompressionProviderFactory> compressionFactory,
                             std::optional<fs::path> gameDirectory, std::optional<std::string> optionsFileName,
                             Environment environment)
    : _logger(std::move(logger)),
      _downloadService(std::move(downloadService)),
      _fileVerifier(std::move(fileVerifier)),
      _patchListParser(std::move(patchListParser)),
      _optionsFileParser(std::move(optionsFileParser)),
      _optionsRepository(std::move(optionsRepository)),
      _updaterIniRepository(std::move(updaterIniRepository)),
      _compressionFactory(std::move(compressionFactory)),
      _gameDirectory(gameDirectory ? std::move(*gameDirectory) : fs::current_path()),
      _optionsFileName(optionsFileName ? std::move(*optionsFileName) : std::string(ProjectConfig::OptionsFileName)),
      _environment(std::move(environment)) {
    // The checks test the members, because the parameters have been moved from by now.
    if (!_downloadService) throw core::ArgumentNullError("downloadService", "Value cannot be null.");
    if (!_fileVerifier) throw core::ArgumentNullError("fileVerifier", "Value cannot be null.");
    if (!_optionsRepository) throw core::ArgumentNullError("optionsRepository", "Value cannot be null.");
    if (!_updaterIniRepository) throw core::ArgumentNullError("updaterIniRepository", "Value cannot be null.");
    if (!_patchListParser) throw core::ArgumentNullError("patchListParser", "Value cannot be null.");
    if (!_optionsFileParser) throw core::ArgumentNullError("optionsFileParser", "Value cannot be null.");
    if (!_compressionFactory) throw core::ArgumentNullError("compressionFactory", "Value cannot be null.");
    if (!_environment.Clock) _environment.Clock = [] { return std::chrono::system_clock::now(); };
    if (_environment.ProcessorCount <= 0) _environment.ProcessorCount = DefaultProcessorCount();
    if (!_environment.Drive) _environment.Drive = [](const fs::path& folder) { return utils::DriveInfo::Of(folder); };
    if (!_environment.CultureName) _environment.CultureName = platform::UserLocale::FormattingCultureName;
    if (!_environment.PatchVersionOverrides)
        _environment.PatchVersionOverrides = [] { return ProgramSwitches::Current()->PatchVersionOverrides; };
    _localPathList = std::make_unique<verification::LocalPathList>(std::move(localPathListLogger), _gameDirectory);
}

// Cancels a run in progress and then waits for the run lock which that run holds. An exception
// must not leave a destructor, so a failed wait is dropped.
UpdateService::~UpdateService() {
    CancelUpdate();
    try {
        auto wait = _runLock.Acquire();
    } catch (...) {
        // Nothing to wait for.
    }
}

// ---------------------------------------------------------------------------------------------
// The run

UpdateProgress UpdateService::Report(std::string status, MessageType type, int32_t current, int32_t total,
                                     bool withPause) const {
    UpdateProgress report(std::move(status), type, current, total);
    // The pause state is read only for reports that ask for it; the others keep the default of
    // UpdateProgress.
    if (withPause) report.IsPaused = IsPaused();
    return report;
}

// Runs one update to its end. True means that Run found nothing to do or finished without file
// errors. A failure of the run comes back as false after ReportFailure has told the listeners; an
// exception can still leave through the last write of the full check mark.
bool UpdateService::StartUpdateAsync(CheckType checkType, ProgressSink& progress,
                                     const CancellationToken& cancellationToken) {
    // Linked to the caller's token, so the run stops for the caller's cancellation as well as for
    // CancelUpdate or a newer start.
    std::shared_ptr<core::CancellationTokenSource> runSource =
        core::CancellationTokenSource::CreateLinkedTokenSource(cancellationToken);
    {
        // Cancelling the old source and storing the new one happen under one lock. Of two
        // simultaneous starts the later therefore cancels the earlier, and CancelUpdate finds the
        // newest source.
        std::lock_guard lock(_runSourceLock);
        if (_runSource) _runSource->Cancel();
        _runSource = runSource;
    }
    struct ClearRunSource {
        UpdateService& service;
        const std::shared_ptr<core::CancellationTokenSource>& source;
        ~ClearRunSource() {
            std::lock_guard lock(service._runSourceLock);
            // A newer run may have put its own source here in the meantime; clearing that one
            // would leave the newer run out of reach of CancelUpdate.
            if (service._runSource == source) service._runSource.reset();
        }
    } clearRunSource{*this, runSource};
    const CancellationToken token = runSource->Token();

    // The older run has been cancelled; it ends before this one touches anything.
    std::optional<core::SemaphoreSlim::Lock> runLock;
    // A run can be cancelled while it still waits for its turn. It then ends with the cancelled
    // status before it has touched the file errors, the full check mark or the disk.
    try {
        runLock.emplace(_runLock.Acquire(token));
    } catch (const core::OperationCanceled&) {
        _logger.Information("Update cancelled");
        progress.Report(Report("Status_UpdateCancelled", MessageType::General, 0, 100));
        return false;
    }
    // Done with the lock held, so that a start which is still waiting does not refill the budget
    // of the run before it.
    ResetDomainSwitches();

    try {
        return Run(checkType, progress, token);
    } catch (const std::exception& error) {
        // The caller's token and not the run's: the run's is also cancelled by a newer start,
        // which does not mean that the caller gave up.
        ReportFailure(&error, progress, cancellationToken);
    } catch (...) {
        ReportFailure(nullptr, progress, cancellationToken);
    }
    // With the caller's token: a run the caller cancelled keeps its flag and ends with the
    // cancellation raised here.
    if (checkType == CheckType::FullCheck) _updaterIniRepository->SetFullCheckRunningAsync(false, cancellationToken);
    return false;
}

// Does the work of a run under the run lock. An expected stop, such as an empty list, refused disk
// space or file errors, returns false; other failures leave as exceptions for ReportFailure.
bool UpdateService::Run(CheckType checkType, ProgressSink& progress, const CancellationToken& token) {
    const bool fullCheck = checkType == CheckType::FullCheck;
    _logger.Information("Starting update with check type: {CheckType}", domain::CheckTypeName(checkType));
    {
        std::lock_guard lock(_fileErrorsLock);
        _fileErrors.clear();
    }
    // Marks the full check as under way before the first slow step, so that an interrupted one
    // leaves a trace in the settings. The mark is cleared at both regular ends below and by
    // StartUpdateAsync after a failure; the returns for an empty list and for too little space
    // leave it set.
    if (fullCheck) _updaterIniRepository->SetFullCheckRunningAsync(true, token);

    progress.Report(Report("Progress_LoadingPatchList", MessageType::General, 0, 100, true));
    const std::vector<PatchFile> patchFiles = LoadPatchListAsync(&progress, token);
    if (patchFiles.empty()) {
        _logger.Warning("No patch files loaded");
        return false;
    }

    progress.Report(Report("Progress_VerifyingFiles", MessageType::General, 0, static_cast<int32_t>(patchFiles.size())));
    const std::vector<PatchFile> filesToUpdate = VerifyAndGetFilesToUpdateAsync(patchFiles, checkType, progress, token);

    // The search comes before the disk space check, so listeners hear of extra files even when the
    // run stops there. Nothing is deleted here; that takes a separate call of
    // DeleteExtraFilesAsync.
    if (fullCheck) {
        std::vector<std::string> extraFiles = FindExtraFilesAsync(patchFiles, token);
        if (!extraFiles.empty()) ExtraFilesFound.Raise(domain::ExtraFilesFoundEventArgs(std::move(extraFiles)));
    }

    int32_t latestVersion = 0;
    // Taken over all listed files and not only those to be fetched: entries of version 40, 42 and
    // 41 give 42, even when only the one of version 40 is damaged.
    for (const auto& file : patchFiles) latestVersion = std::max(latestVersion, file.Version);

    // With nothing to fetch the server's versions are reached all the same, so they are saved.
    // Otherwise the next automatic check would meet the old difference and choose a medium check
    // again.
    if (filesToUpdate.empty()) {
        _logger.Information("All files up to date");
        progress.Report(Report("Progress_AllFilesUpToDate", MessageType::General, 100, 100));
        SaveCurrentVersionsAsync(token);
        SaveReachedVersion(latestVersion, token);
        if (fullCheck) _updaterIniRepository->SetFullCheckRunningAsync(false, token);
        return true;
    }

    _logger.Information("Need to update {Count} files", filesToUpdate.size());
    if (!CheckDiskSpaceAsync(filesToUpdate, token)) {
        _logger.Warning("Update cancelled due to insufficient disk space");
        progress.Report(Report("Status_UpdateCancelled", MessageType::General, 0, 100));
        return false;
    }

    int64_t totalDownloadSize = 0;
    for (const auto& file : filesToUpdate) totalDownloadSize += file.ArchiveSize;
    // Mirrors are ranked with a test file only when the archives add up to more than the
    // threshold; a total equal to it goes straight to the download.
    if (totalDownloadSize > MirrorRankingThreshold) {
        progress.Report(Report("Status_SelectingMirror", MessageType::General, 0, 100, true));
        _downloadService->OptimizeMirrorsAsync(std::string(MirrorTestFileName), token);
    }

    DownloadAndUnpackFilesAsync(filesToUpdate, progress, token);

    // The list versions are saved whatever the number of file errors, whereas the reached version
    // waits for a run without any. A later medium check therefore still covers entries above the
    // old reached version, the failed ones included. The worker has been joined by now, so the
    // error count is final.
    SaveCurrentVersionsAsync(token);
    const bool withoutErrors = FileErrorCount() == 0;
    if (withoutErrors) SaveReachedVersion(latestVersion, token);
    if (fullCheck) _updaterIniRepository->SetFullCheckRunningAsync(false, token);

    if (withoutErrors) {
        progress.Report(Report("Progress_UpdateCompleted", MessageType::General, 100, 100));
        _logger.Information("Update completed successfully");
        return true;
    }
    std::vector<FileError> errors = FileErrors();
    _logger.Warning("Update completed with {Count} file errors", errors.size());
    std::string message = domain::FileErrorsDetectedEventArgs::SummaryFor(errors.size());
    FileErrorsDetected.Raise(domain::FileErrorsDetectedEventArgs(std::move(errors), std::move(message)));
    progress.Report(Report("Progress_UpdateCompletedWithErrors", MessageType::General, 100, 100));
    return false;
}

// Turns a failure into a log entry, an event where one fits, and a closing status. The order of
// the tests matters: cancellation first, since it is no error, then a full disk, then exhausted
// mirrors, then the rest. error is null for a thrown object that is not a std::exception.
void UpdateService::ReportFailure(const std::exception* error, ProgressSink& progress,
                                  const CancellationToken& callerToken) {
    if (error != nullptr && dynamic_cast<const core::OperationCanceled*>(error) != nullptr) {
        _logger.Information("Update cancelled");
        progress.Report(Report("Status_UpdateCancelled", MessageType::General, 0, 100));
        return;
    }
    if (error != nullptr && IsDiskFull(*error)) {
        _logger.Error(*error, "Disk space error during update, HResult: 0x{HResult:X8}", DiskFullResult);
        DiskSpaceError.Raise(domain::DiskSpaceErrorEventArgs(error->what(), "download/unpack", DriveRoot()));
    } else if (error != nullptr && dynamic_cast<const core::InvalidOperationError*>(error) != nullptr &&
               std::string_view(error->what()).find("no more domains available") != std::string_view::npos) {
        // This case is recognised by words in the message that DownloadAndUnpackFilesAsync throws.
        // Changing the text in one place only would turn it into a plain failure without the
        // event.
        _logger.Error(*error, "All mirrors exhausted during update");
        // The event is kept back from a caller who has already cancelled; the error status below
        // is still reported.
        if (!callerToken.IsCancellationRequested()) {
            NoMirrorsAvailable.Raise(domain::NoMirrorsAvailableEventArgs(
                "All download mirrors are unavailable. Please check your internet connection or VPN settings.",
                domain::NoMirrorsErrorType::MirrorsUnavailable));
        }
    } else if (error != nullptr) {
        _logger.Error(*error, "Update failed");
    } else {
        _logger.Error("Update failed");
    }
    progress.Report(Report("Status_Error", MessageType::General, 0, 100));
}

// A download sees the change through the pause token it was given. The unpack worker gets no such
// token and goes on with what is queued.
void UpdateService::TogglePause() {
    const bool paused = !_pauseTokenSource.IsPaused();
    _pauseTokenSource.SetIsPaused(paused);
    _logger.Information("Download paused: {IsPaused}", paused);
}

bool UpdateService::IsPaused() const { return _pauseTokenSource.IsPaused(); }

// Only asks the run to stop and does not wait for it; the run ends where it next looks at its
// token. Without an active run nothing happens.
void UpdateService::CancelUpdate() {
    std::lock_guard lock(_runSourceLock);
    if (_runSource) _runSource->Cancel();
}

// Returns a copy made under the lock, because the download loop and the unpack worker may add
// errors while a caller reads.
std::vector<FileError> UpdateService::FileErrors() const {
    std::lock_guard lock(_fileErrorsLock);
    return _fileErrors;
}

void UpdateService::AddFileError(FileError error) {
    std::lock_guard lock(_fileErrorsLock);
    _fileErrors.push_back(std::move(error));
}

size_t UpdateService::FileErrorCount() const {
    std::lock_guard lock(_fileErrorsLock);
    return _fileErrors.size();
}

// Called while a failure is being reported, so a lookup that fails must not throw in turn; it
// gives "/" instead.
std::string UpdateService::DriveRoot() const {
    try {
        return _environment.Drive(_gameDirectory).Name;
    } catch (const std::exception&) {
        return "/";
    }
}

// ---------------------------------------------------------------------------------------------
// Check type

CheckType UpdateService::DetermineCheckTypeAutoAsync(const CancellationToken& cancellationToken) {
    ResetDomainSwitches();
    const auto options = LoadOptionsFileAsync(0, cancellationToken);
    // With the server's versions unknown there is nothing to compare, so the lightest check is
    // chosen, which looks only at missing and hard-checked files.
    if (!options) {
        _logger.Warning("Failed to load options file, defaulting to QUICK_CHECK");
        return CheckType::QuickCheck;
    }
    const std::string currentLanguage = GetCurrentLanguageAsync(cancellationToken);
    return DetermineCheckTypeAsync(*options, currentLanguage, cancellationToken);
}

// Compares the list versions saved earlier with those of the options file: no saved base version
// means a full check, a difference a medium one, equality a quick one. A saved base of 105 against
// 106 on the server gives a medium check; with 105 on both sides the language list is compared
// next, then the list for all languages.
CheckType UpdateService::DetermineCheckTypeAsync(const domain::OptionsFile& serverOptions, std::string_view locale,
                                                 const CancellationToken& cancellationToken) {
    const auto saved = _updaterIniRepository->GetClientVersionsAsync(cancellationToken);
    if (!saved.Base) {
        _logger.Information("No saved client version found, using FULL_CHECK");
        return CheckType::FullCheck;
    }
    const int32_t serverBase = serverOptions.GetPatchListVersion("");
    const int32_t serverLang = serverOptions.GetPatchListVersion(locale);
    const int32_t serverLangAll = serverOptions.GetPatchListVersion("all");
    _logger.Information(
        "Version comparison - Saved: base={SavedBase}, lang={SavedLang}, langAll={SavedLangAll}; Server: "
        "base={ServerBase}, lang={ServerLang}, langAll={ServerLangAll}",
        saved.Base, saved.Lang, saved.LangAll, serverBase, serverLang, serverLangAll);
    if (*saved.Base != serverBase) {
        _logger.Information("Base version mismatch ({Saved} != {Server}), using MEDIUM_CHECK", *saved.Base, serverBase);
        return CheckType::MediumCheck;
    }
    // A language version that has never been saved does not count as a difference, so its absence
    // alone forces no medium check.
    if (saved.Lang && *saved.Lang != serverLang) {
        _logger.Information("Language version mismatch ({Saved} != {Server}), using MEDIUM_CHECK", *saved.Lang,
                            serverLang);
        return CheckType::MediumCheck;
    }
    if (saved.LangAll && *saved.LangAll != serverLangAll) {
        _logger.Information("Language All version mismatch ({Saved} != {Server}), using MEDIUM_CHECK", *saved.LangAll,
                            serverLangAll);
        return CheckType::MediumCheck;
    }
    _logger.Information("All versions match, using QUICK_CHECK");
    return CheckType::QuickCheck;
}

// ---------------------------------------------------------------------------------------------
// Loading the options file and the patch lists

void UpdateService::ResetDomainSwitches() { _domainSwitchesLeft = MaxDomainSwitches; }

// Fetches and parses the options file, moving to the next domain after an empty download or an
// exception. Two limits end the loop: the number of attempts, counted from the given one, and the
// shared budget of domain switches. A null result means that no usable file was found; a parsed
// file is published for GetCurrentOptions before it is returned.
std::shared_ptr<const domain::OptionsFile> UpdateService::LoadOptionsFileAsync(int32_t attempt,
                                                                               const CancellationToken& token) {
    for (;; ++attempt) {
        if (attempt >= MaxOptionsFileAttempts) {
            _logger.Error("Failed to download options file from all domains after {Attempts} attempts", attempt);
            return nullptr;
        }
        try {
            const std::optional<std::string> content = _downloadService->DownloadStringAsync(_optionsFileName, token);
            if (!content || content->empty()) {
                _logger.Warning("Failed to download options file: {FileName} (attempt {Attempt}/{Max}), trying next domain",
                                _optionsFileName, attempt + 1, MaxOptionsFileAttempts);
                if (TryNextDomainAsync(token)) continue;
                _logger.Error("Failed to download options file from all domains: {FileName}", _optionsFileName);
                return nullptr;
            }
            std::shared_ptr<domain::OptionsFile> options = _optionsFileParser->ParseAsync(*content, token);
            // A null from the parser ends the load at once; no other domain is tried for it.
            if (!options) return nullptr;

            if (!options->DomainUrlList.empty()) {
                // The local list grows along with the service's, so a mirror named twice in the
                // options file is added once. The comparison is by exact text: a trailing slash
                // makes it another mirror.
                std::vector<std::string> currentMirrors = _downloadService->GetCdnMirrorsAsync(token);
                for (const auto& mirror : options->DomainUrlList) {
                    if (std::find(currentMirrors.begin(), currentMirrors.end(), mirror) != currentMirrors.end())
                        continue;
                    _downloadService->AddMirror(mirror);
                    currentMirrors.push_back(mirror);
                    _logger.Information("Added mirror from options.xml: {Mirror}", mirror);
                }
            }

            if (const auto overrides = _environment.PatchVersionOverrides()) {
                // Overrides are looked up by the list's address and not by its language key. They
                // replace the version before the file is published, so the list download, the
                // choice of check type and the saved versions work with the overridden number.
                for (auto& [key, info] : options->PatchLists) {
                    const auto found = overrides->find(info.PatchListUrl);
                    if (found == overrides->end()) continue;
                    _logger.Information("Override patchlist version for '{Name}': {Original} -> {Override}",
                                        info.PatchListUrl, info.Version, found->second);
                    info.Version = found->second;
                }
            }

            {
                // Readers hold a shared pointer of their own, so storing a new file here does not
                // take the older one away from them. Once published, the object must not be
                // changed any more, because it is read without the lock.
                std::lock_guard lock(_currentOptionsLock);
                _currentOptionsFile = options;
            }
            SaveProxyConfigAsync(token);
            return options;
        } catch (const std::exception& error) {
            _logger.Error(error, "Error loading options file (attempt {Attempt}/{Max})", attempt + 1,
                          MaxOptionsFileAttempts);
        }
        // Outside the guard: a failure of the switch itself leaves the load.
        if (!TryNextDomainAsync(token)) return nullptr;
    }
}

// Loads up to three patch lists from the options file and joins them into one. A null progress
// means no reports. An exception, a cancellation included, ends as an empty result, which Run
// takes as the end of the run.
std::vector<PatchFile> UpdateService::LoadPatchListAsync(ProgressSink* progress, const CancellationToken& token) {
    // A domain switch starts the whole load again, the options file included.
    for (;;) {
        try {
            const auto options = LoadOptionsFileAsync(0, token);
            if (!options) {
                _logger.Error("Failed to load options file, cannot get patchlist URL");
                NoMirrorsAvailable.Raise(domain::NoMirrorsAvailableEventArgs(
                    "No update mirrors available. All download sources are unreachable.",
                    domain::NoMirrorsErrorType::MirrorsUnavailable));
                return {};
            }
            std::vector<PatchFile> allPatchFiles;
            const std::string currentLanguage = GetCurrentLanguageAsync(token);
            const std::array<std::string, 3> keys{"", "all", currentLanguage};
            constexpr int32_t totalLists = 3;
            bool restart = false;
            // restart belongs to the loop condition, so the continue after a domain switch leaves
            // this loop, and the outer one begins again. Lists already collected are local to that
            // round and are dropped, which keeps lists of two domains from being mixed.
            for (int32_t index = 0; index < totalLists && !restart; ++index) {
                const int32_t currentList = index + 1;
                const std::string& key = keys[static_cast<size_t>(index)];
                const std::string languageName = key.empty() ? "default" : key;
                const domain::PatchListInfo* entry = options->FindPatchList(key);
                // A key without a list is no failure: the remaining lists are still loaded and the
                // result simply lacks this one.
                if (entry == nullptr) {
                    _logger.Warning("No patchlist found in options.xml for language: {Language}", languageName);
                    continue;
                }
                // The version is a folder of the address: "patches" at version 57 gives
                // "patches/57/patchlist.txt". The parser below gets "patches/" without the version
                // as the base for the files themselves.
                const std::string patchListUrl = entry->PatchListUrl + "/" + std::to_string(entry->Version) + "/patchlist.txt";
                if (progress != nullptr) {
                    // The report counts the lists already done, so loading the first of three
                    // shows 0 of 3 and loading the last shows 2 of 3.
                    UpdateProgress report = Report("Progress_LoadingPatchListWithLanguage", MessageType::General,
                                                   currentList - 1, totalLists);
                    report.FormatParameters = std::vector<UpdateProgress::FormatParameter>{
                        languageName, int64_t{currentList}, int64_t{totalLists}};
                    progress->Report(report);
                }
                _logger.Information("Loading patchlist for language '{Language}': {PatchListUrl}", languageName,
                                    patchListUrl);
                const std::optional<std::string> content = _downloadService->DownloadStringAsync(patchListUrl, token);
                // A list that is not usable: the load starts again on the next domain, or gives up.
                const char* eventPrefix = nullptr;
                const char* exhaustedLog = nullptr;
                if (!content || content->empty()) {
                    _logger.Warning("Failed to download patchlist '{Language}': {PatchListUrl}", languageName, patchListUrl);
                    exhaustedLog = "Failed to download patchlist from all domains";
                    eventPrefix = "Failed to download patchlist: ";
                } else if (content->find("#end") == std::string::npos) {
                    // The end marker shows that the list arrived whole. A list cut short could
                    // pass for a shorter one, and a full check would then take the files missing
                    // from it for extra files.
                    _logger.Warning("PatchList validation failed: missing #end marker at {Url}", patchListUrl);
                    exhaustedLog = "Patchlist corrupted on all domains";
                    eventPrefix = "Patchlist corrupted: ";
                }
                if (eventPrefix != nullptr) {
                    // Each restart takes one switch from the shared budget, so the outer loop
                    // cannot go round forever on bad lists.
                    if (TryNextDomainAsync(token)) {
                        restart = true;
                        continue;
                    }
                    _logger.Error(exhaustedLog);
                    NoMirrorsAvailable.Raise(domain::NoMirrorsAvailableEventArgs(
                        eventPrefix + languageName, domain::NoMirrorsErrorType::PatchlistNotFound, entry->Version));
                    return {};
                }
                std::vector<PatchFile> patchFiles = _patchListParser->ParseAsync(
                    *content, entry->PatchListUrl + "/", options->DefaultCompressionType, token);
                _logger.Information("Loaded {Count} files from patchlist '{Language}'", patchFiles.size(), languageName);
                allPatchFiles.insert(allPatchFiles.end(), std::make_move_iterator(patchFiles.begin()),
                                     std::make_move_iterator(patchFiles.end()));
            }
            if (restart) continue;

            // Two equal entries would share one temporary archive; one of them is enough.
            const size_t dropped = _patchListParser->RemoveDuplicates(allPatchFiles);
            if (dropped > 0) _logger.Information("Dropped {Count} entries repeated across patch lists", dropped);
            if (options->DefaultCompressionType)
                _logger.Information("Using compression type override: {Type} (from options.xml)",
                                    *options->DefaultCompressionType);
            _logger.Information("Total patch files loaded: {Count}", allPatchFiles.size());
            return allPatchFiles;
        } catch (const std::exception& error) {
            _logger.Error(error, "Error loading patch list");
            return {};
        }
    }
}

// Advances the domain index and tells whether the budget still allowed a switch. The new index is
// saved and the download error count cleared in either case, so a false result does not mean that
// nothing changed.
bool UpdateService::TryNextDomainAsync(const CancellationToken& cancellationToken) {
    const int32_t index = ++_domainIdx;
    _logger.Information("Switching to next domain, new domain index: {DomainIdx}", index);
    SaveProxyConfigAsync(cancellationToken);
    _downloadErrorCount = 0;
    int32_t left = _domainSwitchesLeft.load();
    // Takes one from the budget without going below zero, even when two threads do so at once; a
    // failed exchange reloads left and tries again. With 2 left it stores 1 and the method returns
    // true; with 0 the loop is skipped and the result is false.
    while (left > 0 && !_domainSwitchesLeft.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

// ---------------------------------------------------------------------------------------------
// Verification

bool UpdateService::MatchesFileMask(std::string_view filePath, std::string_view mask) {
    return FileMask::Matches(filePath, mask);
}

std::vector<PatchFile> UpdateService::VerifyAndGetFilesToUpdateAsync(const std::vector<PatchFile>& patchFiles,
                                                                     CheckType checkType, ProgressSink& progress,
                                                                     const CancellationToken& token) {
    // Works in two passes: the first picks candidates by masks and check type, the second compares
    // their size and hash in parallel. For each bad file the result holds either its full entry or
    // a patch that fits the present content. The order of the result depends on which worker
    // finishes first.
    const int32_t currentVersion = GetCurrentVersionAsync(token);
    _localPathList->LoadAsync(token);
    const auto options = LoadOptionsFileAsync(0, token);

    struct Candidate {
        // Points into the caller's list instead of copying the entry; the list must stay unchanged
        // until the parallel loop has ended.
        const PatchFile* File;
        std::optional<fs::path> Path;  // resolved when first needed
    };
    // A folder on the way that links out of the game folder: the file is neither read nor written.
    auto resolve = [this](Candidate& entry) {
        if (!entry.Path) entry.Path = FileSystemUtils::TryResolveInside(_gameDirectory, entry.File->FileName);
        if (!entry.Path) _logger.Warning("Skipping {File}: its path leaves the game folder", entry.File->FileName);
        return entry.Path.has_value();
    };
    const std::vector<FileMask> softMasks = options ? Compile(options->SoftCheckFiles) : std::vector<FileMask>{};
    const std::vector<FileMask> hardMasks = options ? Compile(options->HardCheckFiles) : std::vector<FileMask>{};

    std::vector<Candidate> filesToCheck;
    filesToCheck.reserve(patchFiles.size());
    for (const auto& file : patchFiles) {
        if (!softMasks.empty() && AnyMatches(softMasks, file.FileName) && !AnyMatches(hardMasks, file.FileName))
            continue;
        Candidate entry{&file, std::nullopt};
        switch (checkType) {
            // A quick check accepts a file that exists and keeps only missing ones and those under
            // a hard mask. It therefore needs the path already here, while the other types leave
            // that to the parallel pass.
            case CheckType::QuickCheck:
                if (!resolve(entry)) continue;
                if (IsFile(*entry.Path) && !AnyMatches(hardMasks, file.FileName)) continue;
                break;
            case CheckType::MediumCheck:
                // Decided by version alone, without a look at the disk: with 42 reached, an entry
                // of version 42 is skipped and one of 43 is checked.
                if (file.Version <= currentVersion) continue;
                break;
            default:
                break;
        }
        filesToCheck.push_back(std::move(entry));
    }

    std::mutex resultsLock;
    std::vector<PatchFile> validFiles;
    std::vector<PatchFile> filesToUpdate;
    std::atomic<int32_t> processed{0};
    const auto total = static_cast<int32_t>(filesToCheck.size());
    // Half of the processors, but at least one: 8 give 4 workers, while 1 gives 0 by integer
    // division and is raised to 1.
    const int degree = std::max(1, _environment.ProcessorCount / 2);
    // Each candidate is handled by one worker, so its Path may be filled in without a lock; the
    // two result lists are shared and need one. Reports come from several threads, and a higher
    // count can arrive before a lower one, so the sink must cope with both.
    core::Parallel::ForEach(filesToCheck, degree, token, [&](Candidate& entry, const CancellationToken& inner) {
        const PatchFile& file = *entry.File;
        auto looked = [&] {
            const int32_t done = ++processed;
            progress.Report(Report("Progress_VerifyingFilesProgress", MessageType::Verification, done, total));
        };
        // A file whose path leaves the game folder goes into neither list but still counts as
        // looked at, or the progress would stop short of the total.
        if (!resolve(entry)) return looked();
        const std::string path = entry.Path->string();
        struct stat st {};
        const bool exists = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        // A missing file or a wrong size settles the matter without reading the content; only a
        // file of the right size has to be hashed.
        bool needsUpdate = !exists || static_cast<int64_t>(st.st_size) != file.Size;
        if (!needsUpdate) {
            if (_fileVerifier->VerifyFileAsync(path, file.Original, inner)) {
                std::lock_guard lock(resultsLock);
                validFiles.push_back(file);
            } else {
                needsUpdate = true;
            }
        }
        if (needsUpdate) {
            const PatchFile* chosen = &file;
            // A patch fits only the exact content it was made from, so the hash of the present
            // file selects it. With no patch for that hash, or no file at all, the full archive
            // stays chosen.
            if (file.HasDiffFiles() && exists) {
                const uint32_t oldChecksum = _fileVerifier->CalculateChecksumAsync(path, inner);
                if (const PatchFile* diff = file.GetDiffFile(oldChecksum)) chosen = diff;
            }
            std::lock_guard lock(resultsLock);
            filesToUpdate.push_back(*chosen);
        }
        looked();
    });

    // Written in one batch after the parallel pass, so the workers do not contend for the path
    // list.
    if (!validFiles.empty()) {
        _logger.Information("Caching {Count} valid files to pathlist.xml", validFiles.size());
        _localPathList->AddOrUpdateBatchAsync(validFiles, token);
    }
    return filesToUpdate;
}

std::pair<int32_t, int32_t> UpdateService::VerifyFilesAsync(CheckType, const CancellationToken& cancellationToken) {
    // Only counts and repairs nothing. Files are looked at whatever the masks say, and one whose
    // path leaves the game folder counts as missing. After a cancellation the two numbers cover
    // just the files reached until then.
    ResetDomainSwitches();
    const std::vector<PatchFile> patchFiles = LoadPatchListAsync(nullptr, cancellationToken);
    int32_t missingFiles = 0;
    int32_t corruptedFiles = 0;
    for (const auto& file : patchFiles) {
        if (cancellationToken.IsCancellationRequested()) break;
        const std::optional<fs::path> path = FileSystemUtils::TryResolveInside(_gameDirectory, file.FileName);
        if (!path || !IsFile(*path)) {
            ++missingFiles;
            continue;
        }
        try {
            if (!_fileVerifier->VerifyFileAsync(path->string(), file.Original, cancellationToken)) ++corruptedFiles;
        } catch (const core::OperationCanceled&) {
            break;
        }
    }
    return {missingFiles, corruptedFiles};
}

// ---------------------------------------------------------------------------------------------
// Extra files and disk space

std::vector<std::string> UpdateService::FindExtraFilesAsync(const std::vector<PatchFile>& patchFiles,
                                                            const CancellationToken& token) {
    // Uses the options published by the last load instead of fetching them again. Without them the
    // masks are unknown and soft files would be listed as extra, so the scan is left out.
    const std::shared_ptr<const domain::OptionsFile> options = GetCurrentOptions();
    if (!options) {
        _logger.Warning("Skipping extra files scan: options file not loaded");
        return {};
    }
    _logger.Information("Scanning for extra files not in patchlist...");

    ExtraFilesScan scan;
    std::vector<std::string> directoriesToScan;
    std::unordered_set<std::string, core::CaseFolding::IgnoreCaseHash, core::CaseFolding::IgnoreCaseEqual> seen;
    for (const auto& file : patchFiles) {
        std::string name = FileSystemUtils::NormalizePath(file.FileName);
        const std::string top = name.substr(0, name.find('\\'));
        if (!top.empty() && seen.insert(top).second) directoriesToScan.push_back(top);
        scan.Known.insert(std::move(name));
    }
    scan.Soft = Compile(options->SoftCheckFiles);
    scan.Hard = Compile(options->HardCheckFiles);

    std::vector<std::string> extraFiles;
    for (const auto& dirName : directoriesToScan) {
        token.ThrowIfCancellationRequested();
        const std::optional<fs::path> folder = FileSystemUtils::TryResolveInside(_gameDirectory, dirName);
        if (folder) ScanDirectory(*folder, dirName, {}, scan, extraFiles, token);
    }

    if (extraFiles.empty()) {
        _logger.Information("No extra files found");
        return extraFiles;
    }
    WriteExtraFilesReport(extraFiles, token);
    return extraFiles;
}

// Walks one folder and adds the files that no patch list names and no soft mask excuses. folder
// and dirName stay the same through the recursion while subPath grows, so each reported name
// starts at the game folder.
void UpdateService::ScanDirectory(const fs::path& folder, const std::string& dirName, const std::string& subPath,
                                  const ExtraFilesScan& scan, std::vector<std::string>& extraFiles,
                                  const CancellationToken& token) const {
    if (token.IsCancellationRequested()) return;
    const fs::path fullPath = subPath.empty() ? folder : folder / subPath;
    struct stat st {};
    // A link to a folder is never followed: it may lead out of the game folder or in a circle.
    if (::lstat(fullPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    try {
        // In name order, as the system the game was made for lists a folder.
        std::vector<fs::directory_entry> children;
        for (const auto& child : fs::directory_iterator(fullPath)) children.push_back(child);
        std::sort(children.begin(), children.end(),
                  [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
        for (const auto& child : children) {
            token.ThrowIfCancellationRequested();
            const std::string name = child.path().filename().string();
            const std::string ownSubPath = subPath.empty() ? name : subPath + "/" + name;
            // This is the status of the entry itself, so a link to a folder is not a directory
            // here and is not entered. The status call further down follows links: a link to a
            // regular file can be reported, while links to folders and dangling ones are passed
            // over.
            const fs::file_status status = child.symlink_status();
            if (fs::is_directory(status)) {
                ScanDirectory(folder, dirName, ownSubPath, scan, extraFiles, token);
                continue;
            }
            std::error_code ec;
            if (!fs::is_regular_file(child.status(ec))) continue;
            // The report written by an earlier scan must not list itself as an extra file.
            if (core::CaseFolding::EqualsIgnoreCase(name, ExtraFilesFileName)) continue;
            // Brought into the same form as the names in Known, or no lookup would succeed: folder
            // "system" with "logs/a.txt" becomes "system\logs\a.txt".
            const std::string relativePath = FileSystemUtils::NormalizePath(dirName + "/" + ownSubPath);
            if (scan.Known.contains(relativePath)) continue;
            if (AnyMatches(scan.Soft, relativePath) && !AnyMatches(scan.Hard, relativePath)) continue;
            extraFiles.push_back(relativePath);
            _logger.Debug("Extra file found: {File}", relativePath);
        }
    } catch (const std::exception& error) {
        // A folder that cannot be read loses only its own remaining entries. What was found so far
        // stays, and the folder above goes on with its next child.
        _logger.Warning(error, "Error scanning directory: {Path}", fullPath);
    }
}

// A failure to write the report is only logged, because the caller still has the list itself and
// raises the event from it.
void UpdateService::WriteExtraFilesReport(const std::vector<std::string>& extraFiles, const CancellationToken& token) {
    try {
        std::string text = "# Files not found in patchlist (Total: " + std::to_string(extraFiles.size()) + ")\r\n";
        text += "# Generated: " + LocalTimeText(_environment.Clock()) + "\r\n\r\n";
        for (const auto& file : extraFiles) text += file + "\r\n";
        token.ThrowIfCancellationRequested();
        core::AtomicFile::WriteAllText(FileSystemUtils::ResolveInside(_gameDirectory, ExtraFilesFileName), text);
        _logger.Information("Extra files list saved to extra_files.txt. Total: {Count}", extraFiles.size());
    } catch (const std::exception& error) {
        _logger.Warning(error, "Failed to create extra_files.txt");
    }
}

// Deletes the named files one by one and returns how many are gone. A failure or a refused path
// costs only that file, and a cancellation ends the loop with the count reached so far.
int32_t UpdateService::DeleteExtraFilesAsync(const std::vector<std::string>& filesToDelete,
                                             const CancellationToken& cancellationToken) {
    _logger.Information("Starting deletion of {Count} extra files", filesToDelete.size());
    int32_t deleted = 0;
    for (const auto& file : filesToDelete) {
        if (cancellationToken.IsCancellationRequested()) {
            _logger.Warning("Extra files deletion cancelled");
            break;
        }
        try {
            // Refused: "..", absolute and drive paths, and folders on the way that link outside.
            std::optional<fs::path> path = FileSystemUtils::TryResolveInside(_gameDirectory, file);
            if (!path && !FileSystemUtils::GetRelativePathError(file)) {
                // A link at the end may point anywhere; the link itself lies inside and may go.
                const std::string native = FileSystemUtils::ToNativePath(file);
                // The parent folder is resolved on its own and has to lie inside; the last part is
                // then examined without following it. For "data/link" these are the folder "data"
                // and the name "link"; without a separator the parent is the game folder. An empty
                // last part, or one that is no link, leaves the path refused.
                const size_t slash = native.rfind('/');
                const std::optional<fs::path> parent =
                    slash == std::string::npos ? std::optional<fs::path>(_gameDirectory)
                                               : FileSystemUtils::TryResolveInside(_gameDirectory, native.substr(0, slash));
                const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
                struct stat link {};
                if (parent && !name.empty()) {
                    const fs::path candidate = *parent / name;
                    if (::lstat(candidate.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) path = candidate;
                }
            }
            if (!path) continue;
            struct stat st {};
            if (::lstat(path->c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
                // A link goes, never what it points to.
                if (::unlink(path->c_str()) != 0) {
                    // Read at once, because building the message below may call functions that
                    // change errno.
                    const int error = errno;
                    throw core::IoError("Cannot delete " + path->string() + ": " + std::generic_category().message(error),
                                        error);
                }
                ++deleted;
                _logger.Debug("Deleted: {File}", file);
            } else {
                _logger.Warning("File not found, skipping: {File}", file);
            }
        } catch (const std::exception& error) {
            _logger.Error(error, "Failed to delete file: {File}", file);
        }
    }
    _logger.Information("Deleted {Deleted} out of {Total} files", deleted, filesToDelete.size());
    return deleted;
}

// Compares the space needed with the space available, and asks again as often as the user chooses
// to retry. False ends the run: the user declined or the run was cancelled.
bool UpdateService::CheckDiskSpaceAsync(const std::vector<PatchFile>& filesToUpdate, const CancellationToken& token) {
    for (;;) {
        if (token.IsCancellationRequested()) return false;
        try {
            int64_t largestArchiveSize = 0;
            int64_t totalUnpackedSize = 0;
            for (const auto& file : filesToUpdate) {
                largestArchiveSize = std::max(largestArchiveSize, file.ArchiveSize);
                totalUnpackedSize += file.Size;
            }
            // An archive is deleted once it is unpacked, so only the largest is added to the
            // unpacked sizes, plus a tenth in reserve. Archives of 100 and 300 MB that unpack to
            // 500 and 700 MB need (300 + 1200) * 1.1 = 1650 MB. Space that replaced files give
            // back is not taken into account.
            const auto requiredSpace =
                static_cast<int64_t>(static_cast<double>(largestArchiveSize + totalUnpackedSize) * 1.1);
            const utils::DriveInfo drive = _environment.Drive(_gameDirectory);
            const int64_t availableSpace = drive.AvailableFreeSpace;
            _logger.Information(
                "Disk space check - Required: {Required:N0} bytes ({RequiredMB:N2} MB), Available: {Available:N0} bytes "
                "({AvailableMB:N2} MB)",
                requiredSpace, static_cast<double>(requiredSpace) / 1048576.0, availableSpace,
                static_cast<double>(availableSpace) / 1048576.0);
            if (availableSpace >= requiredSpace) return true;
            _logger.Warning(
                "Insufficient disk space - Required: {Required:N0} bytes, Available: {Available:N0} bytes, Missing: "
                "{Missing:N0} bytes",
                requiredSpace, availableSpace, requiredSpace - availableSpace);
            // Shared with the listeners, which may keep the arguments and answer after Raise has
            // returned. The run stands still in Wait until then; if no answer comes, only a
            // cancellation ends the wait.
            auto args = std::make_shared<domain::InsufficientSpaceEventArgs>(requiredSpace, availableSpace, drive.Name);
            InsufficientDiskSpace.Raise(args);
            // A cancelled run stops waiting: the next run waits for this one to end.
            if (!args->UserResponse().Wait(token)) {
                _logger.Information("User chose to exit due to insufficient disk space");
                return false;
            }
            _logger.Information("User chose to retry disk space check");
        } catch (const core::OperationCanceled&) {
            return false;
        } catch (const std::exception& error) {
            _logger.Error(error, "Error checking disk space");
            // A measurement that fails does not stop the run; only a measured shortage or a
            // cancellation does.
            return true;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Download and unpack

void UpdateService::DownloadAndUnpackFilesAsync(const std::vector<PatchFile>& filesToUpdate, ProgressSink& progress,
                                                const CancellationToken& token) {
    // Downloads the files in turn on this thread while one worker unpacks them. A normal return
    // means that all entries were tried and the worker has ended, so the error list is complete;
    // downloads missing for another reason, or a cancellation, leave as an exception.
    int64_t totalBytes = 0;
    for (const auto& file : filesToUpdate) totalBytes += file.ArchiveSize;
    // The counters are set before the worker starts, because its reports read them from the other
    // thread.
    _totalFilesToDownload = static_cast<int32_t>(filesToUpdate.size());
    _downloadedFilesCount = 0;
    _totalBytesDownloaded = 0;
    _totalBytesSize = totalBytes;

    const fs::path tmpDirectory = FileSystemUtils::ResolveInside(_gameDirectory, "tmp");
    fs::create_directories(tmpDirectory);

    {
        UpdateProgress report = Report("", MessageType::General, 0, _totalFilesToDownload, true);
        report.TotalBytes = _totalBytesSize;
        progress.Report(report);
    }

    // The worker drains the queue until it is closed: on every way out of this phase, the
    // queue is closed and the worker joined before the phase ends.
    UnpackQueue queue;
    UnpackWorker worker([&] { ProcessUnpackQueueAsync(queue, progress, token); });
    // Declared after the queue and the worker and therefore destroyed before them. When an
    // exception leaves the loop, the queue is closed first, so the worker can finish and be
    // joined; joining an open queue would wait without end.
    struct CloseQueue {
        UnpackQueue& queue;
        UnpackWorker& worker;
        ~CloseQueue() {
            queue.Complete();
            worker.Join();
        }
    } closeQueue{queue, worker};

    // A file that two lists name is downloaded twice; each download gets an archive of its own
    // in "tmp" (named after its hash, so a later run resumes the same one), because the worker
    // may still have to read the first when the second arrives.
    std::unordered_map<std::string, int, core::CaseFolding::IgnoreCaseHash, core::CaseFolding::IgnoreCaseEqual>
        archiveNameUses;
    // Counted in advance so that the first of two equal names already gets the longer form. For
    // "a.zst" with archive hashes 111 and 222 the files become "a.zst.111" and "a.zst.222"; if the
    // hashes are equal too, the loop below appends "+" until the name is free.
    for (const auto& file : filesToUpdate) ++archiveNameUses[file.GetPath()];
    std::unordered_set<std::string, core::CaseFolding::IgnoreCaseHash, core::CaseFolding::IgnoreCaseEqual> tempNames;

    // Archives that failed as archives (wrong hash, 404): with the downloads, every entry tried.
    int32_t archiveErrors = 0;
    for (const auto& file : filesToUpdate) {
        // Leaves the loop without throwing; the comparison of counts after it finds the download
        // incomplete and turns it into a cancellation.
        if (token.IsCancellationRequested()) break;
        const std::string archiveName = file.GetPath();
        std::string tempName = archiveName;
        if (archiveNameUses[archiveName] > 1) tempName += "." + std::to_string(file.Checksum);
        while (!tempNames.insert(tempName).second) tempName += "+";
        const fs::path tempFilePath = FileSystemUtils::ResolveInside(tmpDirectory, tempName);
        const fs::path destinationPath = FileSystemUtils::ResolveInside(_gameDirectory, file.FileName);
        fs::create_directories(tempFilePath.parent_path());
        fs::create_directories(destinationPath.parent_path());

        // Only good archives raise the count, so after a failed one the next file is shown with
        // the same number.
        const int32_t current = _downloadedFilesCount + 1;
        {
            UpdateProgress report = Report("Progress_DownloadingFile", MessageType::Download, current,
                                           _totalFilesToDownload, true);
            report.CurrentFileName = archiveName;
            report.CurrentFileTotalBytes = file.ArchiveSize;
            progress.Report(report);
        }
        core::Progress<network::DownloadProgress> downloadProgress([&](const network::DownloadProgress& value) {
            UpdateProgress report = Report("Progress_DownloadingFile", MessageType::Download, current,
                                           _totalFilesToDownload, true);
            report.CurrentFileName = archiveName;
            report.CurrentFileBytes = value.BytesDownloaded;
            report.CurrentFileTotalBytes = value.TotalBytes;
            report.DownloadSpeed = value.BytesPerSecond;
            progress.Report(report);
        });
        const std::string url = file.UrlPath + FileSystemUtils::ToNativePath(file.FileName) + std::string(file.GetExtension());
        const network::DownloadResult result = _downloadService->DownloadFileAsync(
            url, tempFilePath, &downloadProgress, token, _pauseTokenSource.Token());

        if (result.Success) {
            // Any finished transfer clears the count, so it measures failures with no success
            // between them.
            _downloadErrorCount = 0;
            // Checksum is the hash of the archive, while Original, compared after unpacking, is
            // that of the finished file. Mixing them up would reject good files.
            const uint32_t archiveChecksum = _fileVerifier->CalculateChecksumAsync(tempFilePath.string(), token);
            if (archiveChecksum != file.Checksum) {
                _logger.Error("Archive checksum mismatch for {File}: expected 0x{Expected:X8}, got 0x{Actual:X8}",
                              archiveName, file.Checksum, archiveChecksum);
                AddFileError(FileError(archiveName, FileErrorType::CorruptedArchive));
                ++archiveErrors;
                // Removed so that a later run cannot resume from the bad bytes. The error belongs
                // to this file only, and the others go on.
                RemoveQuietly(tempFilePath);
                continue;
            }
            _totalBytesDownloaded += file.ArchiveSize;
            const int32_t downloaded = ++_downloadedFilesCount;
            {
                UpdateProgress report = Report("Progress_DownloadingFile", MessageType::Download, downloaded,
                                               _totalFilesToDownload);
                report.CurrentFileName = archiveName;
                report.CurrentFileBytes = file.ArchiveSize;
                report.CurrentFileTotalBytes = file.ArchiveSize;
                progress.Report(report);
            }
            {
                UpdateProgress report = Report("", MessageType::General, downloaded, _totalFilesToDownload);
                report.BytesDownloaded = _totalBytesDownloaded;
                report.TotalBytes = _totalBytesSize;
                progress.Report(report);
            }
            // From here on the archive belongs to the worker, which deletes it after unpacking;
            // this loop does not touch it again. The counters were raised before, so the worker's
            // reports already include this file.
            queue.Write(UnpackItem{file, tempFilePath, destinationPath});
            _logger.Debug("File downloaded and queued for unpacking: {File}", archiveName);
            continue;
        }
        // A 404 is recorded against the file and does not count towards a domain switch; the
        // remaining files are still tried.
        if (result.HttpStatusCode == 404) {
            _logger.Error("File not found on server (404): {File}", archiveName);
            AddFileError(FileError(archiveName, FileErrorType::NotFoundAtServer, 404));
            ++archiveErrors;
            continue;
        }
        _logger.Error("Failed to download {File}", archiveName);
        if (++_downloadErrorCount > MAX_DOWNLOAD_ERRORS) {
            _logger.Warning("Download errors exceeded {MaxErrors}, switching to next domain", MAX_DOWNLOAD_ERRORS);
            if (TryNextDomainAsync(token)) {
                _downloadedFilesCount = 0;
                _totalBytesDownloaded = 0;
                // Empties the queue so that the worker does not start on further files; the one in
                // hand is finished while the exception below closes the queue. That exception
                // lacks the words ReportFailure looks for, so it is not reported as exhausted
                // mirrors.
                while (queue.TryRead()) {
                }
                _logger.Information("Restarting update with new domain");
                throw core::InvalidOperationError("Too many download errors, switched domain and restarting");
            }
            throw core::InvalidOperationError("Download failed and no more domains available");
        }
        break;
    }

    const auto errorFilesCount = static_cast<int32_t>(FileErrorCount());
    const int32_t successfulDownloads = _downloadedFilesCount;
    const int32_t expectedDownloads = _totalFilesToDownload;
    if (errorFilesCount > 0) progress.Report(Report("", MessageType::Download, successfulDownloads, expectedDownloads));
    // Each entry must be either a download or a failed archive. Of 10 files, 8 downloads and 2
    // failed archives are complete, while 7 and 2 leave one unaccounted for. The general error
    // count cannot serve here, because it may include unpack errors of files that were also
    // counted as downloaded.
    if (successfulDownloads + archiveErrors < expectedDownloads) {
        if (token.IsCancellationRequested()) {
            _logger.Information("Download cancelled by user: {Downloaded}/{Total} files", successfulDownloads,
                                expectedDownloads);
            throw core::OperationCanceled();
        }
        _logger.Error("Download incomplete: {Downloaded}/{Total} files ({Errors} with errors)", successfulDownloads,
                      expectedDownloads, errorFilesCount);
        throw core::InvalidOperationError("Download failed and no more domains available");
    }
    if (errorFilesCount > 0) {
        _logger.Warning("Download completed with {Errors} file(s) with errors: {Downloaded}/{Total} successful",
                        errorFilesCount, successfulDownloads, expectedDownloads);
    }

    // Closing has to come before joining. The worker then empties the queue and ends, and its
    // errors are all recorded when Join returns.
    queue.Complete();
    worker.Join();
    _logger.Debug("All unpacking completed");
    // A cancelled worker leaves its queue as it is; the archives stay for the next run.
    token.ThrowIfCancellationRequested();

    std::error_code ec;
    // Reached only after all entries were tried and without a cancellation, so no interrupted
    // transfer is lost for a later run. A folder that cannot be removed does not spoil the result
    // and is only logged.
    fs::remove_all(tmpDirectory, ec);
    if (ec) {
        const core::IoError error("Cannot delete " + tmpDirectory.string() + ": " + ec.message(), ec.value());
        _logger.Warning(error, "Failed to delete tmp directory: {TmpDirectory}", tmpDirectory);
    } else {
        _logger.Information("Deleted tmp directory: {TmpDirectory}", tmpDirectory);
    }
}

// The body of the unpack worker: one file at a time, until the queue is closed and empty or the
// run is cancelled. A file that fails is logged, and the next one follows.
void UpdateService::ProcessUnpackQueueAsync(UnpackQueue& queue, ProgressSink& progress, const CancellationToken& token) {
    for (;;) {
        if (token.IsCancellationRequested()) return;
        std::optional<UnpackItem> item;
        try {
            item = queue.Read(token);
        } catch (const core::OperationCanceled&) {
            return;
        }
        // An empty result means closed and drained; as long as the queue is open, Read waits for
        // the next archive.
        if (!item) {
            _logger.Debug(
                "All files processed ({Downloaded} downloaded, {Errors} with errors) and queue empty, stopping unpack "
                "processor",
                _downloadedFilesCount.load(), FileErrorCount());
            return;
        }
        const PatchFile& file = item->File;
        _logger.Debug("Starting unpack: {File}", file.FileName);
        // Nothing may leave the worker's thread: the phase joins it and reads what it recorded.
        // An unpack that never began (its first report failed) left the file as it was.
        bool unpackBegan = false;
        try {
            UpdateProgress started = Report("Progress_UnpackingFile", MessageType::Unpack, _downloadedFilesCount,
                                            _totalFilesToDownload, true);
            started.CurrentFileName = file.FileName;
            // The file in hand has already left the queue and is added again for the display.
            started.UnpackQueueSize = static_cast<int32_t>(queue.Count()) + 1;
            started.CurrentFileTotalBytes = file.Size;
            progress.Report(started);
            // From here on UnpackFileAsync records its own errors, so the handlers below must not
            // add a second one for the same file. If the closing report fails after a good unpack,
            // the file is in place and only a log entry is made.
            unpackBegan = true;
            UnpackFileAsync(file, item->ArchivePath, item->DestinationPath, queue, progress, token);
            RemoveQuietly(item->ArchivePath);
            const auto queueSize = static_cast<int32_t>(queue.Count());
            UpdateProgress report = Report(queueSize > 0 ? "Progress_UnpackProgress" : "Progress_UnpackCompleted",
                                           MessageType::Unpack, _downloadedFilesCount, _totalFilesToDownload, true);
            report.UnpackQueueSize = queueSize;
            progress.Report(report);
            _logger.Debug("Unpack completed: {File}", file.FileName);
        } catch (const std::exception& error) {
            _logger.Error(error, "Error unpacking file {File}", file.FileName);
            if (!unpackBegan) AddFileError(FileError(file.FileName, FileErrorType::CorruptedFile));
        } catch (...) {
            _logger.Error("Error unpacking file {File}", file.FileName);
            if (!unpackBegan) AddFileError(FileError(file.FileName, FileErrorType::CorruptedFile));
        }
    }
}

// Unpacks or patches one archive into a side file, compares its hash and only then replaces the
// game file. Failures other than a cancellation are recorded as file errors before an exception is
// passed on to the worker loop. A missing provider or a wrong hash is recorded too, but returns
// normally.
void UpdateService::UnpackFileAsync(const PatchFile& patchFile, const fs::path& archivePath,
                                    const fs::path& destinationPath, UnpackQueue& queue, ProgressSink& mainProgress,
                                    const CancellationToken& token) {
    // The new content is written here and renamed over the destination once it is complete.
    const fs::path unpackedPath = archivePath.string() + ".unpacked";
    // The name under which a patch reads the old content: "data/a.pak" gives "data/a.pak.old".
    const fs::path oldFilePath = destinationPath.string() + ".old";
    const bool isPatch = patchFile.CompressionType == static_cast<int32_t>(CompressionType::ZstdDiff);
    try {
        _logger.Debug("UnpackFileAsync: File={File}, Compression={Compression}, Archive={Archive}, Destination={Destination}",
                      patchFile.FileName, patchFile.CompressionType, archivePath, destinationPath);
        const auto provider = _compressionFactory->GetProvider(static_cast<CompressionType>(patchFile.CompressionType));
        if (!provider) {
            _logger.Error("No compression provider for type {Type}", patchFile.CompressionType);
            // The file stays as it was, so the run must not pass it off as current.
            AddFileError(FileError(patchFile.FileName, FileErrorType::CorruptedFile));
            return;
        }
        const compression::ICompressionProvider& codec = *provider;
        _logger.Debug("Compression provider found: {Provider}", TypeName(typeid(codec)));

        core::Progress<int64_t> compressionProgress([&](const int64_t& bytes) {
            UpdateProgress report = Report("Progress_UnpackingFile", MessageType::Unpack, _downloadedFilesCount,
                                           _totalFilesToDownload, true);
            report.CurrentFileName = patchFile.FileName;
            report.UnpackQueueSize = static_cast<int32_t>(queue.Count());
            report.CurrentFileBytes = bytes;
            report.CurrentFileTotalBytes = patchFile.Size;
            mainProgress.Report(report);
        });
        // An interrupted run may have left a partial file under this name.
        RemoveQuietly(unpackedPath);

        if (!isPatch) {
            _logger.Debug("Decompressing archive file: {File}", patchFile.FileName);
            _logger.Debug("Starting decompression from {Archive} to {Destination}", archivePath, destinationPath);
            provider->DecompressAsync(archivePath.string(), unpackedPath.string(), &compressionProgress, token);
            _logger.Debug("Decompression completed: {File}", patchFile.FileName);
        } else {
            try {
                // The present file stays in place while the patch reads it through ".old".
                if (ExistsAtAll(destinationPath)) {
                    RemoveQuietly(oldFilePath);
                    // A hard link gives the content a second name while the first stays usable.
                    // link fails when the name is taken, hence the removal before it. Where hard
                    // links are not possible the file is renamed, and the destination is absent
                    // until the new content arrives. If the destination was absent from the start,
                    // an ".old" left by an earlier run serves as the base.
                    if (::link(destinationPath.c_str(), oldFilePath.c_str()) != 0) fs::rename(destinationPath, oldFilePath);
                }
                provider->ApplyPatchAsync(oldFilePath.string(), archivePath.string(), unpackedPath.string(),
                                          &compressionProgress, token);
            } catch (...) {
                RemoveQuietly(unpackedPath);
                std::error_code ec;
                // After a rename, ".old" is the only copy and must go back. After a link, the
                // destination still has the content and the second name can be removed. Deleting
                // ".old" without this test could destroy the only copy.
                if (ExistsAtAll(oldFilePath) && !ExistsAtAll(destinationPath))
                    fs::rename(oldFilePath, destinationPath, ec);
                else
                    RemoveQuietly(oldFilePath);
                throw;
            }
        }

        const uint32_t actualChecksum = _fileVerifier->CalculateChecksumAsync(unpackedPath.string(), token);
        // A wrong hash removes the present file as well. Even a quick check then finds it missing
        // and takes the full archive, since patches are considered only for an existing file.
        // There is no exception, so the rest of the queue is not affected.
        if (actualChecksum != patchFile.Original) {
            _logger.Error("File verification failed after unpack: {File} (expected: 0x{Expected:X8}, actual: 0x{Actual:X8})",
                          patchFile.FileName, patchFile.Original, actualChecksum);
            AddFileError(FileError(patchFile.FileName, FileErrorType::CorruptedFile));
            RemoveQuietly(unpackedPath);
            if (isPatch) RemoveQuietly(oldFilePath);
            std::error_code ec;
            // remove also returns false, but without an error code, for a name that is already
            // gone; only a real failure is worth the warning.
            if (ExistsAtAll(destinationPath) && !fs::remove(destinationPath, ec) && ec) {
                const core::IoError error("Cannot delete " + destinationPath.string() + ": " + ec.message(), ec.value());
                _logger.Warning(error, "Failed to delete corrupted unpacked file: {File}", patchFile.FileName);
            }
        } else {
            // Only content with the expected hash gets here. The path list is updated after the
            // replacement, so it does not describe a file that is not yet in place.
            core::AtomicFile::ReplaceWith(destinationPath, unpackedPath);
            if (isPatch) RemoveQuietly(oldFilePath);
            _localPathList->AddOrUpdateAsync(patchFile, token);
        }

        std::error_code ec;
        if (ExistsAtAll(archivePath) && !fs::remove(archivePath, ec) && ec) {
            const core::IoError error("Cannot delete " + archivePath.string() + ": " + ec.message(), ec.value());
            _logger.Warning(error, "Failed to delete archive file: {File}", archivePath);
        }
    } catch (const core::OperationCanceled&) {
        // A cancellation is no fault of the file, so no error is recorded; only the side file
        // goes, and the run ends through the token.
        RemoveQuietly(unpackedPath);
        throw;
    } catch (const std::exception& error) {
        RemoveQuietly(unpackedPath);
        _logger.Error(error, "Error unpacking file {File}", patchFile.FileName);
        // An unpack that did not finish leaves the old file (or none): never a success.
        AddFileError(FileError(patchFile.FileName, FileErrorType::CorruptedFile));
        throw;
    } catch (...) {
        RemoveQuietly(unpackedPath);
        AddFileError(FileError(patchFile.FileName, FileErrorType::CorruptedFile));
        throw;
    }
}

// ---------------------------------------------------------------------------------------------
// Versions and settings

int32_t UpdateService::GetCurrentVersionAsync(const CancellationToken& cancellationToken) {
    return _optionsRepository->GetInt32Async(persistence::OptionsRepository::CurrentVersionKey, cancellationToken);
}

// Loads the patch lists anew and returns the highest version in them, or 0 when they are empty or
// could not be loaded.
int32_t UpdateService::GetLatestVersionAsync(const CancellationToken& cancellationToken) {
    ResetDomainSwitches();
    int32_t latest = 0;
    for (const auto& file : LoadPatchListAsync(nullptr, cancellationToken)) latest = std::max(latest, file.Version);
    return latest;
}

// Returns the saved language, or derives one from the system's culture and saves it, so that later
// calls find it. The culture name is folded before the search: "ru-RU" gives "ru", while "de-DE"
// gives "en". The result also decides which language's patch list is loaded.
std::string UpdateService::GetCurrentLanguageAsync(const CancellationToken& cancellationToken) {
    std::optional<std::string> currentLanguage =
        _optionsRepository->GetStringAsync(persistence::OptionsRepository::LocaleKey, cancellationToken);
    if (currentLanguage && !currentLanguage->empty()) return *currentLanguage;
    const std::string systemLocale = _environment.CultureName();
    const std::string language =
        core::CaseFolding::Fold(systemLocale).find("ru") != std::string::npos ? "ru" : "en";
    _logger.Information("Auto-detected language from system locale: {Language}", language);
    SaveLocaleAsync(language, cancellationToken);
    return language;
}

// Writes the language to both settings stores so that they agree; GetCurrentLanguageAsync reads it
// back from the options repository alone.
void UpdateService::SaveLocaleAsync(std::string_view locale, const CancellationToken& cancellationToken) {
    _optionsRepository->SetAsync(persistence::OptionsRepository::LocaleKey, std::optional<std::string>(locale),
                                 cancellationToken);
    _optionsRepository->SaveAsync(cancellationToken);
    _updaterIniRepository->SaveLocaleAsync(locale, cancellationToken);
}

// Saves the three list versions that a later automatic check is compared with. The options file is
// loaded again for this; if that fails, nothing is saved and the next comparison uses the older
// values.
void UpdateService::SaveCurrentVersionsAsync(const CancellationToken& cancellationToken) {
    const std::string currentLanguage = GetCurrentLanguageAsync(cancellationToken);
    const auto options = LoadOptionsFileAsync(0, cancellationToken);
    if (!options) {
        _logger.Warning("Cannot save versions: failed to load options.xml");
        return;
    }
    const int32_t baseVersion = options->GetPatchListVersion("");
    const int32_t langVersion = options->GetPatchListVersion(currentLanguage);
    const int32_t langAllVersion = options->GetPatchListVersion("all");
    _optionsRepository->SetAsync(persistence::OptionsRepository::CurrentClientVersionKey, baseVersion, cancellationToken);
    _optionsRepository->SetAsync(persistence::OptionsRepository::CurrentClientLangVersionKey, langVersion,
                                 cancellationToken);
    _optionsRepository->SetAsync(persistence::OptionsRepository::CurrentClientLangAllVersionKey, langAllVersion,
                                 cancellationToken);
    _optionsRepository->SaveAsync(cancellationToken);
    _updaterIniRepository->SaveVersionsAsync(baseVersion, langVersion, langAllVersion, currentLanguage,
                                             cancellationToken);
}

// Stores the version that a medium check starts from: with 42 saved, it passes over entries of
// version 42 and lower.
void UpdateService::SaveReachedVersion(int32_t version, const CancellationToken& token) {
    // Only a run that left every file good may move it: a medium check skips what it covers.
    _optionsRepository->SetAsync(persistence::OptionsRepository::CurrentVersionKey, version, token);
    _optionsRepository->SaveAsync(token);
}

void UpdateService::SaveProxyConfigAsync(const CancellationToken& cancellationToken) {
    // Each index is read once, so the log line and the saved values agree even if another thread
    // switches the domain in between.
    const int32_t mainIdx = _mainDomainIdx;
    const int32_t domainIdx = _domainIdx;
    const int32_t loginIdx = _loginIdx;
    _logger.Information("Saving proxy config - MainDomainIdx: {MainIdx}, DomainIdx: {DomainIdx}, LoginIdx: {LoginIdx}",
                        mainIdx, domainIdx, loginIdx);
    _updaterIniRepository->SaveProxyIndicesAsync(mainIdx, domainIdx, loginIdx, cancellationToken);
}

bool UpdateService::IsFirstRun() const { return _optionsRepository->IsFirstRun(); }

// Null until an options file has been loaded. The pointer is copied under the lock and keeps its
// file alive after a newer one has taken its place.
std::shared_ptr<const domain::OptionsFile> UpdateService::GetCurrentOptions() const {
    std::lock_guard lock(_currentOptionsLock);
    return _currentOptionsFile;
}

}  // namespace launcher::infrastructure::update
