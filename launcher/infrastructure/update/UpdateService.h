#pragma once
// The update engine: one object for the life of the process that brings the game folder in
// line with the service's patch lists. A run (StartUpdateAsync) loads the options file and the
// patch lists, verifies the local files, looks for extra files on a full check, checks the disk
// space, ranks the mirrors when much is due, downloads the archives one after the other while a
// worker thread unpacks and patches them, and saves the versions reached. It reports
// UpdateProgress records to the caller's sink and raises the events below for the page.
//
// Threads: every operation blocks its caller (never the window thread). A run verifies on up
// to half the processors and unpacks on one worker thread of its own, joined before the run
// ends; the progress sink is called from all of them at once and must accept that. Events are
// raised on the run's thread, which goes on when the handler returns. One run at a time: a new
// run cancels the one in progress and waits for it to end.
//
// Files: every game-relative path reaches the disk through FileSystemUtils::ResolveInside.
// Unpacked and patched files are written in the "tmp" folder of the game folder and then
// renamed over their final path, so a game file is always either its old or its new content.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/core/CancellationToken.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Channel.h"
#include "launcher/core/Event.h"
#include "launcher/core/Progress.h"
#include "launcher/core/SemaphoreSlim.h"
#include "launcher/domain/CheckType.h"
#include "launcher/domain/DiskSpaceErrorEventArgs.h"
#include "launcher/domain/ExtraFilesFoundEventArgs.h"
#include "launcher/domain/FileError.h"
#include "launcher/domain/FileErrorsDetectedEventArgs.h"
#include "launcher/domain/InsufficientSpaceEventArgs.h"
#include "launcher/domain/MessageType.h"
#include "launcher/domain/NoMirrorsAvailableEventArgs.h"
#include "launcher/domain/OptionsFile.h"
#include "launcher/domain/UpdateProgress.h"
#include "launcher/infrastructure/compression/CompressionProviderFactory.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/network/IDownloadService.h"
#include "launcher/infrastructure/network/PauseTokenSource.h"
#include "launcher/infrastructure/parsers/OptionsFileParser.h"
#include "launcher/infrastructure/parsers/PatchFile.h"
#include "launcher/infrastructure/parsers/PatchListParser.h"
#include "launcher/infrastructure/update/UpdateEnvironment.h"
#include "launcher/infrastructure/persistence/OptionsRepository.h"
#include "launcher/infrastructure/persistence/UpdaterIniRepository.h"
#include "launcher/infrastructure/verification/IFileVerifier.h"
#include "launcher/infrastructure/verification/LocalPathList.h"

namespace launcher::infrastructure::update {

class UpdateService {
public:
    static constexpr std::string_view LogCategory = "Launcher.Infrastructure.Update.UpdateService";

    // Download failures other than 404 since the last success or domain switch before the
    // download phase switches the domain.
    static constexpr int32_t MAX_DOWNLOAD_ERRORS = 10;
    // Attempts of one options-file load.
    static constexpr int32_t MaxOptionsFileAttempts = 10;
    // Domain switches one run (or one load outside a run) may make; the count starts again
    // with every run. Mirrors are tried in turn on every request anyway, so a switch is only a
    // new attempt.
    static constexpr int32_t MaxDomainSwitches = 10;
    // Archives above this many bytes in total rank the mirrors first.
    static constexpr int64_t MirrorRankingThreshold = 104'857'600;
    static constexpr std::string_view ExtraFilesFileName = "extra_files.txt";
    static constexpr std::string_view MirrorTestFileName = "test.bin";

    using ProgressSink = core::IProgress<domain::UpdateProgress>;

    using Environment = UpdateEnvironment;

    // gameDirectory: none gives the working directory at construction. optionsFileName: the
    // options file's address relative to a mirror; none gives ProjectConfig::OptionsFileName.
    UpdateService(logging::Logger logger, logging::Logger localPathListLogger,
                  std::shared_ptr<network::IDownloadService> downloadService,
                  std::shared_ptr<verification::IFileVerifier> fileVerifier,
                  std::shared_ptr<persistence::OptionsRepository> optionsRepository,
                  std::shared_ptr<persistence::UpdaterIniRepository> updaterIniRepository,
                  std::shared_ptr<const parsers::PatchListParser> patchListParser,
                  std::shared_ptr<const parsers::OptionsFileParser> optionsFileParser,
                  std::shared_ptr<const compression::CompressionProviderFactory> compressionFactory,
                  std::optional<std::filesystem::path> gameDirectory = std::nullopt,
                  std::optional<std::string> optionsFileName = std::nullopt, Environment environment = {});
    // Cancels a run in progress and waits for it.
    ~UpdateService();
    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;

    // A full check found files that no patch list names.
    core::Event<domain::ExtraFilesFoundEventArgs> ExtraFilesFound;
    // The free space is short; the run waits for the answer in UserResponse (or its cancellation).
    core::Event<std::shared_ptr<domain::InsufficientSpaceEventArgs>> InsufficientDiskSpace;
    // A write failed for lack of space.
    core::Event<domain::DiskSpaceErrorEventArgs> DiskSpaceError;
    // No options file or patch list came from the mirrors, or the downloads ran out of mirrors.
    core::Event<domain::NoMirrorsAvailableEventArgs> NoMirrorsAvailable;
    // The run ended with per-file failures.
    core::Event<domain::FileErrorsDetectedEventArgs> FileErrorsDetected;

    // One check and update. True when nothing was to update, or everything was brought up to
    // date without a per-file failure; false otherwise, a cancelled or failed run having sent
    // its final report. A full check whose caller's token was cancelled raises
    // OperationCanceled instead (its "full_check_running" flag then stays set).
    bool StartUpdateAsync(domain::CheckType checkType, ProgressSink& progress,
                          const core::CancellationToken& cancellationToken = {});
    domain::CheckType DetermineCheckTypeAutoAsync(const core::CancellationToken& cancellationToken = {});
    domain::CheckType DetermineCheckTypeAsync(const domain::OptionsFile& serverOptions, std::string_view locale,
                                              const core::CancellationToken& cancellationToken = {});
    // Flips the pause switch of the downloads (verification and unpacking do not wait).
    void TogglePause();
    bool IsPaused() const;
    // Cancels the run in progress, if any.
    void CancelUpdate();
    const std::shared_ptr<persistence::OptionsRepository>& OptionsRepository() const noexcept {
        return _optionsRepository;
    }

    // Missing and damaged files of the patch lists (every entry hashed, one after the other;
    // nothing changes). Stops quietly on cancellation with the counts so far.
    std::pair<int32_t, int32_t> VerifyFilesAsync(domain::CheckType checkType,
                                                 const core::CancellationToken& cancellationToken = {});
    // Deletes the given game-relative files; paths that leave the game folder, folders and
    // files that are not there are skipped. Returns the number deleted.
    int32_t DeleteExtraFilesAsync(const std::vector<std::string>& filesToDelete,
                                  const core::CancellationToken& cancellationToken = {});
    // "CurrentVersion" of the launcher settings, 0 when absent.
    int32_t GetCurrentVersionAsync(const core::CancellationToken& cancellationToken = {});
    // The greatest version among the patch-list entries, 0 when none can be loaded.
    int32_t GetLatestVersionAsync(const core::CancellationToken& cancellationToken = {});
    // Stores the language in both settings stores.
    void SaveLocaleAsync(std::string_view locale, const core::CancellationToken& cancellationToken = {});
    bool IsFirstRun() const;
    // The options file of the last successful load; none before the first.
    std::shared_ptr<const domain::OptionsFile> GetCurrentOptions() const;

    // Whether the game-relative path matches the file mask (see FileMask).
    static bool MatchesFileMask(std::string_view filePath, std::string_view mask);

    // The stages of a run, callable alone.

    // The options file from the mirrors (at most MaxOptionsFileAttempts attempts from
    // `attempt` on, a domain switch after each failed one), with its mirrors added to the
    // download service and the version overrides applied; none when it cannot be had.
    std::shared_ptr<const domain::OptionsFile> LoadOptionsFileAsync(int32_t attempt = 0,
                                                                    const core::CancellationToken& cancellationToken = {});
    // The entries of the base list, "all" and the current language, in that order, an entry
    // repeated across them once; empty when the load failed (the event is raised). progress
    // may be null.
    std::vector<parsers::PatchFile> LoadPatchListAsync(ProgressSink* progress,
                                                       const core::CancellationToken& cancellationToken = {});
    // Moves to the next domain; false once this run's switches are used up.
    bool TryNextDomainAsync(const core::CancellationToken& cancellationToken = {});
    // The entries to download, each the list's own or the delta patch for the present file;
    // records the intact ones in "pathlist.xml".
    std::vector<parsers::PatchFile> VerifyAndGetFilesToUpdateAsync(const std::vector<parsers::PatchFile>& patchFiles,
                                                                   domain::CheckType checkType, ProgressSink& progress,
                                                                   const core::CancellationToken& cancellationToken = {});
    // Files in the listed files' top folders that no entry names (soft-masked ones left out);
    // writes "extra_files.txt" when there are any. Follows no symbolic link to a folder.
    std::vector<std::string> FindExtraFilesAsync(const std::vector<parsers::PatchFile>& patchFiles,
                                                 const core::CancellationToken& cancellationToken = {});
    // True when there is room for the files (asking the page while there is not); false when
    // the page answered exit or the token was cancelled.
    bool CheckDiskSpaceAsync(const std::vector<parsers::PatchFile>& filesToUpdate,
                             const core::CancellationToken& cancellationToken = {});
    // Downloads, unpacks and patches the files; per-file failures go into the run's file errors.
    void DownloadAndUnpackFilesAsync(const std::vector<parsers::PatchFile>& filesToUpdate, ProgressSink& progress,
                                     const core::CancellationToken& cancellationToken = {});
    // The run's per-file failures so far, in the order recorded.
    std::vector<domain::FileError> FileErrors() const;
    void SaveCurrentVersionsAsync(const core::CancellationToken& cancellationToken = {});
    // "locale" of the launcher settings; when absent, "ru" or "en" after the user's locale, stored.
    std::string GetCurrentLanguageAsync(const core::CancellationToken& cancellationToken = {});
    void SaveProxyConfigAsync(const core::CancellationToken& cancellationToken = {});

    const std::filesystem::path& GameDirectory() const noexcept { return _gameDirectory; }

private:
    struct UnpackItem {
        parsers::PatchFile File;
        std::filesystem::path ArchivePath;
        std::filesystem::path DestinationPath;
    };
    using UnpackQueue = core::Channel<UnpackItem>;
    struct ExtraFilesScan;

    bool Run(domain::CheckType checkType, ProgressSink& progress, const core::CancellationToken& token);
    void ReportFailure(const std::exception* error, ProgressSink& progress, const core::CancellationToken& callerToken);
    void ProcessUnpackQueueAsync(UnpackQueue& queue, ProgressSink& progress, const core::CancellationToken& token);
    void UnpackFileAsync(const parsers::PatchFile& patchFile, const std::filesystem::path& archivePath,
                         const std::filesystem::path& destinationPath, UnpackQueue& queue, ProgressSink& mainProgress,
                         const core::CancellationToken& token);
    void ScanDirectory(const std::filesystem::path& folder, const std::string& dirName, const std::string& subPath,
                       const ExtraFilesScan& scan, std::vector<std::string>& extraFiles,
                       const core::CancellationToken& token) const;
    void WriteExtraFilesReport(const std::vector<std::string>& extraFiles, const core::CancellationToken& token);
    void SaveReachedVersion(int32_t version, const core::CancellationToken& token);
    void AddFileError(domain::FileError error);
    size_t FileErrorCount() const;
    std::string DriveRoot() const;
    void ResetDomainSwitches();
    domain::UpdateProgress Report(std::string status, domain::MessageType type, int32_t current, int32_t total,
                                  bool withPause = false) const;

    logging::Logger _logger;
    std::shared_ptr<network::IDownloadService> _downloadService;
    std::shared_ptr<verification::IFileVerifier> _fileVerifier;
    std::shared_ptr<const parsers::PatchListParser> _patchListParser;
    std::shared_ptr<const parsers::OptionsFileParser> _optionsFileParser;
    std::shared_ptr<persistence::OptionsRepository> _optionsRepository;
    std::shared_ptr<persistence::UpdaterIniRepository> _updaterIniRepository;
    std::unique_ptr<verification::LocalPathList> _localPathList;
    std::shared_ptr<const compression::CompressionProviderFactory> _compressionFactory;
    std::filesystem::path _gameDirectory;
    std::string _optionsFileName;
    Environment _environment;
    network::PauseTokenSource _pauseTokenSource;

    // The run in progress: its source (cancelled by a newer run or CancelUpdate) and the lock
    // that keeps runs one at a time.
    mutable std::mutex _runSourceLock;
    std::shared_ptr<core::CancellationTokenSource> _runSource;
    core::SemaphoreSlim _runLock;

    std::atomic<int32_t> _downloadErrorCount{0};
    std::atomic<int32_t> _mainDomainIdx{0};
    std::atomic<int32_t> _domainIdx{0};
    std::atomic<int32_t> _loginIdx{0};
    std::atomic<int32_t> _domainSwitchesLeft{MaxDomainSwitches};

    // The download phase's counters, shared with its unpack worker.
    std::atomic<int32_t> _downloadedFilesCount{0};
    std::atomic<int32_t> _totalFilesToDownload{0};
    std::atomic<int64_t> _totalBytesDownloaded{0};
    std::atomic<int64_t> _totalBytesSize{0};

    mutable std::mutex _fileErrorsLock;
    std::vector<domain::FileError> _fileErrors;

    mutable std::mutex _currentOptionsLock;
    std::shared_ptr<const domain::OptionsFile> _currentOptionsFile;
};

}  // namespace launcher::infrastructure::update
