/*
 * Decides which code points are white space and trims UTF-8 text by them. Trim returns a view into
 * its argument, so the caller's text must outlive the result.
 */
#include "launcher/core/WhiteSpace.h"

#include "launcher/core/Utf8.h"

namespace launcher::core::WhiteSpace {

bool IsWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view Trim(std::string_view utf8) {
    // One forward pass: decoding backwards could not tell a stray continuation byte from the
    // tail of a character.
    size_t begin = utf8.size();
    // begin equal to the size means that nothing to keep was found yet; end follows the last kept
    // character. For " a b " they finish at 1 and 4, which keeps the inner space.
    size_t end = 0;
    size_t pos = 0;
    while (pos < utf8.size()) {
        const size_t start = pos;
        if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
            ++pos;
            if (IsWhiteSpace(static_cast<unsigned char>(utf8[start]))) continue;
        } else {
            bool valid = true;
            const char32_t c = Utf8::NextCodePoint(utf8, pos, &valid);
            // Without the valid flag, an invalid sequence could not be told from a real U+FFFD.
            if (valid && IsWhiteSpace(c)) continue;
        }
        if (begin == utf8.size()) begin = start;
        end = pos;
    }
    return begin == utf8.size() ? utf8.substr(utf8.size()) : utf8.substr(begin, end - begin);
}

}  // namespace launcher::core::WhiteSpace
