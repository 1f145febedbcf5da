/*
 * Builds configured libcurl requests that share name look-ups, TLS sessions and pooled
 * connections. The constructor sets up the shared state once, CreateRequest escapes the address
 * and lends that state to a new request, and the destructor releases it. Requests only borrow the
 * state, so the client must outlive them.
 */
#include "launcher/infrastructure/network/HttpClient.h"

#include <array>
#include <mutex>
#include <new>
#include <optional>

#include "launcher/core/Hex.h"

namespace launcher::infrastructure::network {

// Name look-ups and TLS sessions are shared by every request; connections live in the pooled
// multi handles, as libcurl does not support one connection cache used by concurrent threads.
struct HttpClient::Share {
    CURLSH* handle = nullptr;
    // One mutex per kind of shared data, indexed by curl_lock_data, so a name look-up does not
    // wait for a thread that is using the TLS sessions.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    // Optional so that the destructor can destroy the pool at a chosen moment, ahead of the other
    // members.
    std::optional<dns::CurlMultiPool> connections{std::in_place};

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Share*>(user)->locks[static_cast<size_t>(data)].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Share*>(user)->locks[static_cast<size_t>(data)].unlock();
    }
};

HttpClient::HttpClient(HttpClientSettings settings) : _settings(std::move(settings)), _share(std::make_unique<Share>()) {
    dns::CurlEasy::GlobalInit();
    _share->handle = curl_share_init();
    if (_share->handle == nullptr) throw std::bad_alloc();
    curl_share_setopt(_share->handle, CURLSHOPT_LOCKFUNC, &Share::Lock);
    curl_share_setopt(_share->handle, CURLSHOPT_UNLOCKFUNC, &Share::Unlock);
    // The callbacks get this raw pointer back; it stays valid because Share lives on the heap for
    // as long as the client does.
    curl_share_setopt(_share->handle, CURLSHOPT_USERDATA, _share.get());
    // Sharing is switched on only after the lock callbacks and their user pointer are in place.
    curl_share_setopt(_share->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(_share->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HttpClient::~HttpClient() {
    // The pooled connections close before the caches they were made with.
    _share->connections.reset();
    curl_share_cleanup(_share->handle);
}

std::shared_ptr<HttpClient> HttpClient::CreateDownloadClient() {
    return std::make_shared<HttpClient>(HttpClientSettings::FromInstallation());
}

std::string HttpClient::EscapeUrl(const std::string& url) {
    const auto isHex = [](char c) { return core::Hex::DigitValue(c) >= 0; };
    std::string out;
    out.reserve(url.size());
    for (size_t i = 0; i < url.size(); ++i) {
        const char ch = url[i];
        const auto c = static_cast<unsigned char>(ch);
        // A "%" that starts no escape is a character of the name, as in "100%.bin".
        const bool loosePercent = ch == '%' && !(i + 2 < url.size() && isHex(url[i + 1]) && isHex(url[i + 2]));
        // A space becomes "%20" and "100%.bin" becomes "100%25.bin", while "a%20b" is unchanged,
        // so escaping an already escaped address does not alter it.
        if (c <= 0x20 || c >= 0x7F || ch == '"' || ch == '<' || ch == '>' || ch == '\\' || ch == '^' || ch == '`' ||
            ch == '{' || ch == '|' || ch == '}' || loosePercent) {
            out.push_back('%');
            core::Hex::AppendByte(out, c);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::unique_ptr<dns::CurlEasy> HttpClient::CreateRequest(const std::string& url, const std::string& range) const {
    auto request = std::make_unique<dns::CurlEasy>(_settings.ExtraCaFile, _share->handle, &*_share->connections);
    CURL* h = request->Handle();
    request->SetUrl(EscapeUrl(url));
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // The option is read as a variadic long, so the 64-bit count needs the cast.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(_settings.ConnectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 30L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 10L);
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(_settings.IdleConnectionTimeout.count()));
    curl_easy_setopt(h, CURLOPT_MAXLIFETIME_CONN, static_cast<long>(_settings.MaxConnectionLifetime.count()));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 81920L);
    if (!_settings.AccessKey.empty()) request->AddHeader("AccessKey: " + _settings.AccessKey);
    // libcurl copies the string, so range need not outlive this call; an empty range asks for the
    // whole file.
    if (!range.empty()) curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
    return request;
}

}  // namespace launcher::infrastructure::network
