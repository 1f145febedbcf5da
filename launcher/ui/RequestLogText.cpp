/*
 * Rewrites a text for the log by walking it one code point at a time and choosing for each between
 * a short escape, a hex escape and the original bytes.
 */
#include "launcher/ui/RequestLogText.h"

#include "launcher/core/Utf8.h"

namespace launcher::ui {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, char32_t codePoint) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(codePoint >> shift) & 0xF];
}

}  // namespace

std::string RequestLogText::Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        bool valid = true;
        const char32_t codePoint = core::Utf8::NextCodePoint(text, pos, &valid);
        if (!valid) {
            for (size_t i = start; i < pos; ++i) {
                // Goes through unsigned char because plain char may be signed, and a negative
                // value would index before the start of kHex.
                const auto byte = static_cast<unsigned char>(text[i]);
                out += "\\x";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xF];
            }
            continue;
        }
        switch (codePoint) {
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0x2028 || codePoint == 0x2029)
            AppendUnicodeEscape(out, codePoint);
        else
            out.append(text.substr(start, pos - start));
    }
    return out;
}

std::optional<std::string> RequestLogText::Escape(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return Escape(*text);
}

}  // namespace launcher::ui
