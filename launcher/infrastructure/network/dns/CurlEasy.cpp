/*
 * Owns a libcurl easy handle and drives it on the calling thread through a multi handle. The
 * constructor applies the shared settings, the caller adds address, headers and callbacks, Perform
 * runs the exchange, and ResponseCode then reads the status. Transfer failures come back in the
 * result's Code and Error, and a stop by token or tick as Aborted.
 */
#include "launcher/infrastructure/network/dns/CurlEasy.h"

#include <mutex>
#include <new>

namespace launcher::infrastructure::network::dns {

void CurlEasy::GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlEasy::CurlEasy(const std::optional<std::filesystem::path>& extraCaFile, CURLSH* share, CurlMultiPool* multiPool)
    : _multiPool(multiPool) {
    // Must come before curl_easy_init, which would otherwise do the global set-up itself, outside
    // the once flag.
    GlobalInit();
    _easy = curl_easy_init();
    if (_easy == nullptr) throw std::bad_alloc();
    // libcurl keeps this pointer, so the buffer is a member and lives as long as the handle.
    curl_easy_setopt(_easy, CURLOPT_ERRORBUFFER, _errorBuffer);
    curl_easy_setopt(_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(_easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(_easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(_easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(_easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(_easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (extraCaFile) {
        // CAINFO replaces the bundle; the system store stays trusted through its hashed folder.
        curl_easy_setopt(_easy, CURLOPT_CAINFO, extraCaFile->c_str());
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (info != nullptr && info->capath != nullptr) curl_easy_setopt(_easy, CURLOPT_CAPATH, info->capath);
    }
    if (share != nullptr) curl_easy_setopt(_easy, CURLOPT_SHARE, share);
}

CurlEasy::~CurlEasy() {
    // The easy handle goes first because it still refers to the header list.
    curl_easy_cleanup(_easy);
    curl_slist_free_all(_headers);
}

void CurlEasy::SetUrl(const std::string& url) { curl_easy_setopt(_easy, CURLOPT_URL, url.c_str()); }

void CurlEasy::AddHeader(const std::string& line) {
    // A failed append returns null and leaves the old list intact, so the member is replaced only
    // after the check and the destructor can still free it.
    curl_slist* next = curl_slist_append(_headers, line.c_str());
    if (next == nullptr) throw std::bad_alloc();
    _headers = next;
    curl_easy_setopt(_easy, CURLOPT_HTTPHEADER, _headers);
}

long CurlEasy::ResponseCode() const {
    long code = 0;
    curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

CurlEasy::Result CurlEasy::Perform(const core::CancellationToken& token, const std::function<bool()>& tick,
                                   std::chrono::milliseconds pollInterval) {
    Result result;
    if (token.IsCancellationRequested()) {
        // Code stays CURLE_OK on this path, so a caller has to look at Aborted too.
        result.Aborted = true;
        return result;
    }
    _errorBuffer[0] = '\0';
    CURLM* multi = _multiPool != nullptr ? _multiPool->Take() : curl_multi_init();
    if (multi == nullptr) throw std::bad_alloc();
    curl_multi_add_handle(multi, _easy);
    bool finished = false;
    {
        // Wakes the poll below from the cancelling thread. The enclosing block ends the
        // registration before the multi handle is pooled or closed, so that the callback does not
        // outlive this use of the handle.
        core::CancellationRegistration wake(token, [multi] { curl_multi_wakeup(multi); });
        for (;;) {
            int running = 0;
            CURLMcode mc = curl_multi_perform(multi, &running);
            if (mc != CURLM_OK) {
                result.Code = CURLE_FAILED_INIT;
                result.Error = curl_multi_strerror(mc);
                finished = true;
                break;
            }
            int pending = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &pending)) {
                if (msg->msg == CURLMSG_DONE) {
                    // The multi interface delivers a transfer's own result as a message; the
                    // return value of curl_multi_perform covers the multi handle alone.
                    result.Code = msg->data.result;
                    finished = true;
                }
            }
            if (finished || running == 0) {
                finished = true;
                break;
            }
            // Tested on both sides of the poll: before it, to avoid waiting out an interval for
            // nothing; after it, to stop before more data is handled. The tick can therefore run
            // twice per round.
            if (token.IsCancellationRequested() || (tick && !tick())) break;
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(pollInterval.count()), nullptr);
            if (token.IsCancellationRequested() || (tick && !tick())) break;
        }
    }
    // The easy handle has to be detached first, since the pool expects a multi handle with no
    // transfer on it.
    curl_multi_remove_handle(multi, _easy);
    if (_multiPool != nullptr)
        _multiPool->Give(multi);
    else
        curl_multi_cleanup(multi);
    if (!finished) {
        result.Aborted = true;
        result.Code = CURLE_ABORTED_BY_CALLBACK;
        return result;
    }
    if (result.Code != CURLE_OK)
        result.Error = _errorBuffer[0] != '\0' ? std::string(_errorBuffer) : std::string(curl_easy_strerror(result.Code));
    return result;
}

}  // namespace launcher::infrastructure::network::dns
