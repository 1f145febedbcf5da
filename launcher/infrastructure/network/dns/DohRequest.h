#pragma once
// The one HTTPS exchange of a resolver client: a GET with its own connection (nothing pooled
// between lookups), redirects followed over https only, one overall time-out, a bounded body.
#include <string>
#include <vector>

#include "launcher/core/CancellationToken.h"
#include "launcher/infrastructure/network/dns/DohSettings.h"

namespace launcher::infrastructure::network::dns {

class DohRequest {
public:
    // Answers larger than this are refused: a DNS message is at most 64 KiB.
    static constexpr size_t MaxBodyBytes = 1 << 20;

    struct Response {
        long Status = 0;
        std::string ContentType;  // as sent; empty when absent
        std::string Body;
        long HttpVersion = 0;     // CURL_HTTP_VERSION_* of the answer
    };

    // Raises HttpRequestError for transport failures and time-outs, OperationCanceled when
    // the token fires. http2: ask for HTTP/2 over TLS.
    static Response Get(const std::string& url, const std::vector<std::string>& headers,
                        const DohSettings& settings, bool http2, const core::CancellationToken& cancellationToken);
};

}  // namespace launcher::infrastructure::network::dns
