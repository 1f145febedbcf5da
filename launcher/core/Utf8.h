#pragma once
// UTF-8 / UTF-16 conversion. Decoding is lenient: an invalid sequence becomes U+FFFD,
// never a failure.
#include <cstdint>
#include <string>
#include <string_view>

namespace launcher::core::Utf8 {

std::u16string ToUtf16(std::string_view utf8);
std::string FromUtf16(std::u16string_view utf16);
// Bytes of UTF-16 in little- or big-endian order (no byte-order mark written or expected).
std::string FromUtf16Le(std::string_view bytes);
std::string FromUtf16Be(std::string_view bytes);
std::string ToUtf16Le(std::string_view utf8);
std::string ToUtf16Be(std::string_view utf8);
std::u32string ToUtf32(std::string_view utf8);
std::string FromUtf32(std::u32string_view utf32);
// Appends the code point as UTF-8 (a surrogate or a value above U+10FFFF becomes U+FFFD).
void AppendCodePoint(std::string& out, char32_t codePoint);
// Decodes the code point at `pos` (< utf8.size()) and advances past it. An invalid sequence
// (its maximal subpart, at least one byte) yields U+FFFD and sets *valid to false.
char32_t NextCodePoint(std::string_view utf8, size_t& pos, bool* valid = nullptr);
bool IsValid(std::string_view utf8);
// The text with every invalid sequence replaced by U+FFFD.
std::string Sanitize(std::string_view utf8);

}  // namespace launcher::core::Utf8
