#pragma once
// IDownloadService over the mirrors named by DNS TXT records (and those added later): the
// mirror list, failover through every mirror per request, hosts blocked for the rest of the
// process after a failure, and reordering by measured speed.
//
// Locks, in the only order they may nest: _mirrorCacheLock (the first DNS lookup; held
// across it) before _mirrorCacheLockObj (the list). _failedMirrorsLock (the blocked set) is
// never held with another. No lock is held across a transfer.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/core/SemaphoreSlim.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/network/HttpClient.h"
#include "launcher/infrastructure/network/IDownloadService.h"
#include "launcher/infrastructure/network/MirrorTransfer.h"
#include "launcher/infrastructure/network/dns/DnsMirrorProvider.h"
#include "launcher/infrastructure/persistence/OptionsRepository.h"

namespace launcher::infrastructure::network {

class DownloadService : public IDownloadService {
public:
    static constexpr std::string_view LogCategory = "Launcher.Infrastructure.Network.DownloadService";

    // updateServerDomain: the name whose TXT records list the mirrors.
    DownloadService(std::shared_ptr<HttpClient> httpClient, std::shared_ptr<dns::DnsMirrorProvider> mirrorProvider,
                    std::shared_ptr<persistence::OptionsRepository> settingsStore, logging::Logger logger = {},
                    bool noDownloadCache = false, std::string updateServerDomain = DefaultUpdateServerDomain());

    DownloadResult DownloadFileAsync(const std::string& url, const std::filesystem::path& destinationPath,
                                     core::IProgress<DownloadProgress>* progress = nullptr,
                                     const core::CancellationToken& cancellationToken = {},
                                     const PauseToken& pauseToken = {}) override;
    std::optional<std::string> DownloadStringAsync(const std::string& url,
                                                   const core::CancellationToken& cancellationToken = {}) override;
    void PrioritizeMirror(const std::string& mirrorUrl) override;
    void OptimizeMirrorsAsync(const std::string& testFileName,
                              const core::CancellationToken& cancellationToken = {}) override;
    std::vector<std::string> GetCdnMirrorsAsync(const core::CancellationToken& cancellationToken = {}) override;
    void AddMirror(const std::string& mirrorUrl) override;
    void ResetBlockedMirrors() override;

    // The blocking key of an address: lower-case scheme "://" host, or the text itself when it
    // is no absolute address.
    static std::string GetBaseMirrorUrl(const std::string& url);
    void MarkMirrorAsFailed(const std::string& url);
    bool IsMirrorFailed(const std::string& url) const;

    // The per-address transfers (no failover).
    DownloadResult DownloadFromUrlAsync(const std::string& url, const std::filesystem::path& destinationPath,
                                        core::IProgress<DownloadProgress>* progress,
                                        const core::CancellationToken& cancellationToken, const PauseToken& pauseToken);
    std::optional<std::string> DownloadStringFromUrlAsync(const std::string& url,
                                                          const core::CancellationToken& cancellationToken);

    // An attempt on one candidate: whether it succeeded, and its result.
    template <class T>
    using Attempt = std::function<std::pair<bool, T>(const std::string& candidate, const core::CancellationToken&)>;
    // The failover loop; files give DownloadResult, texts std::optional<std::string>.
    template <class T>
    T TryDownloadWithFailoverAsync(const std::string& url, const Attempt<T>& attempt,
                                   const core::CancellationToken& cancellationToken);

    // The candidates of a request: each mirror joined with a relative url; an absolute url alone.
    static std::vector<std::string> Candidates(const std::vector<std::string>& mirrors, const std::string& url);
    // url with the cache-busting "t=<Unix seconds>" parameter.
    static std::string WithCacheBuster(const std::string& url, int64_t unixSeconds);

private:
    static std::string DefaultUpdateServerDomain();

    std::shared_ptr<HttpClient> _httpClient;
    std::shared_ptr<dns::DnsMirrorProvider> _mirrorProvider;
    std::shared_ptr<persistence::OptionsRepository> _settingsStore;
    logging::Logger _logger;
    bool _noDownloadCache;
    std::string _updateServerDomain;
    MirrorTransfer _transfer;

    std::vector<std::string> _cachedMirrors;
    core::SemaphoreSlim _mirrorCacheLock;
    std::set<std::string> _failedMirrors;
    mutable std::mutex _failedMirrorsLock;
    mutable std::mutex _mirrorCacheLockObj;
};

}  // namespace launcher::infrastructure::network
