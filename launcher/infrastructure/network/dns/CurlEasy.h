#pragma once
// One libcurl easy handle with the settings every request of the launcher shares: https only
// (redirect targets too), certificate and host-name checks on (never switched off), no
// signals, no content encoding, nothing verbose (headers carry the access key). An extra CA
// file, when the installation names one, is trusted beside the system store.
//
// Perform runs the transfer on the calling thread through a multi handle of its own (a private
// one, or one taken from a pool for the transfer's length, whose connections then outlive it),
// so that a cancellation wakes it at once and the caller's tick (deadlines, stall checks) runs
// at least every poll interval. Callbacks installed by the caller must not throw.
#include <chrono>
#include <curl/curl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "launcher/core/CancellationToken.h"
#include "launcher/infrastructure/network/dns/CurlMultiPool.h"

namespace launcher::infrastructure::network::dns {

class CurlEasy {
public:
    struct Result {
        CURLcode Code = CURLE_OK;
        bool Aborted = false;  // the tick or the token ended it
        std::string Error;     // libcurl's text for Code, when not CURLE_OK
    };

    // share: caches to join (may be null); multiPool: where the transfer's multi handle, and so
    // its connections, come from and go back to (null: a private one, closed at the end). Both
    // must outlive this handle.
    explicit CurlEasy(const std::optional<std::filesystem::path>& extraCaFile, CURLSH* share = nullptr,
                      CurlMultiPool* multiPool = nullptr);
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* Handle() const noexcept { return _easy; }
    void SetUrl(const std::string& url);
    // "Name: value"; sent with the request.
    void AddHeader(const std::string& line);

    // tick returning false stops the transfer (Result.Aborted). A fired token also stops it.
    Result Perform(const core::CancellationToken& token, const std::function<bool()>& tick = {},
                   std::chrono::milliseconds pollInterval = std::chrono::milliseconds(50));

    long ResponseCode() const;

    // libcurl's process-wide set-up, done once.
    static void GlobalInit();

private:
    CURL* _easy = nullptr;
    curl_slist* _headers = nullptr;
    CurlMultiPool* _multiPool = nullptr;
    char _errorBuffer[CURL_ERROR_SIZE] = {};
};

}  // namespace launcher::infrastructure::network::dns
