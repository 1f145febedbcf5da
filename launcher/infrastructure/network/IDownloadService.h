#pragma once
// The one way the launcher fetches anything from its download mirrors. Requests name a path
// relative to the mirrors ("options.v4.xml"); every mirror is tried in turn until one
// delivers. Operations block the calling worker; never call them on the window thread.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/CancellationToken.h"
#include "launcher/core/Progress.h"
#include "launcher/infrastructure/network/DownloadProgress.h"
#include "launcher/infrastructure/network/DownloadResult.h"
#include "launcher/infrastructure/network/PauseToken.h"

namespace launcher::infrastructure::network {

class IDownloadService {
public:
    virtual ~IDownloadService() = default;

    // A success; Failed(404 or 0, exhausted) when no mirror delivered (404 when one answered
    // 404); Failed() without status when cancelled. Raises LocalFileError (an IoError with
    // errno, ENOSPC/EDQUOT for a full disk) when the destination cannot be written, and the
    // mirror lookup's OperationCanceled. The partial file of a failed attempt stays for the
    // next download to resume.
    virtual DownloadResult DownloadFileAsync(const std::string& url, const std::filesystem::path& destinationPath,
                                             core::IProgress<DownloadProgress>* progress = nullptr,
                                             const core::CancellationToken& cancellationToken = {},
                                             const PauseToken& pauseToken = {}) = 0;
    // The text, or none when no mirror delivered a non-empty one (or the call was cancelled).
    virtual std::optional<std::string> DownloadStringAsync(const std::string& url,
                                                           const core::CancellationToken& cancellationToken = {}) = 0;
    // Moves a listed mirror to the front.
    virtual void PrioritizeMirror(const std::string& mirrorUrl) = 0;
    // Reorders the mirrors by the speed they deliver testFileName at (fastest first).
    virtual void OptimizeMirrorsAsync(const std::string& testFileName,
                                      const core::CancellationToken& cancellationToken = {}) = 0;
    // A copy of the mirror base addresses in preference order, asking DNS while the list is empty.
    virtual std::vector<std::string> GetCdnMirrorsAsync(const core::CancellationToken& cancellationToken = {}) = 0;
    // Appends a mirror not listed yet (exact text comparison).
    virtual void AddMirror(const std::string& mirrorUrl) = 0;
    // Unblocks every host blocked by a failure.
    virtual void ResetBlockedMirrors() = 0;
};

}  // namespace launcher::infrastructure::network
