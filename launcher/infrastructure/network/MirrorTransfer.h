#pragma once
// One file or one text from one address, as the failover loop of DownloadService asks for
// them. Neither retries: the loop's next candidate is the retry, and a file resumes from the
// partial file the previous attempt left.
//
// File transfer: resumes with "Range: bytes=N-"; a 200 answer starts the file over from byte
// 0; a 206 whose range starts elsewhere than asked is refused; the body of an error answer
// never reaches the file. The body is streamed through one 81,920-byte buffer, with the
// stall rule (no data for StallTimeout), the pause switch (checked once per chunk; no stall
// while paused), the "downloadSpeedLimit" setting and progress at most once per MiB.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/core/CancellationToken.h"
#include "launcher/core/Progress.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/network/DownloadProgress.h"
#include "launcher/infrastructure/network/DownloadResult.h"
#include "launcher/infrastructure/network/HttpClient.h"
#include "launcher/infrastructure/network/PauseToken.h"
#include "launcher/infrastructure/persistence/OptionsRepository.h"

namespace launcher::infrastructure::network {

class MirrorTransfer {
public:
    static constexpr int64_t LowSpeedLimit = 2'097'152;
    static constexpr int64_t MediumSpeedLimit = 10'485'760;
    static constexpr int64_t ProgressStep = 1'048'576;
    static constexpr size_t BufferSize = 81'920;
    static constexpr int64_t MaxThrottleWaitMs = 1000;

    // settingsStore may be null: no speed limit.
    MirrorTransfer(std::shared_ptr<HttpClient> httpClient,
                   std::shared_ptr<persistence::OptionsRepository> settingsStore, logging::Logger logger);

    // A success, Failed(404), Failed(416) (the local file deleted) or Failed() after a
    // cancellation during the body. Raises TaskCanceled (cancelled before the headers),
    // DownloadStalledException (no data, or no headers in time), dns::HttpRequestError (the
    // exchange failed or another error status), core::IoError (the body ended short; the
    // partial file stays) and LocalFileError (the destination could not be written).
    DownloadResult DownloadFromUrlAsync(const std::string& url, const std::filesystem::path& destinationPath,
                                        core::IProgress<DownloadProgress>* progress,
                                        const core::CancellationToken& cancellationToken, const PauseToken& pauseToken);

    // The text (UTF-8, a byte-order mark dropped), or none after a failure other than the
    // ones raised: dns::HttpRequestError for error statuses ("Resource not found: " + url for
    // 404) and DownloadStalledException when the whole exchange takes longer than TextTimeout.
    std::optional<std::string> DownloadStringFromUrlAsync(const std::string& url,
                                                          const core::CancellationToken& cancellationToken);

    // The limit in bytes per second a stored "downloadSpeedLimit" means (exact, case-sensitive).
    static std::optional<int64_t> SpeedLimitOf(const std::optional<std::string>& setting);

private:
    struct FileContext;
    std::optional<int64_t> ReadSpeedLimit(const core::CancellationToken& cancellationToken) const;

    std::shared_ptr<HttpClient> _httpClient;
    std::shared_ptr<persistence::OptionsRepository> _settingsStore;
    logging::Logger _logger;
};

}  // namespace launcher::infrastructure::network
