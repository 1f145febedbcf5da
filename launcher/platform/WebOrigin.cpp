/*
 * Cuts an address from left to right: scheme up to the first colon, then "//", then the authority
 * up to the first "/", "?" or "#". User information goes before host and port are told apart, and
 * the port is checked and trimmed before it is compared with the scheme's default. A part that
 * doesn't fit ends the parse with nullopt, so a returned origin always has a scheme and a host.
 */
#include "launcher/platform/WebOrigin.h"

#include <cctype>

namespace launcher::platform {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsSchemeChar(char c, bool first) {
    if (std::isalpha(static_cast<unsigned char>(c))) return true;
    if (first) return false;
    return std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

std::string_view DefaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    return {};
}

}  // namespace

std::optional<std::string> WebOrigin::Of(std::string_view uri) {
    const size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        if (!IsSchemeChar(uri[i], i == 0)) return std::nullopt;
        scheme += Lower(uri[i]);
    }
    std::string_view rest = uri.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // The brackets stay in the host, so the colons of an IPv6 literal are not taken for the
        // port's: "[::1]:8080" gives "[::1]" and "8080".
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else if (const size_t portColon = authority.rfind(':'); portColon != std::string_view::npos) {
        host = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
    }
    if (host.empty()) return std::nullopt;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    // Leading zeros name the same port ("080" is 80).
    while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);

    std::string origin = scheme + "://";
    for (char c : host) origin += Lower(c);
    if (!port.empty() && port != DefaultPort(scheme)) {
        origin += ':';
        origin += port;
    }
    return origin;
}

}  // namespace launcher::platform
