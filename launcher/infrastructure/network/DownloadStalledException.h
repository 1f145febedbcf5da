#pragma once
#include <cstdint>
#include <string>

#include "launcher/core/Errors.h"

namespace launcher::infrastructure::network {

// A transfer that received nothing for too long. The failover loop takes it as a mirror
// failure; it never reaches the download service's callers.
class DownloadStalledException : public core::LauncherError {
public:
    DownloadStalledException(const std::string& message, std::string url, int64_t bytesDownloaded, int64_t totalBytes)
        : core::LauncherError(message), _url(std::move(url)), _bytesDownloaded(bytesDownloaded), _totalBytes(totalBytes) {}

    const std::string& Url() const noexcept { return _url; }
    int64_t BytesDownloaded() const noexcept { return _bytesDownloaded; }
    int64_t TotalBytes() const noexcept { return _totalBytes; }

private:
    std::string _url;
    int64_t _bytesDownloaded;
    int64_t _totalBytes;
};

}  // namespace launcher::infrastructure::network
