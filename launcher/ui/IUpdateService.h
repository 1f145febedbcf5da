#pragma once
// What the main window uses of the update engine: its runs and checks, its five events for the
// page, the pause switch, the language, the first-run rule, the options file now held and the
// launcher settings store. Every ...Async call blocks its caller (a worker, never the window
// thread); events arrive on the engine's threads.
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/core/CancellationToken.h"
#include "launcher/core/Event.h"
#include "launcher/core/Progress.h"
#include "launcher/domain/CheckType.h"
#include "launcher/domain/DiskSpaceErrorEventArgs.h"
#include "launcher/domain/ExtraFilesFoundEventArgs.h"
#include "launcher/domain/FileErrorsDetectedEventArgs.h"
#include "launcher/domain/InsufficientSpaceEventArgs.h"
#include "launcher/domain/NoMirrorsAvailableEventArgs.h"
#include "launcher/domain/OptionsFile.h"
#include "launcher/domain/UpdateProgress.h"
#include "launcher/infrastructure/persistence/OptionsRepository.h"

namespace launcher::ui {

class IUpdateService {
public:
    virtual ~IUpdateService() = default;

    virtual core::Event<domain::ExtraFilesFoundEventArgs>& ExtraFilesFound() = 0;
    // The run waits on the record's UserResponse (or its token).
    virtual core::Event<std::shared_ptr<domain::InsufficientSpaceEventArgs>>& InsufficientDiskSpace() = 0;
    virtual core::Event<domain::DiskSpaceErrorEventArgs>& DiskSpaceError() = 0;
    virtual core::Event<domain::NoMirrorsAvailableEventArgs>& NoMirrorsAvailable() = 0;
    virtual core::Event<domain::FileErrorsDetectedEventArgs>& FileErrorsDetected() = 0;

    // True when the run ended without failure; a run stopped by the token may return false or
    // raise OperationCanceled.
    virtual bool StartUpdateAsync(domain::CheckType checkType, core::IProgress<domain::UpdateProgress>& progress,
                                  const core::CancellationToken& cancellationToken) = 0;
    virtual domain::CheckType DetermineCheckTypeAutoAsync(const core::CancellationToken& cancellationToken) = 0;
    // (missing, corrupted) files of the patch lists; nothing changes.
    virtual std::pair<std::int32_t, std::int32_t> VerifyFilesAsync(domain::CheckType checkType,
                                                                   const core::CancellationToken& cancellationToken) = 0;
    virtual std::int32_t GetCurrentVersionAsync(const core::CancellationToken& cancellationToken) = 0;
    virtual std::int32_t GetLatestVersionAsync(const core::CancellationToken& cancellationToken) = 0;
    // Deletes game-relative files inside the game folder only; the number deleted.
    virtual std::int32_t DeleteExtraFilesAsync(const std::vector<std::string>& paths,
                                               const core::CancellationToken& cancellationToken) = 0;
    virtual void TogglePause() = 0;
    // The launcher setting "locale" and the locale of "updater.ini".
    virtual void SaveLocaleAsync(std::string_view language, const core::CancellationToken& cancellationToken) = 0;
    // True while the launcher settings hold no install path equal to the launcher's folder.
    virtual bool IsFirstRun() const = 0;
    // None before an options file was loaded.
    virtual std::shared_ptr<const domain::OptionsFile> GetCurrentOptions() const = 0;
    // "launcher-settings.json".
    virtual std::shared_ptr<infrastructure::persistence::OptionsRepository> OptionsRepository() const = 0;
};

}  // namespace launcher::ui
