#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "launcher/domain/CloudflareDnsAnswer.h"

namespace launcher::domain {

// One answer document of the resolver's JSON DNS-over-HTTPS interface.
struct CloudflareDnsResponse {
    int32_t Status = 0;                                // "Status"
    std::optional<std::vector<CloudflareDnsAnswer>> Answer{};  // "Answer"
};

}  // namespace launcher::domain
