/*
 * Turns numbers into text and back through std::to_chars and std::from_chars, which ignore the
 * locale. The integer parsers share one template that reads sign and magnitude apart, then checks
 * the range of the target type. Thousands groups the digits after conversion, while Fixed rounds
 * the exact decimal digits itself. Text that cannot be parsed gives nullopt, not an exception.
 */
#include "launcher/core/InvariantFormat.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace launcher::core::InvariantFormat {
namespace {

std::string GroupDigits(std::string_view digits) {
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    // The first group takes the remainder: 7 digits give 7 % 3 = 1, so "1358023" splits into "1",
    // "358", "023". A remainder of 0 becomes 3, or the text would start with a comma.
    const size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits.substr(0, first));
    for (size_t i = first; i < digits.size(); i += 3) {
        out.push_back(',');
        out.append(digits.substr(i, 3));
    }
    return out;
}

std::string_view NonFinite(double value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-Infinity" : "Infinity";
}

// Keeps out words such as "inf" and "nan", which std::from_chars would accept as doubles.
bool OnlyNumberCharacters(std::string_view text) {
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return false;
    }
    return true;
}

template <typename Int>
std::optional<Int> ParseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A digit must follow the single optional sign, so "", "-" and "+-5" are refused.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative) {
        if constexpr (std::numeric_limits<Int>::is_signed) {
            // The negative side reaches one further than the positive: for int32_t the limit is
            // 2147483648. That magnitude returns min() directly, because for int64_t it does not
            // fit the signed type and could not be negated there.
            const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<Int>::max()) + 1;
            if (magnitude > limit) return std::nullopt;
            return magnitude == limit ? std::numeric_limits<Int>::min()
                                      : static_cast<Int>(-static_cast<int64_t>(magnitude));
        } else {
            // For unsigned types "-0" reads as 0 and "-1" is refused.
            if (magnitude != 0) return std::nullopt;
            return Int{0};
        }
    }
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<Int>::max())) return std::nullopt;
    return static_cast<Int>(magnitude);
}

}  // namespace

std::string Thousands(int64_t value) {
    // The cast selects the unsigned overload; without it this would call itself forever.
    if (value >= 0) return Thousands(static_cast<uint64_t>(value));
    // Negate in unsigned arithmetic so that INT64_MIN works.
    std::string text = Thousands(0 - static_cast<uint64_t>(value));
    text.insert(text.begin(), '-');
    return text;
}

std::string Thousands(uint64_t value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return GroupDigits(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

std::string Fixed(double value, int decimals) {
    if (!std::isfinite(value)) return std::string(NonFinite(value));
    if (decimals < 0) decimals = 0;
    // The exact decimal expansion of the double (at most 1074 fractional digits), rounded
    // here, so that a true tie such as 0.125 rounds away from zero.
    static constexpr int kExactDigits = 1074;
    // The largest double has 309 integer digits, so with the point and 1074 decimals the text
    // fits. One buffer per thread lets calls run in parallel.
    static thread_local char buffer[400 + kExactDigits];
    const bool negative = std::signbit(value);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::fixed, kExactDigits);
    std::string digits(buffer, result.ptr);
    const size_t point = digits.find('.');
    std::string integerPart = digits.substr(0, point);
    std::string fraction = digits.substr(point + 1);
    // The first dropped digit alone decides, because the expansion is exact and not already
    // rounded.
    const bool roundUp = static_cast<size_t>(decimals) < fraction.size() &&
                         fraction[static_cast<size_t>(decimals)] >= '5';
    fraction.resize(static_cast<size_t>(decimals), '0');
    std::string all = integerPart + fraction;
    if (roundUp) {
        // Carries through trailing nines: 99.5 with 0 decimals has "99", which becomes "00" and
        // then gains a leading 1 for "100".
        size_t i = all.size();
        while (i > 0 && all[i - 1] == '9') all[--i] = '0';
        if (i == 0)
            all.insert(all.begin(), '1');
        else
            ++all[i - 1];
    }
    // Counted from the end, since the carry may have added an integer digit: 9.96875 with 1
    // decimal gives "100", split as "10" and "0".
    const size_t integerDigits = all.size() - static_cast<size_t>(decimals);
    std::string out = all.substr(0, integerDigits);
    if (decimals > 0) {
        out.push_back('.');
        out.append(all.substr(integerDigits));
    }
    // A value that rounds to zero is shown without a sign.
    const bool zero = all.find_first_not_of('0') == std::string::npos;
    if (negative && !zero) out.insert(out.begin(), '-');
    return out;
}

std::string Double(double value) {
    if (!std::isfinite(value)) return std::string(NonFinite(value));
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::optional<int64_t> ParseInt64(std::string_view text) { return ParseInteger<int64_t>(text); }
std::optional<int32_t> ParseInt32(std::string_view text) { return ParseInteger<int32_t>(text); }
std::optional<uint64_t> ParseUInt64(std::string_view text) { return ParseInteger<uint64_t>(text); }

std::optional<double> ParseDouble(std::string_view text) {
    // std::from_chars takes no leading '+', so it is removed here; a '-' after it must fail, or
    // "+-5" would read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty() || !OnlyNumberCharacters(text) || text.front() == '+') return std::nullopt;
    if (text.front() == '-' && text.size() > 1 && text[1] == '+') return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Trailing characters, as in "1.5-", and values out of range, as in "1e999", are refused.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace launcher::core::InvariantFormat
