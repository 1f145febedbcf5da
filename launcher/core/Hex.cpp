/*
 * Converts bytes to digit pairs and back, one half byte at a time.
 */
#include "launcher/core/Hex.h"

namespace launcher::core::Hex {

int DigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsUpperDigit(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool IsLowerDigit(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

void AppendByte(std::string& out, std::uint8_t byte, bool upper) {
    // Digit keeps the low four bits, so the high half needs a shift and the low half no mask: 0x3F
    // gives '3', then 'F'.
    out.push_back(Digit(byte >> 4, upper));
    out.push_back(Digit(byte, upper));
}

std::string Encode(std::span<const std::uint8_t> bytes, bool upper) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) AppendByte(text, b, upper);
    return text;
}

bool Decode(std::string_view text, std::span<std::uint8_t> out) noexcept {
    // An odd length fails here too, before anything is written.
    if (text.size() != out.size() * 2) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = DigitValue(text[2 * i]);
        const int low = DigitValue(text[2 * i + 1]);
        // Both digits are checked before the sum, where a -1 would blend into a wrong byte.
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

}  // namespace launcher::core::Hex
