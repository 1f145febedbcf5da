#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "launcher/domain/DnsJsonAnswer.h"

namespace launcher::domain {

// One answer document of a resolver's JSON DNS-over-HTTPS interface (see DnsJsonAnswer).
template <class Resolver>
struct DnsJsonResponse {
    int32_t Status = 0;                                              // "Status"
    std::optional<std::vector<DnsJsonAnswer<Resolver>>> Answer{};  // "Answer"
};

using GoogleDnsResponse = DnsJsonResponse<GoogleDnsJson>;
using CloudflareDnsResponse = DnsJsonResponse<CloudflareDnsJson>;

}  // namespace launcher::domain
