/*
 * Performs one GET through libcurl and returns the status, media type, HTTP version and body, or
 * throws. While the transfer runs, OnBody appends each piece to the Response that Capture points
 * at and stops libcurl by returning 0. Get finds out afterwards why the transfer ended. A status
 * outside 200-299 is not an error here; callers test it themselves.
 */
#include "launcher/infrastructure/network/dns/DohRequest.h"

#include <cctype>
#include <exception>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/network/dns/CurlEasy.h"
#include "launcher/infrastructure/network/dns/HttpRequestError.h"

namespace launcher::infrastructure::network::dns {
namespace {

struct Capture {
    DohRequest::Response* response;
    bool tooLarge = false;
    std::exception_ptr error{};  // raised inside the callback; rethrown after the transfer
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* capture = static_cast<Capture*>(user);
    const size_t n = size * count;
    // Tested before appending, so the body never grows past the limit; exactly MaxBodyBytes still
    // passes.
    if (capture->response->Body.size() + n > DohRequest::MaxBodyBytes) {
        capture->tooLarge = true;
        return 0;
    }
    try {
        capture->response->Body.append(data, n);
        return n;
    } catch (...) {
        // An exception must not unwind through libcurl's C frames, so it is parked here.
        capture->error = std::current_exception();
        return 0;
    }
}

}  // namespace

DohRequest::Response DohRequest::Get(const std::string& url, const std::vector<std::string>& headers,
                                     const DohSettings& settings, bool http2,
                                     const core::CancellationToken& cancellationToken) {
    Response response;
    Capture capture{&response};
    CurlEasy easy(settings.ExtraCaFile);
    easy.SetUrl(url);
    for (const auto& header : headers) easy.AddHeader(header);
    CURL* h = easy.Handle();
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(settings.MaxRedirects));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.Timeout.count()));
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &capture);
    const CurlEasy::Result result = easy.Perform(cancellationToken);
    // A stop from OnBody also shows up as a libcurl error, so the specific causes are tested
    // before the general result code.
    if (result.Aborted) throw core::OperationCanceled();
    if (capture.error) std::rethrow_exception(capture.error);
    if (capture.tooLarge) throw HttpRequestError("The answer is larger than " + std::to_string(MaxBodyBytes) + " bytes.");
    if (result.Code != CURLE_OK) throw HttpRequestError(result.Error);
    response.Status = easy.ResponseCode();
    char* type = nullptr;
    // The string belongs to the curl handle, so it is copied before easy is destroyed.
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) response.ContentType = type;
    curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &response.HttpVersion);
    return response;
}

}  // namespace launcher::infrastructure::network::dns
