#pragma once
// Numbers in downloaded lists and in "pathlist.xml", read without the process locale. A number
// may carry white space around it (tab, line feed, vertical tab, form feed, carriage return,
// space), never inside it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace launcher::infrastructure::parsers {

class NumberReader {
public:
    NumberReader() = delete;

    // Decimal digits with an optional "+" or "-"; nullopt for anything else or out of range.
    static std::optional<int32_t> TryParseInt32(std::string_view text);
    static std::optional<int64_t> TryParseInt64(std::string_view text);
    static std::optional<uint32_t> TryParseUInt32(std::string_view text);
    // Hexadecimal digits of either case, without prefix or sign. The value must fit 32 bits
    // (leading zeros are free) and the digits must be at most maxDigits.
    static std::optional<uint32_t> TryParseHexUInt32(std::string_view text, size_t maxDigits = SIZE_MAX);

    // The text without the white space a number may carry.
    static std::string_view TrimNumberSpace(std::string_view text);
};

}  // namespace launcher::infrastructure::parsers
