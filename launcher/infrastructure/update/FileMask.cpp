/*
 * Matches game-relative paths against masks with "*" and "?". Mask and path go through the same
 * preparation, so case and separator style are settled before the comparison, which then works on
 * whole code points.
 */
#include "launcher/infrastructure/update/FileMask.h"

#include "launcher/core/CaseFolding.h"
#include "launcher/core/Utf8.h"

namespace launcher::infrastructure::update {

std::u32string FileMask::Prepare(std::string_view text) {
    std::u32string result;
    result.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const char32_t c = core::Utf8::NextCodePoint(text, pos);
        result.push_back(c == U'\\' ? U'/' : core::CaseFolding::FoldCodePoint(c));
    }
    return result;
}

FileMask::FileMask(std::string_view mask) : _pattern(Prepare(mask)) {}

bool FileMask::Matches(std::string_view filePath) const {
    const std::u32string path = Prepare(filePath);
    // Greedy match that backs up to the last "*" on a mismatch: linear for the usual masks.
    size_t p = 0, m = 0;
    size_t starMask = std::u32string::npos, starPath = 0;
    while (p < path.size()) {
        if (m < _pattern.size() && _pattern[m] == U'*') {
            starMask = m++;
            starPath = p;
        } else if (m < _pattern.size() && (_pattern[m] == U'?' || _pattern[m] == path[p])) {
            ++m;
            ++p;
        } else if (starMask != std::u32string::npos) {
            // The last "*" takes one more character and the rest of the mask is tried again: "*ab"
            // on "aab" fails at the second "a", then matches from there.
            m = starMask + 1;
            p = ++starPath;
        } else {
            return false;
        }
    }
    while (m < _pattern.size() && _pattern[m] == U'*') ++m;
    // Left-over mask characters other than "*" mean that the path was too short.
    return m == _pattern.size();
}

bool FileMask::Matches(std::string_view filePath, std::string_view mask) { return FileMask(mask).Matches(filePath); }

}  // namespace launcher::infrastructure::update
