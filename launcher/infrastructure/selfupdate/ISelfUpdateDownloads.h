#pragma once
// What the self-update needs of the download service: a relative address is tried on each
// download mirror in turn. The download service answers these calls with its
// DownloadStringAsync and DownloadFileAsync (no pause token; Success of the result).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "launcher/core/CancellationToken.h"

namespace launcher::infrastructure::selfupdate {

// Bytes so far, total bytes (0 or less when unknown), bytes per second; from any thread.
using DownloadProgressHandler = std::function<void(std::int64_t bytesDownloaded, std::int64_t totalBytes,
                                                   std::int64_t bytesPerSecond)>;

class ISelfUpdateDownloads {
public:
    virtual ~ISelfUpdateDownloads() = default;
    // The body as text; nullopt when no mirror delivered it. Raises OperationCanceled.
    virtual std::optional<std::string> DownloadStringAsync(const std::string& url,
                                                           const core::CancellationToken& cancellationToken) = 0;
    // True when the file is complete at destinationPath. Raises OperationCanceled.
    virtual bool DownloadFileAsync(const std::string& url, const std::filesystem::path& destinationPath,
                                   const DownloadProgressHandler& progress,
                                   const core::CancellationToken& cancellationToken) = 0;
};

}  // namespace launcher::infrastructure::selfupdate
