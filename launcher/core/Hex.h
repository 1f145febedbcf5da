#pragma once
// Hexadecimal digits: single digits, bytes as digit pairs, and digit pairs back to bytes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace launcher::core::Hex {

inline constexpr std::string_view UpperDigits = "0123456789ABCDEF";
inline constexpr std::string_view LowerDigits = "0123456789abcdef";

// The digit for the low four bits of value.
constexpr char Digit(unsigned value, bool upper = true) noexcept {
    return (upper ? UpperDigits : LowerDigits)[value & 0xF];
}
// 0 to 15 for 0-9, A-F and a-f; -1 for any other character.
int DigitValue(char c) noexcept;
// 0-9 and A-F only, or 0-9 and a-f only.
bool IsUpperDigit(char c) noexcept;
bool IsLowerDigit(char c) noexcept;

// Two digits per byte, high half first.
void AppendByte(std::string& out, std::uint8_t byte, bool upper = true);
std::string Encode(std::span<const std::uint8_t> bytes, bool upper = true);
// Exactly 2 * out.size() digits of either case into out; false for another length or a
// character that is no digit (out is then partly written).
bool Decode(std::string_view text, std::span<std::uint8_t> out) noexcept;

}  // namespace launcher::core::Hex
