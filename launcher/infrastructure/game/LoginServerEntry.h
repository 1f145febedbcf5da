#pragma once
// A login server as the options file lists it: a host, ":" and a port.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace launcher::infrastructure::game {

class LoginServerEntry {
public:
    LoginServerEntry() = delete;

    // The entry's parts between the ":"s, empty ones included ("h:" gives "h" and "").
    static std::vector<std::string_view> Split(std::string_view entry);
    // A decimal 32-bit integer with an optional sign and white space around it.
    static std::optional<std::int32_t> ParsePort(std::string_view text);
    // Four dot-separated decimal numbers of at most 255 (the only address literal an entry
    // can hold, since an IPv6 literal has more than one ":").
    static bool IsIpv4Literal(std::string_view host);
};

}  // namespace launcher::infrastructure::game
