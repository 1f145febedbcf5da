/*
 * Takes apart the text of a login server entry without touching the network. Split cuts it at the
 * colons, ParsePort reads the port part and IsIpv4Literal tells whether the host part can be used
 * as an address directly. None of them raises for a malformed entry by its own checks; the caller
 * judges the number of parts and the port range.
 */
#include "launcher/infrastructure/game/LoginServerEntry.h"

#include "launcher/core/InvariantFormat.h"

namespace launcher::infrastructure::game {

namespace {

// The white space a number may stand between: tab to carriage return and the space only.
bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// The parts are views into the entry, so its text must outlive them. There is at least one part,
// even for an empty entry.
std::vector<std::string_view> LoginServerEntry::Split(std::string_view entry) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = entry.find(':', start);
        parts.push_back(entry.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) return parts;
        start = colon + 1;
    }
}

std::optional<std::int32_t> LoginServerEntry::ParsePort(std::string_view text) {
    while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
    // Only the number format is decided here: "70000" yields 70000.
    return core::InvariantFormat::ParseInt32(text);
}

bool LoginServerEntry::IsIpv4Literal(std::string_view host) {
    int parts = 0;
    std::size_t position = 0;
    while (parts < 4) {
        std::size_t digits = 0;
        int value = 0;
        // Stopping at four digits keeps value small however long the run is, and the fourth digit
        // lets the check below refuse "1234".
        while (position < host.size() && host[position] >= '0' && host[position] <= '9' && digits < 4) {
            value = value * 10 + (host[position] - '0');
            ++position;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        ++parts;
        if (parts == 4) break;
        if (position >= host.size() || host[position] != '.') return false;
        ++position;
    }
    // Anything left after the fourth number fails, so "1.2.3.4." is no literal.
    return position == host.size();
}

}  // namespace launcher::infrastructure::game
