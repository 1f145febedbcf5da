/*
 * Fetches files and texts by trying mirrors in list order until one attempt succeeds. The public
 * downloads wrap a single-address transfer in an attempt, and the failover loop runs it over the
 * candidates, skipping blocked hosts and blocking hosts that fail. The mirror list is filled by a
 * lookup when it is found empty, and reordering it changes which mirror later requests try first.
 * Blocked hosts are kept in a separate set, so they stay in the list and become usable again after
 * ResetBlockedMirrors.
 */
#include "launcher/infrastructure/network/DownloadService.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <curl/curl.h>

#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/network/LocalFileError.h"
#include "launcher/infrastructure/network/NetworkUtils.h"
#include "launcher/infrastructure/network/TaskCanceled.h"
#include "launcher/infrastructure/network/dns/CurlEasy.h"
#include "launcher/infrastructure/network/dns/HttpRequestError.h"

namespace launcher::infrastructure::network {
namespace {

// The lambda takes an unsigned char because std::tolower is undefined for the negative values that
// a plain char can hold for non-ASCII bytes.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// For files, a cancellation has no status and is not marked as exhausted, which tells it from a
// failure of every mirror. For texts both cases are an empty optional.
template <class T>
T CancelledResult() {
    if constexpr (std::is_same_v<T, DownloadResult>) return DownloadResult::Failed();
    else return std::nullopt;
}

}  // namespace

// _transfer is built from the members, as the parameters have already been moved from. Members are
// initialised in the order of their declaration, so _transfer must stay declared after the client,
// the settings store and the logger.
DownloadService::DownloadService(std::shared_ptr<HttpClient> httpClient,
                                 std::shared_ptr<dns::DnsMirrorProvider> mirrorProvider,
                                 std::shared_ptr<persistence::OptionsRepository> settingsStore, logging::Logger logger,
                                 bool noDownloadCache, std::string updateServerDomain)
    : _httpClient(std::move(httpClient)),
      _mirrorProvider(std::move(mirrorProvider)),
      _settingsStore(std::move(settingsStore)),
      _logger(std::move(logger)),
      _noDownloadCache(noDownloadCache),
      _updateServerDomain(std::move(updateServerDomain)),
      _transfer(_httpClient, _settingsStore, _logger) {}

std::string DownloadService::DefaultUpdateServerDomain() {
    return application::configuration::ProjectConfig::UpdateServerDomain();
}

std::string DownloadService::GetBaseMirrorUrl(const std::string& url) {
    dns::CurlEasy::GlobalInit();
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return url;
    // The unchanged text is the fallback for whatever the parser refuses, such as a relative path
    // without a scheme. Candidates relies on this to tell relative from absolute addresses.
    std::string key = url;
    // Parsed as it is requested: the address parser refuses a raw space, which a candidate for a
    // file name with spaces holds, and the key would then be the whole address instead of its host.
    const std::string escaped = HttpClient::EscapeUrl(url);
    if (curl_url_set(parsed, CURLUPART_URL, escaped.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        // Port and path are left out of the key, so mirrors on one host that differ only in these
        // are blocked together. The scheme is kept, so http and https on one host are blocked
        // separately.
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK)
            key = Lower(scheme) + "://" + Lower(host);
        // Both strings are allocated by libcurl and must be released with curl_free, which accepts
        // the null left when a part was not fetched.
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(parsed);
    return key;
}

void DownloadService::MarkMirrorAsFailed(const std::string& url) {
    const std::string key = GetBaseMirrorUrl(url);
    bool added;
    {
        std::lock_guard lock(_failedMirrorsLock);
        // insert reports true only for a new key, so the warning is logged once per host until the
        // next reset, even when several downloads fail on it together.
        added = _failedMirrors.insert(key).second;
    }
    if (added) _logger.Warning("Mirror permanently disabled for this session: {Mirror}", key);
}

bool DownloadService::IsMirrorFailed(const std::string& url) const {
    const std::string key = GetBaseMirrorUrl(url);
    std::lock_guard lock(_failedMirrorsLock);
    return _failedMirrors.contains(key);
}

void DownloadService::ResetBlockedMirrors() {
    size_t count;
    {
        std::lock_guard lock(_failedMirrorsLock);
        // Counted under the same lock as the clearing, so the logged number is exactly what was
        // removed.
        count = _failedMirrors.size();
        _failedMirrors.clear();
    }
    _logger.Information("Cleared {Count} blocked mirrors", count);
}

std::vector<std::string> DownloadService::GetCdnMirrorsAsync(const core::CancellationToken& cancellationToken) {
    // Held until the method returns, so callers that arrive during the first lookup wait and then
    // find the list filled instead of starting a lookup of their own.
    auto slot = _mirrorCacheLock.Acquire(cancellationToken);
    bool empty;
    {
        std::lock_guard lock(_mirrorCacheLockObj);
        empty = _cachedMirrors.empty();
    }
    // The list mutex is free during the lookup, so AddMirror and PrioritizeMirror do not wait for
    // the network. An empty answer is not remembered: the next call looks up again.
    if (empty) {
        std::vector<std::string> answer = _mirrorProvider->GetMirrorsAsync(_updateServerDomain, cancellationToken);
        std::lock_guard lock(_mirrorCacheLockObj);
        // An AddMirror that came in meanwhile keeps its entries behind the answer.
        for (auto& mirror : _cachedMirrors)
            if (std::find(answer.begin(), answer.end(), mirror) == answer.end()) answer.push_back(std::move(mirror));
        _cachedMirrors = std::move(answer);
    }
    // Callers get a copy, so a later reordering does not disturb a request already walking its
    // candidates.
    std::lock_guard lock(_mirrorCacheLockObj);
    return _cachedMirrors;
}

void DownloadService::AddMirror(const std::string& mirrorUrl) {
    std::lock_guard lock(_mirrorCacheLockObj);
    if (std::find(_cachedMirrors.begin(), _cachedMirrors.end(), mirrorUrl) == _cachedMirrors.end())
        _cachedMirrors.push_back(mirrorUrl);
}

void DownloadService::PrioritizeMirror(const std::string& mirrorUrl) {
    {
        std::lock_guard lock(_mirrorCacheLockObj);
        auto it = std::find(_cachedMirrors.begin(), _cachedMirrors.end(), mirrorUrl);
        // An unknown mirror is ignored; it is neither added nor logged.
        if (it == _cachedMirrors.end()) return;
        // Moves the one entry to the front and keeps the order of the rest: A, B, C with C chosen
        // becomes C, A, B.
        std::rotate(_cachedMirrors.begin(), it, it + 1);
    }
    _logger.Information("Prioritized mirror: {Mirror}", mirrorUrl);
}

std::vector<std::string> DownloadService::Candidates(const std::vector<std::string>& mirrors, const std::string& url) {
    // An absolute address is tried alone: joining it to a mirror base makes no address.
    if (GetBaseMirrorUrl(url) != url || url.find("://") != std::string::npos) return {url};
    std::string path = url;
    // Strips leading slashes so that the join below has exactly one: "//a/b" becomes "a/b". A text
    // that is empty or only slashes gives npos and is erased whole.
    path.erase(0, path.find_first_not_of('/') == std::string::npos ? path.size() : path.find_first_not_of('/'));
    std::vector<std::string> candidates;
    candidates.reserve(mirrors.size());
    // Each mirror is taken by value, because trimming its trailing slashes must not change the
    // caller's list. No mirrors give no candidates.
    for (std::string mirror : mirrors) {
        while (!mirror.empty() && mirror.back() == '/') mirror.pop_back();
        candidates.push_back(mirror + "/" + path);
    }
    return candidates;
}

// With time 5, "a" becomes "a?t=5" and "a?x=1" becomes "a?x=1&t=5".
std::string DownloadService::WithCacheBuster(const std::string& url, int64_t unixSeconds) {
    return url + (url.find('?') != std::string::npos ? "&" : "?") + "t=" + std::to_string(unixSeconds);
}

// Walks the candidates in order and returns the first success. A 404 moves on without blocking,
// since another mirror may hold the file; other mirror failures block the host for later requests
// too. Cancellation ends the loop and blocks nothing.
template <class T>
T DownloadService::TryDownloadWithFailoverAsync(const std::string& url, const Attempt<T>& attempt,
                                                const core::CancellationToken& cancellationToken) {
    // This runs outside the try below, so an exception from the mirror lookup reaches the caller
    // instead of becoming a failed or cancelled result.
    const std::vector<std::string> candidates = Candidates(GetCdnMirrorsAsync(cancellationToken), url);
    const size_t total = candidates.size();
    std::optional<int32_t> lastStatus;
    auto cancelled = [&] {
        _logger.Information("Download cancelled for {Url}", url);
        return CancelledResult<T>();
    };
    for (size_t i = 0; i < total; ++i) {
        const std::string& candidate = candidates[i];
        // Checked right before each attempt, so a host blocked meanwhile by another download, or
        // by an earlier candidate of this loop, is skipped. An absolute address on a blocked host
        // is not tried either.
        if (IsMirrorFailed(candidate)) continue;
        // The first matching handler wins, so cancellation and local file errors are sorted out
        // ahead of the general handler, which blocks the mirror.
        try {
            auto [succeeded, result] = attempt(candidate, cancellationToken);
            // result is a structured binding, which a return statement does not move by itself.
            if (succeeded) return std::move(result);
            // A cancellation the transfer reported as a value is the caller's, not the mirror's.
            if (cancellationToken.IsCancellationRequested()) return cancelled();
            if constexpr (std::is_same_v<T, DownloadResult>) {
                if (result.HttpStatusCode == 404) {
                    _logger.Warning("File not found (404) at {Url}", candidate);
                    // Later failures do not overwrite this: a 404 from the first mirror and a
                    // broken connection on the second still report 404.
                    lastStatus = 404;
                    continue;
                }
                // The local file was longer than the mirror's copy and is gone now; the mirror is fine.
                if (result.HttpStatusCode == 416) continue;
            }
            // Reached by failures reported as a value: for files those other than 404 and 416, for
            // texts a missing or empty text.
            MarkMirrorAsFailed(candidate);
        } catch (const TaskCanceled&) {
            _logger.Information("Download task cancelled for {Url}", url);
            return CancelledResult<T>();
        } catch (const core::OperationCanceled&) {
            return cancelled();
        } catch (const LocalFileError&) {
            // Every mirror would fail the same way; the caller decides (a full disk is no mirror fault).
            throw;
        } catch (const std::exception& ex) {
            // A 404 that arrives as an exception is treated like one in the result: no block, next
            // candidate.
            if (const auto* http = dynamic_cast<const dns::HttpRequestError*>(&ex); http && http->StatusCode() == 404) {
                _logger.Warning("File not found (404) at {Url}", candidate);
                lastStatus = 404;
                continue;
            }
            // Asked before blocking, because a transfer broken off by the caller's cancellation
            // may surface as an ordinary error.
            if (cancellationToken.IsCancellationRequested()) return cancelled();
            _logger.Warning(ex, "Mirror {Attempt}/{Total} failed: {Url}, trying next", i + 1, total, candidate);
            MarkMirrorAsFailed(candidate);
        }
    }
    // Also reached without a single attempt, when there are no candidates or all their hosts are
    // blocked.
    _logger.Error("All mirrors exhausted for {Url} after {Attempts} attempts", url, total);
    if constexpr (std::is_same_v<T, DownloadResult>) return DownloadResult::Failed(lastStatus.value_or(0), true);
    else return std::nullopt;
}

// The template's body is in this source file only, so each result type used elsewhere needs an
// instantiation here or linking fails.
template DownloadResult DownloadService::TryDownloadWithFailoverAsync<DownloadResult>(
    const std::string&, const Attempt<DownloadResult>&, const core::CancellationToken&);
template std::optional<std::string> DownloadService::TryDownloadWithFailoverAsync<std::optional<std::string>>(
    const std::string&, const Attempt<std::optional<std::string>>&, const core::CancellationToken&);

DownloadResult DownloadService::DownloadFileAsync(const std::string& url, const std::filesystem::path& destinationPath,
                                                  core::IProgress<DownloadProgress>* progress,
                                                  const core::CancellationToken& cancellationToken,
                                                  const PauseToken& pauseToken) {
    // The time parameter is added before the mirrors are joined, so every candidate of one request
    // carries the same value.
    std::string request = url;
    if (_noDownloadCache) {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch());
        request = WithCacheBuster(url, now.count());
    }
    // Capturing by reference is fine here, as the failover loop finishes with the attempt before
    // this method returns.
    Attempt<DownloadResult> attempt = [&](const std::string& candidate, const core::CancellationToken& token) {
        DownloadResult result = DownloadFromUrlAsync(candidate, destinationPath, progress, token, pauseToken);
        return std::pair{result.Success, result};
    };
    return TryDownloadWithFailoverAsync(request, attempt, cancellationToken);
}

std::optional<std::string> DownloadService::DownloadStringAsync(const std::string& url,
                                                                const core::CancellationToken& cancellationToken) {
    Attempt<std::optional<std::string>> attempt = [&](const std::string& candidate, const core::CancellationToken& token) {
        std::optional<std::string> text = DownloadStringFromUrlAsync(candidate, token);
        // Must be read before text is moved on the next line. An empty text counts as a failure,
        // so its mirror is blocked and the next one is tried.
        const bool ok = text.has_value() && !text->empty();
        return std::pair{ok, std::move(text)};
    };
    return TryDownloadWithFailoverAsync(url, attempt, cancellationToken);
}

DownloadResult DownloadService::DownloadFromUrlAsync(const std::string& url, const std::filesystem::path& destinationPath,
                                                     core::IProgress<DownloadProgress>* progress,
                                                     const core::CancellationToken& cancellationToken,
                                                     const PauseToken& pauseToken) {
    return _transfer.DownloadFromUrlAsync(url, destinationPath, progress, cancellationToken, pauseToken);
}

std::optional<std::string> DownloadService::DownloadStringFromUrlAsync(const std::string& url,
                                                                       const core::CancellationToken& cancellationToken) {
    return _transfer.DownloadStringFromUrlAsync(url, cancellationToken);
}

// Measures the mirrors that are not blocked and puts those that replied at the front of the list,
// fastest first. It works on a copy of the list and holds no lock while measuring.
void DownloadService::OptimizeMirrorsAsync(const std::string& testFileName, const core::CancellationToken& cancellationToken) {
    const std::vector<std::string> mirrors = GetCdnMirrorsAsync(cancellationToken);
    // With fewer than two mirrors there is no order to improve.
    if (mirrors.size() < 2) return;
    _logger.Information("Starting mirror optimization with file: {File}", testFileName);
    std::vector<std::string> testList;
    for (const auto& mirror : mirrors)
        if (!IsMirrorFailed(mirror)) testList.push_back(mirror);
    std::vector<MirrorSpeedResult> results = NetworkUtils::BenchmarkMirrorsAsync(
        testList, testFileName, 30, {}, {}, _logger, cancellationToken, _httpClient->Settings());
    std::vector<MirrorSpeedResult> ranking;
    for (auto& result : results)
        if (result.Success) ranking.push_back(std::move(result));
    // The stable sort leaves mirrors of equal speed in the order the benchmark returned them.
    std::stable_sort(ranking.begin(), ranking.end(),
                     [](const MirrorSpeedResult& a, const MirrorSpeedResult& b) { return a.SpeedMbps > b.SpeedMbps; });
    // Without a single reply the list keeps its present order.
    if (ranking.empty()) {
        _logger.Warning("Mirror optimization failed: no mirrors replied successfully.");
        return;
    }
    _logger.Information("Mirror optimization complete. Winner: {Mirror} ({Speed:F2} Mbps)", ranking.front().Mirror,
                        ranking.front().SpeedMbps);
    for (const auto& entry : ranking)
        _logger.Information("  Mirror: {Mirror} \xE2\x80\x94 {Speed:F2} Mbps ({Bytes} bytes in {Ms}ms)", entry.Mirror,
                            entry.SpeedMbps, entry.Bytes, entry.ElapsedMs);
    // The list may have changed during the benchmark, so the ranking is merged into the current
    // list, not the copy taken at the start.
    std::lock_guard lock(_mirrorCacheLockObj);
    std::vector<std::string> order;
    for (const auto& entry : ranking)
        if (std::find(order.begin(), order.end(), entry.Mirror) == order.end()) order.push_back(entry.Mirror);
    // Mirrors that were blocked, gave no reply or were added meanwhile follow in their current
    // order, so none is lost. From A, B, C, D with only C and B measured, C being faster, the
    // result is C, B, A, D.
    for (const auto& mirror : _cachedMirrors)
        if (std::find(order.begin(), order.end(), mirror) == order.end()) order.push_back(mirror);
    _cachedMirrors = std::move(order);
}

}  // namespace launcher::infrastructure::network
