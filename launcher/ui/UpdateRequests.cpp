/*
 * Runs the page's update requests against the update service and reports back through one outbox.
 * A handler that starts a run first swaps in a fresh cancellation source, then calls the service,
 * whose reports and events come back through the On methods. Answers, reports and errors go
 * through Post into Enqueue, and DrainOutbox hands them to the form in queue order. Three mutexes
 * guard separate state: the cancellation source with the disposal flag, the open disk-space
 * question, and the outbox. No method holds two of them at once, and cancelling, answering and
 * sending happen after the lock is released.
 */
#include "launcher/ui/UpdateRequests.h"

#include <utility>
#include <vector>

#include "launcher/core/Errors.h"
#include "launcher/core/Progress.h"
#include "launcher/domain/CheckTypeParser.h"
#include "launcher/domain/FullCheckCompletedMessage.h"
#include "launcher/domain/HostMessageFactory.h"
#include "launcher/domain/UpdateCancelledMessage.h"
#include "launcher/domain/UpdateCheckResultMessage.h"
#include "launcher/domain/UpdateCompletedMessage.h"
#include "launcher/domain/UpdateErrorMessage.h"
#include "launcher/domain/UpdateStatusMessage.h"
#include "launcher/ui/MainForm.h"
#include "launcher/ui/RequestLogText.h"

namespace launcher::ui {
namespace {

using domain::CheckType;
using domain::HostMessageFactory;

// A caller that sets no clock gets steady_clock, which changes to the wall clock cannot move
// backwards, so the filter's intervals stay sound.
domain::ProgressFilter::Clock ClockOrDefault(domain::ProgressFilter::Clock clock) {
    if (clock) return clock;
    return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace

// _progressFilter reads _options.Clock because the options parameter has been moved from by then.
// This relies on _options being declared before _progressFilter in the class.
UpdateRequests::UpdateRequests(MainForm& form, infrastructure::logging::Logger logger,
                               std::shared_ptr<IUpdateService> updateService,
                               std::shared_ptr<infrastructure::network::IDownloadService> downloadService,
                               Options options)
    : _form(form),
      _logger(std::move(logger)),
      _updateService(std::move(updateService)),
      _downloadService(std::move(downloadService)),
      _options(std::move(options)),
      _progressFilter(ClockOrDefault(_options.Clock)) {}

CheckType UpdateRequests::ParseCheckType(const std::optional<std::string>& text) {
    return domain::CheckTypeParser::Parse(text);
}

// ---- The cancellation source ----

std::shared_ptr<core::CancellationTokenSource> UpdateRequests::InstallCancellation() {
    // The new source is returned as well as stored: a later request may replace the member while
    // this run still needs its own source.
    auto mine = std::make_shared<core::CancellationTokenSource>();
    std::shared_ptr<core::CancellationTokenSource> previous;
    bool disposed = false;
    {
        std::lock_guard lock(_cancellationLock);
        // The swap and the read of _disposed share one lock with CancelForDisposal. Either
        // disposal comes later and finds this source in _updateCancellation, or it came first and
        // _disposed is already true here, so no run slips between the two.
        previous = std::exchange(_updateCancellation, mine);
        disposed = _disposed;
    }
    // Outside the lock: cancelling runs the old run's callbacks.
    if (previous) previous->Cancel();
    // A run begun after disposal thus gets a source that is cancelled before the service sees its
    // token.
    if (disposed) mine->Cancel();
    return mine;
}

void UpdateRequests::CancelForDisposal() {
    std::shared_ptr<core::CancellationTokenSource> current;
    {
        std::lock_guard lock(_cancellationLock);
        _disposed = true;
        current = _updateCancellation;
    }
    if (current) current->Cancel();
}

// ---- Sending in order ----

template <class T>
void UpdateRequests::Post(T message) {
    // The lambda owns the message, so the poster can return before it is sent. The form is held by
    // reference and must outlive the queued entries.
    Enqueue([&form = _form, message = std::move(message)] { form.SendMessageToWeb(message); });
}

// Appends the entry and starts a drain if none is under way. Of three messages posted in quick
// succession, the first sets _draining and asks for a worker; the other two just join the queue
// while that worker is still active.
void UpdateRequests::Enqueue(std::function<void()> send) {
    {
        std::lock_guard lock(_outboxLock);
        _outbox.push_back(std::move(send));
        if (_draining) return;
        _draining = true;
    }
    try {
        _form.RunOnPool([this] { DrainOutbox(); });
    } catch (...) {
        // No worker is coming, so the waiting entries are dropped and the flag is cleared. Left
        // true, it would make later calls return early and nothing would be sent again.
        std::lock_guard lock(_outboxLock);
        _outbox.clear();
        _draining = false;
        throw;
    }
}

void UpdateRequests::DrainOutbox() {
    while (true) {
        std::function<void()> send;
        {
            std::lock_guard lock(_outboxLock);
            // The empty check and the reset of _draining happen under one lock. A message is
            // therefore either seen by this loop or finds _draining false and starts a new worker;
            // it cannot be stranded in between.
            if (_outbox.empty()) {
                _draining = false;
                return;
            }
            // Taken out under the lock but run after its release, so posters do not wait while a
            // message is being sent.
            send = std::move(_outbox.front());
            _outbox.pop_front();
        }
        send();  // SendMessageToWeb never throws
    }
}

// ---- Pool handlers ----

void UpdateRequests::HandleStartUpdateAsync(const domain::WebMessage& message) {
    // Done before anything else, so an older run is told to stop even while the check type is
    // still being determined, and that step can be cancelled too.
    const auto source = InstallCancellation();
    const core::CancellationToken token = source->Token();
    try {
        CheckType checkType;
        // Absent and empty both mean the automatic choice. An unknown non-empty text still counts
        // as explicit and becomes a quick check in ParseCheckType.
        if (message.CheckType && !message.CheckType->empty()) {
            checkType = ParseCheckType(message.CheckType);
            _logger.Information("Using explicit check type: {CheckType}", domain::CheckTypeName(checkType));
        } else {
            _logger.Information("Auto-determining check type based on version comparison");
            checkType = _updateService->DetermineCheckTypeAutoAsync(token);
            _logger.Information("Auto-determined check type: {CheckType}", domain::CheckTypeName(checkType));
        }
        // The callback captures this, so the object has to outlive the service call that reports
        // through it.
        core::Progress<domain::UpdateProgress> progress([this](const domain::UpdateProgress& report) {
            OnUpdateProgress(report);
        });
        // Tested after the check type is settled, so a failure to determine it is reported as an
        // error even when the update is skipped. The page then gets a progress message followed by
        // a successful completion.
        if (_options.SkipGameUpdate) {
            _logger.Information("Game update skipped (--skip-update flag)");
            Post(HostMessageFactory::SkippedUpdateProgress());
            Post(domain::UpdateCompletedMessage{.Data = domain::UpdateCompletedData{.Success = true}});
            return;
        }
        const bool success = _updateService->StartUpdateAsync(checkType, progress, token);
        // A false result is still a completion, with Success false; an error message is sent when
        // something throws.
        Post(domain::UpdateCompletedMessage{.Data = domain::UpdateCompletedData{.Success = success}});
    } catch (const core::OperationCanceled&) {
        // A newer request or disposal cancels through the same source, so those runs end here too
        // when the service throws OperationCanceled.
        _logger.Information("Update cancelled by user");
        Post(domain::UpdateCancelledMessage{});
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error during update");
        Post(domain::UpdateErrorMessage{.Error = ex.what()});
    }
}

void UpdateRequests::HandleFullCheckAsync() {
    // Uses the same source slot as HandleStartUpdateAsync, so a full check cancels a running
    // update and the other way round.
    const auto source = InstallCancellation();
    try {
        core::Progress<domain::UpdateProgress> progress([this](const domain::UpdateProgress& report) {
            OnUpdateProgress(report);
        });
        const bool success = _updateService->StartUpdateAsync(CheckType::FullCheck, progress, source->Token());
        Post(domain::FullCheckCompletedMessage{.Data = domain::FullCheckCompletedData{.Success = success}});
    } catch (const std::exception& ex) {
        // A cancellation too: the page asked for a check, not for an update it may give up.
        _logger.Error(ex, "Error during full check");
        Post(domain::UpdateErrorMessage{.Error = ex.what()});
    }
}

void UpdateRequests::HandleCheckUpdatesAsync(const domain::WebMessage& message) {
    try {
        // The token passed here is not tied to _updateCancellation, so a cancel request does not
        // reach this check.
        const auto [missing, corrupted] = _updateService->VerifyFilesAsync(ParseCheckType(message.CheckType), {});
        Post(domain::UpdateCheckResultMessage{
            .Data = domain::UpdateCheckResultData{.Missing = missing, .Corrupted = corrupted}});
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error checking updates");
        Post(domain::UpdateErrorMessage{.Error = ex.what()});
    }
}

void UpdateRequests::HandleGetUpdateStatusAsync() {
    try {
        // Both versions are read before anything is posted, so if either call throws the page gets
        // an error and no status. Versions 5 and 7 report an available update; 7 and 7, or 8 and
        // 7, do not.
        const std::int32_t current = _updateService->GetCurrentVersionAsync({});
        const std::int32_t latest = _updateService->GetLatestVersionAsync({});
        Post(domain::UpdateStatusMessage{.Data = domain::UpdateStatusData{
                                             .IsRunning = false,
                                             .CurrentVersion = current,
                                             .LatestVersion = latest,
                                             .IsUpdateAvailable = current < latest,
                                         }});
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error getting update status");
        Post(domain::UpdateErrorMessage{.Error = ex.what()});
    }
}

void UpdateRequests::HandleDeleteExtraFilesAsync(const domain::WebMessage& message) {
    try {
        // An absent list and one holding just empty strings both leave this vector empty, and the
        // service is then not called.
        std::vector<std::string> paths;
        if (message.Files)
            for (const auto& path : *message.Files)
                if (!path.empty()) paths.push_back(path);
        if (paths.empty()) {
            _logger.Warning("No files to delete");
            return;
        }
        _logger.Information("Deleting {Count} extra files", paths.size());
        const std::int32_t deleted = _updateService->DeleteExtraFilesAsync(paths, {});
        _logger.Information("Successfully deleted {Count} out of {Total} files", deleted, paths.size());
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error deleting extra files");
    }
}

// ---- Window-thread handlers ----

void UpdateRequests::HandleCancelUpdate() {
    try {
        // The local pointer keeps the source alive after the lock is released, even if
        // InstallCancellation replaces the member meanwhile.
        std::shared_ptr<core::CancellationTokenSource> current;
        {
            std::lock_guard lock(_cancellationLock);
            current = _updateCancellation;
        }
        if (current) current->Cancel();
        _logger.Information("Update cancellation requested");
        // Also reached when there is no source to cancel, so the launcher closes after the delay
        // either way.
        _form.CloseAfter(CloseDelayAfterCancel);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error cancelling update");
    }
}

void UpdateRequests::HandleDiskSpaceResponse(const domain::WebMessage& message) {
    std::shared_ptr<domain::InsufficientSpaceEventArgs> pending;
    {
        std::lock_guard lock(_pendingLock);
        // Taking the question and clearing it is one step, so a second answer to the same question
        // finds null and is only logged.
        pending = std::exchange(_pendingSpaceCheckEvent, nullptr);
    }
    if (!pending) {
        _logger.Warning("No pending disk space check event");
        return;
    }
    const bool retry = message.Response == "retry";
    _logger.Information("User chose to {Action} after disk space check", retry ? "retry" : "exit");
    // Set before the exit is requested, so the engine gets its answer in both cases and is not
    // left with an open question while the application closes.
    pending->UserResponse().TrySetResult(retry);
    if (!retry) {
        _logger.Information("Closing launcher due to insufficient disk space");
        _form.RequestApplicationExit();
    }
}

void UpdateRequests::HandleResetBlockedMirrors() {
    try {
        if (_downloadService) _downloadService->ResetBlockedMirrors();
        _logger.Information("Blocked mirrors have been reset");
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error resetting blocked mirrors");
    }
}

// ---- The engine's events and reports ----

void UpdateRequests::OnExtraFilesFound(const domain::ExtraFilesFoundEventArgs& e) { Post(HostMessageFactory::FromEvent(e)); }

void UpdateRequests::OnInsufficientDiskSpace(const std::shared_ptr<domain::InsufficientSpaceEventArgs>& e) {
    // A null event has nothing to ask, so it leaves an earlier pending question in place.
    if (!e) return;
    {
        // Recorded before the question goes out, so an answer that comes at once finds it.
        std::lock_guard lock(_pendingLock);
        _pendingSpaceCheckEvent = e;
    }
    Post(HostMessageFactory::FromEvent(*e, _options.DecimalSeparator));
}

void UpdateRequests::OnDiskSpaceError(const domain::DiskSpaceErrorEventArgs& e) {
    // Logged first, so the error is on record even if posting then throws. The next two handlers
    // keep the same order.
    _logger.Error("Disk space error during update: {Message}", e.ErrorMessage());
    Post(HostMessageFactory::FromEvent(e));
}

void UpdateRequests::OnNoMirrorsAvailable(const domain::NoMirrorsAvailableEventArgs& e) {
    _logger.Error("No update mirrors available: {Message}", e.Message());
    Post(HostMessageFactory::FromEvent(e));
}

void UpdateRequests::OnFileErrorsDetected(const domain::FileErrorsDetectedEventArgs& e) {
    _logger.Error("File errors detected: {Count} files - {Message}", e.FileErrors().size(), e.Message());
    Post(HostMessageFactory::FromEvent(e));
}

void UpdateRequests::OnUpdateProgress(const domain::UpdateProgress& report) {
    // A failure costs this one report and is logged here, not thrown back into the work that
    // raised it.
    try {
        if (!_progressFilter.ShouldSend(report)) return;
        Post(HostMessageFactory::FromProgress(report));
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error sending progress update");
    }
}

}  // namespace launcher::ui
