/*
 * Lets code written against IUpdateService drive a concrete UpdateService. The adapter holds a
 * shared pointer to the service and nothing else, so several adapters over one service would
 * expose the same events and act on the same engine. The constructor is the one place where the
 * pointer is checked, and the overrides rely on it from then on.
 */
#pragma once
// The update engine as the main window uses it: UpdateService behind IUpdateService, each call
// handed on unchanged. The composition root gives MainForm one of these over the process's
// UpdateService.
#include <memory>

#include "launcher/infrastructure/update/UpdateService.h"
#include "launcher/ui/IUpdateService.h"

namespace launcher::ui {

class UpdateServiceAdapter final : public IUpdateService {
public:
    // Raises ArgumentNullError for a null service.
    explicit UpdateServiceAdapter(std::shared_ptr<infrastructure::update::UpdateService> service);

    // The event accessors return mutable references because subscribing changes the event. A
    // reference is good for as long as the service lives, not merely the adapter.
    core::Event<domain::ExtraFilesFoundEventArgs>& ExtraFilesFound() override;
    core::Event<std::shared_ptr<domain::InsufficientSpaceEventArgs>>& InsufficientDiskSpace() override;
    core::Event<domain::DiskSpaceErrorEventArgs>& DiskSpaceError() override;
    core::Event<domain::NoMirrorsAvailableEventArgs>& NoMirrorsAvailable() override;
    core::Event<domain::FileErrorsDetectedEventArgs>& FileErrorsDetected() override;

    // The sink and the token are taken by reference, so the caller keeps both alive until the call
    // returns.
    bool StartUpdateAsync(domain::CheckType checkType, core::IProgress<domain::UpdateProgress>& progress,
                          const core::CancellationToken& cancellationToken) override;
    domain::CheckType DetermineCheckTypeAutoAsync(const core::CancellationToken& cancellationToken) override;
    std::pair<std::int32_t, std::int32_t> VerifyFilesAsync(domain::CheckType checkType,
                                                           const core::CancellationToken& cancellationToken) override;
    std::int32_t GetCurrentVersionAsync(const core::CancellationToken& cancellationToken) override;
    std::int32_t GetLatestVersionAsync(const core::CancellationToken& cancellationToken) override;
    std::int32_t DeleteExtraFilesAsync(const std::vector<std::string>& paths,
                                       const core::CancellationToken& cancellationToken) override;
    void TogglePause() override;
    void SaveLocaleAsync(std::string_view language, const core::CancellationToken& cancellationToken) override;
    bool IsFirstRun() const override;
    std::shared_ptr<const domain::OptionsFile> GetCurrentOptions() const override;
    std::shared_ptr<infrastructure::persistence::OptionsRepository> OptionsRepository() const override;

    // Returns a reference to the member, valid while the adapter lives; copy the pointer to hold
    // the service for longer.
    const std::shared_ptr<infrastructure::update::UpdateService>& Service() const noexcept { return _service; }

private:
    std::shared_ptr<infrastructure::update::UpdateService> _service;
};

}  // namespace launcher::ui
