/*
 * Answers ASCII code points by direct comparison and finds others by binary search, which needs
 * the table's ranges sorted and disjoint.
 */
#include "launcher/core/CharacterClass.h"

#include <algorithm>

#include "launcher/core/LetterOrDigitTable.h"

namespace launcher::core::CharacterClass {

bool IsLetterOrDigit(char32_t codePoint) {
    if (codePoint < 0x80) {
        return (codePoint >= U'0' && codePoint <= U'9') || (codePoint >= U'A' && codePoint <= U'Z') ||
               (codePoint >= U'a' && codePoint <= U'z');
    }
    const auto* begin = detail::kLetterOrDigitTable;
    const auto* end = begin + detail::kLetterOrDigitTableSize;
    // The first range that ends at or after the code point.
    const auto* range = std::lower_bound(begin, end, codePoint,
                                         [](const detail::CodePointRange& r, char32_t cp) { return r.last < cp; });
    // The range found may start above the code point, which then lies in a gap between two ranges.
    return range != end && range->first <= codePoint;
}

}  // namespace launcher::core::CharacterClass
