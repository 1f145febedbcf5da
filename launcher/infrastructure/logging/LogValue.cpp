/*
 * Turns a typed value into text in three ways: plain, as JSON, and by a .NET-style format of one
 * letter and an optional precision. Sequences render their elements as JSON even in plain form, so
 * the two Render paths call each other down the nesting. A format that does not fit the value or
 * cannot be parsed falls back to the plain text instead of failing. Integers and shortest doubles
 * go through std::to_chars, which ignores the locale.
 */
#include "launcher/infrastructure/logging/LogValue.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "launcher/core/InvariantFormat.h"

namespace launcher::infrastructure::logging {
namespace {

std::string ToChars(double value, std::chars_format format, int precision) {
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    // A result too long for the buffer gives empty text, which Exponential passes on unchanged.
    if (result.ec != std::errc()) return {};
    return std::string(buffer, result.ptr);
}

// Shortest text that reads back to the same number; non-finite values by name.
std::string RenderDouble(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code is not checked.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void AppendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    // Unsigned, so that UTF-8 bytes from 0x80 up are not negative, which would pass the test for
    // control characters below and escape them.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\u%04x", c);
                    out += hex;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

// Inserts "," between groups of three digits of the integer part of a plain number text.
std::string GroupThousands(const std::string& number) {
    // The sign is kept out of the digit count; otherwise "-123" would become "-,123".
    size_t start = (!number.empty() && number[0] == '-') ? 1 : 0;
    size_t end = number.find('.');
    if (end == std::string::npos) end = number.size();
    std::string out = number.substr(0, start);
    size_t digits = end - start;
    for (size_t i = 0; i < digits; ++i) {
        // A comma goes in where the digits still to come are a multiple of three. "1234567.89" has
        // seven integer digits, so commas fall before i = 1 and i = 4, giving "1,234,567.89".
        if (i != 0 && (digits - i) % 3 == 0) out.push_back(',');
        out.push_back(number[start + i]);
    }
    out += number.substr(end);
    return out;
}

std::string WithMinimumDigits(std::string digits, int minimum, bool negative) {
    // The minimum counts digits only, so the sign is put on after the padding: -42 with a minimum
    // of 5 gives "-00042". A minimum of -1 means no padding.
    if (minimum > 0 && static_cast<int>(digits.size()) < minimum)
        digits.insert(0, static_cast<size_t>(minimum) - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

std::string UnsignedText(uint64_t value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// .NET "E" form: one digit, the decimals, "E", a sign and at least three exponent digits.
std::string Exponential(double value, int decimals, bool upper) {
    std::string text = ToChars(value, std::chars_format::scientific, decimals);
    size_t e = text.find('e');
    if (e == std::string::npos) return text;
    std::string mantissa = text.substr(0, e);
    char sign = text[e + 1];
    // std::to_chars writes at least two exponent digits, so 1234.5 with two decimals arrives as
    // "1.23e+03" and leaves as "1.23E+003".
    std::string exponent = text.substr(e + 2);
    while (exponent.size() < 3) exponent.insert(0, 1, '0');
    return mantissa + (upper ? "E" : "e") + sign + exponent;
}

}  // namespace

std::string LogValue::Render() const {
    switch (GetKind()) {
        case Kind::Null: return "null";
        case Kind::Boolean: return AsBoolean() ? "true" : "false";
        case Kind::Signed: {
            int64_t v = AsSigned();
            // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude
            // 9223372036854775808 does not fit the signed type; plain -v would overflow.
            return v < 0 ? "-" + UnsignedText(0 - static_cast<uint64_t>(v)) : UnsignedText(static_cast<uint64_t>(v));
        }
        case Kind::Unsigned: return UnsignedText(AsUnsigned());
        case Kind::Double: return RenderDouble(AsDouble());
        case Kind::Text: return AsText();
        case Kind::Sequence: {
            std::string out = "[";
            bool first = true;
            for (const auto& item : AsSequence()) {
                if (!first) out.push_back(',');
                first = false;
                // Quoting keeps elements apart: the text a and the number 1 give ["a",1], and a
                // comma inside a text cannot be taken for a separator.
                out += item.RenderJson();
            }
            out.push_back(']');
            return out;
        }
    }
    return {};
}

std::string LogValue::RenderJson() const {
    if (GetKind() == Kind::Text) {
        std::string out;
        AppendJsonString(out, AsText());
        return out;
    }
    // JSON has no number for NaN or infinity, so their names are written as strings.
    if (GetKind() == Kind::Double && !std::isfinite(AsDouble())) {
        std::string out;
        AppendJsonString(out, RenderDouble(AsDouble()));
        return out;
    }
    return Render();
}

std::string LogValue::Render(std::string_view format) const {
    Kind kind = GetKind();
    bool numeric = kind == Kind::Signed || kind == Kind::Unsigned || kind == Kind::Double;
    // Also guards the read of format[0] below.
    if (format.empty() || !numeric) return Render();

    char letter = format[0];
    int precision = -1;
    if (format.size() > 1) {
        int p = 0;
        auto [ptr, ec] = std::from_chars(format.data() + 1, format.data() + format.size(), p);
        // The number must reach the end of the format and be at most 99: "D5" gives 5, while "D5x"
        // and "N100" fall back to the plain text. The limit also bounds the buffer that
        // Exponential needs.
        if (ec != std::errc() || ptr != format.data() + format.size() || p > 99) return Render();
        precision = p;
    }
    bool upper = letter >= 'A' && letter <= 'Z';
    char lower = static_cast<char>(upper ? letter - 'A' + 'a' : letter);

    // Integers beyond 2^53 can lose low digits here, so of the formats below only "e" uses this
    // value for them; the others read the integer itself.
    double asDouble = kind == Kind::Double   ? AsDouble()
                      : kind == Kind::Signed ? static_cast<double>(AsSigned())
                                             : static_cast<double>(AsUnsigned());
    if (kind == Kind::Double && !std::isfinite(asDouble)) return Render();

    switch (lower) {
        case 'x': {
            if (kind == Kind::Double) return Render();
            uint64_t bits = kind == Kind::Unsigned ? AsUnsigned() : static_cast<uint64_t>(AsSigned());
            // A negative value is sign-extended to 64 bits, so it is cut back to _bits bits: -1
            // with _bits of 8 gives "ff", not sixteen digits. A width of 64 is left out because
            // shifting by 64 is undefined.
            if (kind == Kind::Signed && _bits < 64) bits &= (uint64_t{1} << _bits) - 1;
            char buffer[32];
            auto result = std::to_chars(buffer, buffer + sizeof buffer, bits, 16);
            std::string digits(buffer, result.ptr);
            // std::to_chars writes hex digits in lower case, so "X" raises them here.
            if (upper)
                for (char& c : digits) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
            return WithMinimumDigits(digits, precision, false);
        }
        case 'd': {
            if (kind == Kind::Double) return Render();
            if (kind == Kind::Unsigned) return WithMinimumDigits(UnsignedText(AsUnsigned()), precision, false);
            int64_t v = AsSigned();
            uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            return WithMinimumDigits(UnsignedText(magnitude), precision, v < 0);
        }
        case 'f':
        case 'n': {
            int decimals = precision < 0 ? 2 : precision;
            std::string text;
            if (kind == Kind::Double) {
                // Ties round away from zero on the exact value, as everywhere else in the host.
                text = core::InvariantFormat::Fixed(asDouble, decimals);
            } else {
                text = Render();
                // An integer has no fraction, so zeros are appended to its exact text: 5 with "F2"
                // gives "5.00", and with "F0" there is no point either.
                if (decimals > 0) text += "." + std::string(static_cast<size_t>(decimals), '0');
            }
            // Grouping comes last, on the rounded text, so a digit gained by rounding is counted.
            return lower == 'n' ? GroupThousands(text) : text;
        }
        case 'e':
            // Six decimals when the format names none, and the case of the letter carries over to
            // the exponent mark.
            return Exponential(asDouble, precision < 0 ? 6 : precision, upper);
        default:
            return Render();
    }
}

}  // namespace launcher::infrastructure::logging
