/*
 * Converts text between UTF-8, UTF-16 and UTF-32, as code units or as bytes in either order.
 * Everything that reads UTF-8 goes through DecodeNext, which moves the position forward by at
 * least one byte per call, so the loops here need no increment of their own. Everything that
 * writes UTF-8 from code points goes through AppendCodePoint, which replaces values that have no
 * valid encoding. No state is kept between calls.
 */
#include "launcher/core/Utf8.h"

namespace launcher::core::Utf8 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t codePoint;
    bool valid;
};

// Decodes the sequence at `pos` and advances past it. An invalid sequence consumes its maximal
// subpart (the longest prefix that could start a valid sequence, at least one byte), so each
// one yields exactly one U+FFFD, as the Unicode standard recommends.
Decoded DecodeNext(std::string_view text, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return {lead, true};
    }
    size_t length;
    // Only the second byte ever has a narrower range; checking it there rejects overlong forms,
    // surrogates and values above U+10FFFF before the value is assembled.
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    char32_t value;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; like stray
    // continuation bytes they reach the last branch and consume one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        ++pos;
        return {kReplacement, false};
    }
    size_t i = pos + 1;
    for (size_t n = 1; n < length; ++n, ++i) {
        if (i >= text.size()) {
            pos = i;
            return {kReplacement, false};
        }
        const unsigned char b = byte(i);
        const unsigned char lo = n == 1 ? low : 0x80;
        const unsigned char hi = n == 1 ? high : 0xBF;
        // The offending byte is not consumed, since it may start a character itself: E2 82 41
        // gives one U+FFFD for the first two bytes, then "A".
        if (b < lo || b > hi) {
            pos = i;
            return {kReplacement, false};
        }
        // Each continuation byte adds six bits: for E2 82 AC the value goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (b & 0x3F);
    }
    pos = i;
    return {value, true};
}

char32_t Sanitized(char32_t codePoint) {
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) return kReplacement;
    return codePoint;
}

void AppendUtf16(std::u16string& out, char32_t codePoint) {
    codePoint = Sanitized(codePoint);
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
    } else {
        // The 20 bits left after the subtraction are split in two halves: U+1F600 becomes 0xF600,
        // whose upper ten bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    }
}

// Shared by the char16_t and the byte variants: unitAt(i) supplies unit i and is called only with
// i below count. oddTrailingByte reports half a unit left at the end, which adds one final U+FFFD.
template <typename Unit>
std::string FromUnits(size_t count, Unit unitAt, bool oddTrailingByte) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const char16_t unit = unitAt(i);
        // A high surrogate in last place has no partner to read. When the next unit is not a low
        // surrogate, only this one is consumed and the next is examined on its own.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
            const char16_t next = unitAt(i + 1);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                AppendCodePoint(out, 0x10000 + ((static_cast<char32_t>(unit - 0xD800) << 10) |
                                                static_cast<char32_t>(next - 0xDC00)));
                ++i;
                continue;
            }
        }
        AppendCodePoint(out, unit);  // an unpaired surrogate becomes U+FFFD there
    }
    if (oddTrailingByte) AppendCodePoint(out, kReplacement);
    return out;
}

std::string ToUtf16Bytes(std::string_view utf8, bool bigEndian) {
    const std::u16string units = ToUtf16(utf8);
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t unit : units) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        if (bigEndian) {
            out.push_back(high);
            out.push_back(low);
        } else {
            out.push_back(low);
            out.push_back(high);
        }
    }
    return out;
}

std::string FromUtf16Bytes(std::string_view bytes, bool bigEndian) {
    // Through unsigned char, so that bytes from 0x80 up are not sign-extended into the other half
    // of the unit.
    const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // The division drops an odd last byte from the count, so 2 * i + 1 stays in range: 5 bytes
    // give 2 units and the trailing mark.
    return FromUnits(
        bytes.size() / 2,
        [&](size_t i) {
            const unsigned first = at(2 * i), second = at(2 * i + 1);
            return static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
        },
        bytes.size() % 2 != 0);
}

}  // namespace

// The caller must keep pos below utf8.size(), because the lead byte is read without a check.
char32_t NextCodePoint(std::string_view utf8, size_t& pos, bool* valid) {
    const Decoded decoded = DecodeNext(utf8, pos);
    if (valid) *valid = decoded.valid;
    return decoded.codePoint;
}

// The length follows from the size of the value, and the lead byte takes the bits above the
// six-bit groups: U+20AC is below 0x10000, so it becomes E2 82 AC.
void AppendCodePoint(std::string& out, char32_t codePoint) {
    codePoint = Sanitized(codePoint);
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

std::u16string ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input: one to three bytes yield one unit, four bytes yield two, and an
    // invalid sequence of at least one byte yields one.
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) AppendUtf16(out, DecodeNext(utf8, pos).codePoint);
    return out;
}

std::string FromUtf16(std::u16string_view utf16) {
    return FromUnits(utf16.size(), [&](size_t i) { return utf16[i]; }, false);
}

std::string FromUtf16Le(std::string_view bytes) { return FromUtf16Bytes(bytes, false); }
std::string FromUtf16Be(std::string_view bytes) { return FromUtf16Bytes(bytes, true); }
std::string ToUtf16Le(std::string_view utf8) { return ToUtf16Bytes(utf8, false); }
std::string ToUtf16Be(std::string_view utf8) { return ToUtf16Bytes(utf8, true); }

std::u32string ToUtf32(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) out.push_back(DecodeNext(utf8, pos).codePoint);
    return out;
}

std::string FromUtf32(std::u32string_view utf32) {
    std::string out;
    out.reserve(utf32.size());
    for (char32_t codePoint : utf32) AppendCodePoint(out, codePoint);
    return out;
}

bool IsValid(std::string_view utf8) {
    for (size_t pos = 0; pos < utf8.size();)
        if (!DecodeNext(utf8, pos).valid) return false;
    return true;
}

// The first loop looks for an invalid sequence, and text without one is copied whole. Otherwise
// the valid prefix is copied and the second loop continues from there.
std::string Sanitize(std::string_view utf8) {
    size_t pos = 0;
    while (pos < utf8.size()) {
        const size_t start = pos;
        if (!DecodeNext(utf8, pos).valid) {
            // Back to the start of the invalid sequence, so that the second loop decodes it again
            // and writes its replacement.
            pos = start;
            break;
        }
    }
    if (pos >= utf8.size()) return std::string(utf8);
    // The result can outgrow the input, as a single invalid byte turns into the three bytes of
    // U+FFFD.
    std::string out(utf8.substr(0, pos));
    while (pos < utf8.size()) {
        const size_t start = pos;
        const Decoded decoded = DecodeNext(utf8, pos);
        if (decoded.valid)
            out.append(utf8.substr(start, pos - start));
        else
            AppendCodePoint(out, kReplacement);
    }
    return out;
}

}  // namespace launcher::core::Utf8
