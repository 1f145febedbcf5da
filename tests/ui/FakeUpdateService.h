/*
 * Stands in for the update engine in UI tests and does no update work. A test fills the callbacks
 * and plain fields first, then lets a request run. The calls that start an update, determine the
 * check type or verify files note their arguments under one mutex, release it and then hand over
 * to the matching callback. Version and option queries return the fields and leave no mark in the
 * call log. The test reads that log as a copy through Recorded(), and raises engine events itself
 * on the public event objects.
 */
#pragma once
// An update engine the test scripts: each operation records its call and does what the test
// set (by default: nothing to update, quick checks, version 0). Safe from any thread.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/core/CancellationToken.h"
#include "launcher/core/Errors.h"
#include "launcher/ui/IUpdateService.h"

namespace launcher::tests {

class FakeUpdateService final : public ui::IUpdateService {
public:
    using Progress = core::IProgress<domain::UpdateProgress>;

    // The repository is only held and handed out again by OptionsRepository(); no method here
    // reads or writes through it.
    explicit FakeUpdateService(std::shared_ptr<infrastructure::persistence::OptionsRepository> settings)
        : Settings(std::move(settings)) {}

    // Events the test raises as the engine would.
    core::Event<domain::ExtraFilesFoundEventArgs> ExtraFilesFoundEvent;
    // Carried by shared pointer, unlike the other events, so the test can keep the object it
    // raised and look at it after the handlers ran.
    core::Event<std::shared_ptr<domain::InsufficientSpaceEventArgs>> InsufficientDiskSpaceEvent;
    core::Event<domain::DiskSpaceErrorEventArgs> DiskSpaceErrorEvent;
    core::Event<domain::NoMirrorsAvailableEventArgs> NoMirrorsAvailableEvent;
    core::Event<domain::FileErrorsDetectedEventArgs> FileErrorsDetectedEvent;

    // What the operations do; set before the request runs.
    std::function<bool(domain::CheckType, Progress&, const core::CancellationToken&)> OnStartUpdate =
        [](domain::CheckType, Progress&, const core::CancellationToken&) { return true; };
    std::function<domain::CheckType(const core::CancellationToken&)> OnDetermineCheckType =
        [](const core::CancellationToken&) { return domain::CheckType::QuickCheck; };
    // Gets no cancellation token, because VerifyFilesAsync drops the one it is given.
    std::function<std::pair<std::int32_t, std::int32_t>(domain::CheckType)> OnVerify =
        [](domain::CheckType) { return std::pair<std::int32_t, std::int32_t>(0, 0); };
    // These fields and the callbacks are read outside the mutex, which is why they must be in
    // place before a request can run on another thread.
    std::int32_t CurrentVersion = 0;
    std::int32_t LatestVersion = 0;
    // GetLatestVersionAsync raises an IoError with this text when set.
    std::optional<std::string> LatestVersionFailure;
    bool FirstRun = false;
    // Null until a test sets it, and GetCurrentOptions() then returns that null.
    std::shared_ptr<const domain::OptionsFile> CurrentOptions;
    std::shared_ptr<infrastructure::persistence::OptionsRepository> Settings;

    // What was asked.
    struct Calls {
        std::vector<domain::CheckType> Updates;  // StartUpdateAsync's check types
        // Pushed under the same lock as Updates, so entry n of both belongs to the same call.
        std::vector<core::CancellationToken> UpdateTokens;
        std::vector<core::CancellationToken> DetermineTokens;
        std::vector<domain::CheckType> Verifications;
        // One entry for each call, holding that call's whole list, so a request without paths
        // still shows as an empty entry.
        std::vector<std::vector<std::string>> Deletions;
        std::vector<std::string> Locales;
        int Pauses = 0;
    };
    // Returns a snapshot taken under the lock: calls made later do not appear in it, and a test
    // may ask while another thread is still recording.
    Calls Recorded() const {
        std::lock_guard lock(_mutex);
        return _calls;
    }

    core::Event<domain::ExtraFilesFoundEventArgs>& ExtraFilesFound() override { return ExtraFilesFoundEvent; }
    core::Event<std::shared_ptr<domain::InsufficientSpaceEventArgs>>& InsufficientDiskSpace() override {
        return InsufficientDiskSpaceEvent;
    }
    core::Event<domain::DiskSpaceErrorEventArgs>& DiskSpaceError() override { return DiskSpaceErrorEvent; }
    core::Event<domain::NoMirrorsAvailableEventArgs>& NoMirrorsAvailable() override { return NoMirrorsAvailableEvent; }
    core::Event<domain::FileErrorsDetectedEventArgs>& FileErrorsDetected() override { return FileErrorsDetectedEvent; }

    bool StartUpdateAsync(domain::CheckType checkType, Progress& progress,
                          const core::CancellationToken& token) override {
        {
            // The lock ends with this block, before the callback runs. A script may therefore
            // block for long, or call Recorded() itself, without a deadlock on the non-recursive
            // mutex.
            std::lock_guard lock(_mutex);
            _calls.Updates.push_back(checkType);
            _calls.UpdateTokens.push_back(token);
        }
        return OnStartUpdate(checkType, progress, token);
    }
    domain::CheckType DetermineCheckTypeAutoAsync(const core::CancellationToken& token) override {
        {
            std::lock_guard lock(_mutex);
            _calls.DetermineTokens.push_back(token);
        }
        return OnDetermineCheckType(token);
    }
    std::pair<std::int32_t, std::int32_t> VerifyFilesAsync(domain::CheckType checkType,
                                                           const core::CancellationToken&) override {
        {
            std::lock_guard lock(_mutex);
            _calls.Verifications.push_back(checkType);
        }
        return OnVerify(checkType);
    }
    std::int32_t GetCurrentVersionAsync(const core::CancellationToken&) override { return CurrentVersion; }
    std::int32_t GetLatestVersionAsync(const core::CancellationToken&) override {
        // A set failure wins over LatestVersion. The test is on the optional and not on its text,
        // so an empty string also throws.
        if (LatestVersionFailure) throw core::IoError(*LatestVersionFailure, 5);
        return LatestVersion;
    }
    std::int32_t DeleteExtraFilesAsync(const std::vector<std::string>& paths, const core::CancellationToken&) override {
        std::lock_guard lock(_mutex);
        _calls.Deletions.push_back(paths);
        // Reports one less than the number of paths: three paths give 2, and an empty list gives
        // -1.
        return static_cast<std::int32_t>(paths.size()) - 1;
    }
    void TogglePause() override {
        std::lock_guard lock(_mutex);
        ++_calls.Pauses;
    }
    void SaveLocaleAsync(std::string_view language, const core::CancellationToken&) override {
        std::lock_guard lock(_mutex);
        // Builds an owned string, since the characters behind the view need not outlive the call.
        _calls.Locales.emplace_back(language);
    }
    bool IsFirstRun() const override { return FirstRun; }
    std::shared_ptr<const domain::OptionsFile> GetCurrentOptions() const override { return CurrentOptions; }
    std::shared_ptr<infrastructure::persistence::OptionsRepository> OptionsRepository() const override { return Settings; }

private:
    // Mutable so that the const Recorded() can lock it. It guards _calls alone.
    mutable std::mutex _mutex;
    Calls _calls;
};

}  // namespace launcher::tests
