/*
 * Answers downloads either from a map of addresses to bytes or through a real service given to the
 * constructor. A file request is logged, passes the hook, then a scripted fault, and after that
 * reaches the real service or the map; a text request handed to a real service skips the faults.
 * Tests may change files and faults while a run is going on, so one mutex guards the maps, the
 * logs and the mirror list. It is not held while a hook, the real service or a file write runs.
 * The hooks themselves are not guarded, so set them before the run that calls them.
 */
#pragma once
// A download service for the update engine's tests: files and texts served from memory (or
// passed on to a real service), with scripted failures, a hook before each file download and
// a log of the requests.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/network/IDownloadService.h"
#include "launcher/infrastructure/network/LocalFileError.h"

namespace launcher::tests::update {

using infrastructure::network::DownloadProgress;
using infrastructure::network::DownloadResult;
using infrastructure::network::PauseToken;

class ScriptedDownloadService : public infrastructure::network::IDownloadService {
public:
    // For a file request the fields are tried in the order DiskFull, WaitForCancellation,
    // FailWith, and the first one set decides. With none of them set the request goes on as usual,
    // though it still uses up one of Times.
    struct Fault {
        std::optional<int32_t> FailWith{};  // a failure after every mirror: 404, or 0 for any other
        bool DiskFull = false;            // the destination cannot be written (ENOSPC)
        bool WaitForCancellation = false; // the transfer hangs until the run is cancelled
        int Times = -1;                   // how many requests it hits; -1: every one
    };

    // inner: the real service to pass requests on to; none serves from memory.
    explicit ScriptedDownloadService(std::shared_ptr<infrastructure::network::IDownloadService> inner = nullptr)
        : _inner(std::move(inner)) {}

    // Replaces the whole set of files; faults, logged requests and mirrors stay as they are.
    void Serve(std::map<std::string, std::string> files) {
        std::lock_guard lock(_lock);
        _files = std::move(files);
    }
    void Put(const std::string& path, std::string bytes) {
        std::lock_guard lock(_lock);
        _files[path] = std::move(bytes);
    }
    void Remove(const std::string& path) {
        std::lock_guard lock(_lock);
        _files.erase(path);
    }
    // The path must equal the requested address exactly. A second fault for the same path replaces
    // the first, its remaining count included.
    void SetFault(const std::string& path, Fault fault) {
        std::lock_guard lock(_lock);
        _faults[path] = fault;
    }
    void ClearFaults() {
        std::lock_guard lock(_lock);
        _faults.clear();
    }

    // Called with the address before each file download, on the downloading thread.
    std::function<void(const std::string& url)> BeforeDownload;
    // Called with the address before each text download.
    std::function<void(const std::string& url)> BeforeText;

    std::vector<std::string> FileRequests() const {
        std::lock_guard lock(_lock);
        return _fileRequests;
    }
    std::vector<std::string> TextRequests() const {
        std::lock_guard lock(_lock);
        return _textRequests;
    }
    // Counts text requests that failed as well, since a request is logged before it is answered;
    // tests read the number of attempts from this.
    size_t TextRequestsFor(const std::string& path) const {
        std::lock_guard lock(_lock);
        size_t n = 0;
        for (const auto& r : _textRequests) n += r == path ? 1 : 0;
        return n;
    }
    std::vector<std::string> OptimizeCalls() const {
        std::lock_guard lock(_lock);
        return _optimizeCalls;
    }

    // Failures of the mirror and cancellation come back as a failed result, while a destination
    // that cannot be written is thrown as LocalFileError. The engine treats the two differently,
    // so a test picks its outcome by which one it provokes.
    DownloadResult DownloadFileAsync(const std::string& url, const std::filesystem::path& destinationPath,
                                     core::IProgress<DownloadProgress>* progress,
                                     const core::CancellationToken& cancellationToken,
                                     const PauseToken& pauseToken) override {
        {
            // The lock ends with this block, before the hook runs. A hook may call SetFault or
            // Put, which take the same non-recursive mutex and would otherwise deadlock.
            std::lock_guard lock(_lock);
            _fileRequests.push_back(url);
        }
        // Runs before the fault is looked up, so a hook can set or clear the fault for the very
        // request it is called for, or cancel the run first.
        if (BeforeDownload) BeforeDownload(url);
        if (const auto fault = TakeFault(url)) {
            if (fault->DiskFull) throw infrastructure::network::LocalFileError("Cannot write file: No space left on device", ENOSPC);
            if (fault->WaitForCancellation) {
                // Returns as soon as the run is cancelled; the 30 seconds keep a test whose
                // cancellation does not arrive from hanging for good.
                cancellationToken.WaitFor(std::chrono::seconds(30));
                return DownloadResult::Failed();
            }
            if (fault->FailWith) return DownloadResult::Failed(*fault->FailWith, true);
        }
        if (_inner) return _inner->DownloadFileAsync(url, destinationPath, progress, cancellationToken, pauseToken);

        std::optional<std::string> bytes = Find(url);
        if (!bytes) return DownloadResult::Failed(404, true);
        // Checked after the lookup, so an address that is not served gives 404 even in a cancelled
        // run.
        if (cancellationToken.IsCancellationRequested()) return DownloadResult::Failed();
        const auto total = static_cast<int64_t>(bytes->size());
        // Sent before the wait for a pause, so a paused run still shows that the transfer has
        // started.
        if (progress) progress->Report(DownloadProgress{0, total, 0});
        try {
            pauseToken.WaitWhilePausedAsync(cancellationToken);
        } catch (const core::OperationCanceled&) {
            return DownloadResult::Failed();
        }
        std::ofstream out(destinationPath, std::ios::binary | std::ios::trunc);
        out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
        // Buffered bytes may reach the disk only here, so the stream is tested after close and not
        // after write.
        out.close();
        if (!out) throw infrastructure::network::LocalFileError("Cannot write " + destinationPath.string(), EIO);
        if (progress) progress->Report(DownloadProgress{total, total, 0});
        return DownloadResult::Successful();
    }

    // Of the faults, FailWith alone changes the answer to a text. The other two have no effect
    // here, but the lookup still uses up one of their Times.
    std::optional<std::string> DownloadStringAsync(const std::string& url,
                                                   const core::CancellationToken& cancellationToken) override {
        {
            std::lock_guard lock(_lock);
            _textRequests.push_back(url);
        }
        if (BeforeText) BeforeText(url);
        if (_inner) return _inner->DownloadStringAsync(url, cancellationToken);
        if (cancellationToken.IsCancellationRequested()) return std::nullopt;
        if (const auto fault = TakeFault(url); fault && fault->FailWith) return std::nullopt;
        std::optional<std::string> text = Find(url);
        // An empty text is answered like a missing one, so a test cannot deliver an empty file
        // this way.
        if (!text || text->empty()) return std::nullopt;
        return text;
    }

    void PrioritizeMirror(const std::string& mirrorUrl) override {
        if (_inner) _inner->PrioritizeMirror(mirrorUrl);
    }
    void OptimizeMirrorsAsync(const std::string& testFileName, const core::CancellationToken& cancellationToken) override {
        {
            std::lock_guard lock(_lock);
            _optimizeCalls.push_back(testFileName);
        }
        if (_inner) return _inner->OptimizeMirrorsAsync(testFileName, cancellationToken);
        // Nothing is ranked in memory; the call is just logged, and a cancelled token still raises
        // as a cancellable call should.
        cancellationToken.ThrowIfCancellationRequested();
    }
    std::vector<std::string> GetCdnMirrorsAsync(const core::CancellationToken& cancellationToken) override {
        if (_inner) return _inner->GetCdnMirrorsAsync(cancellationToken);
        std::lock_guard lock(_lock);
        return _mirrors;
    }
    void AddMirror(const std::string& mirrorUrl) override {
        if (_inner) return _inner->AddMirror(mirrorUrl);
        std::lock_guard lock(_lock);
        // Appends without looking for duplicates, which lets a test see whether its caller adds
        // the same mirror twice.
        _mirrors.push_back(mirrorUrl);
    }
    void ResetBlockedMirrors() override {
        if (_inner) _inner->ResetBlockedMirrors();
    }

private:
    // Returns a copy, so the caller can write the bytes out without holding the lock while another
    // thread replaces the file.
    std::optional<std::string> Find(const std::string& url) const {
        std::lock_guard lock(_lock);
        const auto found = _files.find(url);
        if (found == _files.end()) return std::nullopt;
        return found->second;
    }
    std::optional<Fault> TakeFault(const std::string& url) {
        std::lock_guard lock(_lock);
        const auto found = _faults.find(url);
        if (found == _faults.end() || found->second.Times == 0) return std::nullopt;
        // With Times = 1 the first request brings the count to 0 and still gets the fault; the
        // next one finds 0 and is served normally. A negative count is not touched and so does not
        // run out.
        if (found->second.Times > 0) --found->second.Times;
        return found->second;
    }

    std::shared_ptr<infrastructure::network::IDownloadService> _inner;
    // Mutable so that the const readers can lock it too; they return copies made under the lock.
    mutable std::mutex _lock;
    std::map<std::string, std::string> _files;
    std::map<std::string, Fault> _faults;
    std::vector<std::string> _fileRequests;
    std::vector<std::string> _textRequests;
    std::vector<std::string> _optimizeCalls;
    std::vector<std::string> _mirrors{"https://mirror.test"};
};

}  // namespace launcher::tests::update
