#pragma once
// The mirror HTTP client: the connections, name look-ups and TLS sessions of every request made
// through it are kept for the next (the handles themselves live on the calling worker, one per
// transfer; concurrent transfers each hold connections of their own). Each request is a GET
// over HTTPS/1.1 with TCP keep-alive, the "AccessKey" header when the installation has a
// key, no redirect followed (the key never travels to another address), and certificate and
// host-name checks that nothing switches off. Safe from any thread.
#include <memory>
#include <string>

#include "launcher/infrastructure/network/HttpClientSettings.h"
#include "launcher/infrastructure/network/dns/CurlEasy.h"

namespace launcher::infrastructure::network {

class HttpClient {
public:
    explicit HttpClient(HttpClientSettings settings);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The client of the mirror downloads, from the installation settings.
    static std::shared_ptr<HttpClient> CreateDownloadClient();

    const HttpClientSettings& Settings() const noexcept { return _settings; }

    // A request for url with the mirror protocol's headers; range: "N-" to resume at N.
    std::unique_ptr<dns::CurlEasy> CreateRequest(const std::string& url, const std::string& range = {}) const;

    // url with the bytes no address may hold as they are (spaces, controls, non-ASCII, and
    // " < > \ ^ ` { | }, and a "%" that starts no "%XX") percent-encoded; "%XX" already there stays.
    static std::string EscapeUrl(const std::string& url);

    struct Share;

private:
    HttpClientSettings _settings;
    std::unique_ptr<Share> _share;
};

}  // namespace launcher::infrastructure::network
