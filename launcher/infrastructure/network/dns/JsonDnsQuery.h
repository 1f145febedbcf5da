#pragma once
// The JSON form of a TXT lookup shared by the JSON resolver clients: a plain GET, the answer
// read strictly into the client's answer record, the TXT texts in answer order.
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/CancellationToken.h"
#include "launcher/infrastructure/network/dns/DohSettings.h"

namespace launcher::infrastructure::network::dns {

class JsonDnsQuery {
public:
    // RFC 3986 percent-encoding with the unreserved characters kept.
    static std::string EscapeDataString(std::string_view text);

    // The texts of the answer at url, read as Response; empty on any failure.
    template <class Response>
    static std::vector<std::string> Run(const std::string& url, const DohSettings& settings,
                                        const core::CancellationToken& cancellationToken);

    // The texts of one JSON answer body read as Response; empty when it is not one.
    template <class Response>
    static std::vector<std::string> ParseAnswer(std::string_view body);

private:
    // The answer body, or nothing when the exchange failed or its status is outside 200-299.
    static bool Fetch(const std::string& url, const DohSettings& settings,
                      const core::CancellationToken& cancellationToken, std::string& body);
};

}  // namespace launcher::infrastructure::network::dns
