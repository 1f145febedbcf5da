#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace launcher::domain {

// One answer record of the resolver's JSON DNS-over-HTTPS interface.
struct CloudflareDnsAnswer {
    std::optional<std::string> Name{};  // "name"
    int32_t Type = 0;                  // "type"; 16 is TXT
    int32_t TTL = 0;                   // "TTL"
    std::optional<std::string> Data{};  // "data"; a TXT text, possibly in double quotes
};

}  // namespace launcher::domain
