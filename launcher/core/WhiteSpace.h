#pragma once
// Unicode White_Space, the set that text trimming removes (file lines, names, resolver texts).
#include <string_view>

namespace launcher::core::WhiteSpace {

bool IsWhiteSpace(char32_t codePoint);
// The text without white space at either end. An invalid UTF-8 sequence is never white space.
std::string_view Trim(std::string_view utf8);

}  // namespace launcher::core::WhiteSpace
