#pragma once
// "Ignoring case" everywhere means Unicode simple case folding (CaseFolding.txt, status C and S).
#include <string>
#include <string_view>

namespace launcher::core::CaseFolding {

char32_t FoldCodePoint(char32_t codePoint);
std::string Fold(std::string_view utf8);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Ordinal comparison of the folded texts: <0, 0, >0.
int CompareIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);

// Hash and equality for unordered containers keyed "ignoring case".
struct IgnoreCaseHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const;
};
struct IgnoreCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return EqualsIgnoreCase(a, b); }
};
struct IgnoreCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return CompareIgnoreCase(a, b) < 0; }
};

}  // namespace launcher::core::CaseFolding
