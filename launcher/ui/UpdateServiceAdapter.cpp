/*
 * Forwards the IUpdateService calls to the one UpdateService it shares, adding no state, locking
 * or error handling of its own. Events are handed out as references to the service's own event
 * objects, so handlers attached through the interface sit on the service itself. Calls run on the
 * caller's thread, and what the service throws passes straight through.
 */
#include "launcher/ui/UpdateServiceAdapter.h"

#include <utility>

#include "launcher/core/Errors.h"

namespace launcher::ui {

UpdateServiceAdapter::UpdateServiceAdapter(std::shared_ptr<infrastructure::update::UpdateService> service)
    : _service(std::move(service)) {
    // Tests the member because the parameter has been moved from and is null by now. The other
    // methods dereference _service without a check and depend on this one.
    if (!_service) throw core::ArgumentNullError("service", "service is required");
}

core::Event<domain::ExtraFilesFoundEventArgs>& UpdateServiceAdapter::ExtraFilesFound() { return _service->ExtraFilesFound; }

// Carries a shared pointer where the other events carry their arguments directly: UpdateRequests
// keeps the object after the event returns and sets the user's answer on it later.
core::Event<std::shared_ptr<domain::InsufficientSpaceEventArgs>>& UpdateServiceAdapter::InsufficientDiskSpace() {
    return _service->InsufficientDiskSpace;
}

core::Event<domain::DiskSpaceErrorEventArgs>& UpdateServiceAdapter::DiskSpaceError() { return _service->DiskSpaceError; }

core::Event<domain::NoMirrorsAvailableEventArgs>& UpdateServiceAdapter::NoMirrorsAvailable() {
    return _service->NoMirrorsAvailable;
}

core::Event<domain::FileErrorsDetectedEventArgs>& UpdateServiceAdapter::FileErrorsDetected() {
    return _service->FileErrorsDetected;
}

// The result is a plain bool, so the caller waits for the run to end.
bool UpdateServiceAdapter::StartUpdateAsync(domain::CheckType checkType, core::IProgress<domain::UpdateProgress>& progress,
                                            const core::CancellationToken& cancellationToken) {
    return _service->StartUpdateAsync(checkType, progress, cancellationToken);
}

domain::CheckType UpdateServiceAdapter::DetermineCheckTypeAutoAsync(const core::CancellationToken& cancellationToken) {
    return _service->DetermineCheckTypeAutoAsync(cancellationToken);
}

// The first number is missing files, the second corrupted ones; UpdateRequests unpacks the pair in
// that order.
std::pair<std::int32_t, std::int32_t> UpdateServiceAdapter::VerifyFilesAsync(domain::CheckType checkType,
                                                                              const core::CancellationToken& cancellationToken) {
    return _service->VerifyFilesAsync(checkType, cancellationToken);
}

std::int32_t UpdateServiceAdapter::GetCurrentVersionAsync(const core::CancellationToken& cancellationToken) {
    return _service->GetCurrentVersionAsync(cancellationToken);
}

std::int32_t UpdateServiceAdapter::GetLatestVersionAsync(const core::CancellationToken& cancellationToken) {
    return _service->GetLatestVersionAsync(cancellationToken);
}

std::int32_t UpdateServiceAdapter::DeleteExtraFilesAsync(const std::vector<std::string>& paths,
                                                         const core::CancellationToken& cancellationToken) {
    return _service->DeleteExtraFilesAsync(paths, cancellationToken);
}

void UpdateServiceAdapter::TogglePause() { _service->TogglePause(); }

void UpdateServiceAdapter::SaveLocaleAsync(std::string_view language, const core::CancellationToken& cancellationToken) {
    _service->SaveLocaleAsync(language, cancellationToken);
}

bool UpdateServiceAdapter::IsFirstRun() const { return _service->IsFirstRun(); }

std::shared_ptr<const domain::OptionsFile> UpdateServiceAdapter::GetCurrentOptions() const {
    return _service->GetCurrentOptions();
}

// Returned as a shared pointer, so a holder can keep the repository beyond the adapter's life.
std::shared_ptr<infrastructure::persistence::OptionsRepository> UpdateServiceAdapter::OptionsRepository() const {
    return _service->OptionsRepository();
}

}  // namespace launcher::ui
