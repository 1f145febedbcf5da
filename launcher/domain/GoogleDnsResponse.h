#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "launcher/domain/GoogleDnsAnswer.h"

namespace launcher::domain {

// One answer document of the resolver's JSON DNS-over-HTTPS interface.
struct GoogleDnsResponse {
    int32_t Status = 0;                                // "Status"
    std::optional<std::vector<GoogleDnsAnswer>> Answer{};  // "Answer"
};

}  // namespace launcher::domain
