/*
 * Reads integers from text and gives nullopt for what it does not accept. The parsers first strip
 * surrounding white space; the decimal ones then hand over to InvariantFormat, while the hex one
 * adds up its digits itself.
 */
#include "launcher/infrastructure/parsers/NumberReader.h"

#include <limits>

#include "launcher/core/Hex.h"
#include "launcher/core/InvariantFormat.h"

namespace launcher::infrastructure::parsers {
namespace {

// The range from tab to carriage return also covers line feed, vertical tab and form feed.
bool IsNumberSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string_view NumberReader::TrimNumberSpace(std::string_view text) {
    while (!text.empty() && IsNumberSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsNumberSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<int32_t> NumberReader::TryParseInt32(std::string_view text) {
    return core::InvariantFormat::ParseInt32(TrimNumberSpace(text));
}

std::optional<int64_t> NumberReader::TryParseInt64(std::string_view text) {
    return core::InvariantFormat::ParseInt64(TrimNumberSpace(text));
}

std::optional<uint32_t> NumberReader::TryParseUInt32(std::string_view text) {
    const std::optional<uint64_t> value = core::InvariantFormat::ParseUInt64(TrimNumberSpace(text));
    // Read as 64 bits first, so 4294967296 is refused instead of wrapping to 0.
    if (!value || *value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(*value);
}

std::optional<uint32_t> NumberReader::TryParseHexUInt32(std::string_view text, size_t maxDigits) {
    text = TrimNumberSpace(text);
    // Leading zeros count: with maxDigits 4, "00FF" passes and "000FF" does not.
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        const int digit = core::Hex::DigitValue(c);
        if (digit < 0) return std::nullopt;
        value = (value << 4) | static_cast<uint64_t>(digit);
        // Tested after each digit, so value cannot overflow 64 bits however large maxDigits is.
        if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace launcher::infrastructure::parsers
