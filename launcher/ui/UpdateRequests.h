#pragma once
// The page's update requests, and the update engine's progress reports and events turned into
// messages for the page. Part of the main window, which routes the requests here and attaches
// the engine's events when it is made.
//
// Each "start-update", "full-check" and "start-full-check" cancels the cancellation source of
// the request before it and installs its own in one step, and passes only its own token to the
// engine: a newer update request always stops an older one.
//
// Threads: the pool handlers and the engine's reports and events arrive on workers and engine
// threads at the same time; "cancel-update", "disk-space-response" and "reset-blocked-mirrors"
// run on the window thread. Everything this group sends leaves through one queue, drained by
// one worker at a time, so the page sees the reports, events and answers in the order they
// were made and no engine thread waits for the window.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "launcher/core/CancellationTokenSource.h"
#include "launcher/domain/CheckType.h"
#include "launcher/domain/DiskSpaceErrorEventArgs.h"
#include "launcher/domain/ExtraFilesFoundEventArgs.h"
#include "launcher/domain/FileErrorsDetectedEventArgs.h"
#include "launcher/domain/InsufficientSpaceEventArgs.h"
#include "launcher/domain/NoMirrorsAvailableEventArgs.h"
#include "launcher/domain/ProgressFilter.h"
#include "launcher/domain/UpdateProgress.h"
#include "launcher/domain/WebMessage.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/network/IDownloadService.h"
#include "launcher/ui/IUpdateService.h"

namespace launcher::ui {

class MainForm;

class UpdateRequests {
public:
    // "cancel-update" closes the launcher this long after cancelling.
    static constexpr std::chrono::milliseconds CloseDelayAfterCancel{1000};

    struct Options {
        // "--skip-update".
        bool SkipGameUpdate = false;
        // Of the sizes in "insufficient-disk-space".
        char DecimalSeparator = '.';
        // The progress throttle's clock; empty: the monotonic clock.
        domain::ProgressFilter::Clock Clock{};
    };

    // The logger is the main window's. downloadService may be null.
    UpdateRequests(MainForm& form, infrastructure::logging::Logger logger, std::shared_ptr<IUpdateService> updateService,
                   std::shared_ptr<infrastructure::network::IDownloadService> downloadService, Options options);
    UpdateRequests(const UpdateRequests&) = delete;
    UpdateRequests& operator=(const UpdateRequests&) = delete;

    // "full" and "medium" in any letter case; anything else, none included, is a quick check.
    static domain::CheckType ParseCheckType(const std::optional<std::string>& text);

    // Pool handlers; each catches its own failures.
    // "check-updates": counts missing and damaged files, changing nothing.
    void HandleCheckUpdatesAsync(const domain::WebMessage& message);
    // "start-update": the given check type, or the engine's choice when none is given.
    void HandleStartUpdateAsync(const domain::WebMessage& message);
    // "full-check", "start-full-check".
    void HandleFullCheckAsync();
    void HandleGetUpdateStatusAsync();
    // Empty entries of the list are skipped; nothing is answered.
    void HandleDeleteExtraFilesAsync(const domain::WebMessage& message);

    // Window-thread handlers.
    // Cancels the running update and closes the launcher a second later.
    void HandleCancelUpdate();
    // Answers the engine's open disk-space question: "retry" exactly checks again, anything
    // else ends the launcher. A failure reaches the bridge.
    void HandleDiskSpaceResponse(const domain::WebMessage& message);
    void HandleResetBlockedMirrors();

    // The engine's events (engine threads).
    void OnExtraFilesFound(const domain::ExtraFilesFoundEventArgs& e);
    void OnInsufficientDiskSpace(const std::shared_ptr<domain::InsufficientSpaceEventArgs>& e);
    void OnDiskSpaceError(const domain::DiskSpaceErrorEventArgs& e);
    void OnNoMirrorsAvailable(const domain::NoMirrorsAvailableEventArgs& e);
    void OnFileErrorsDetected(const domain::FileErrorsDetectedEventArgs& e);
    // The progress sink's target: small unpack reports dropped, in-progress reports at most
    // once per 500 ms.
    void OnUpdateProgress(const domain::UpdateProgress& report);

    // The window is going: cancels the running update, and any later one at once.
    void CancelForDisposal();

private:
    std::shared_ptr<core::CancellationTokenSource> InstallCancellation();
    template <class T>
    void Post(T message);
    void Enqueue(std::function<void()> send);
    void DrainOutbox();

    MainForm& _form;
    infrastructure::logging::Logger _logger;
    std::shared_ptr<IUpdateService> _updateService;
    std::shared_ptr<infrastructure::network::IDownloadService> _downloadService;
    Options _options;
    domain::ProgressFilter _progressFilter;

    std::mutex _cancellationLock;
    std::shared_ptr<core::CancellationTokenSource> _updateCancellation;
    bool _disposed = false;

    std::mutex _pendingLock;
    std::shared_ptr<domain::InsufficientSpaceEventArgs> _pendingSpaceCheckEvent;

    std::mutex _outboxLock;
    std::deque<std::function<void()>> _outbox;
    bool _draining = false;
};

}  // namespace launcher::ui
