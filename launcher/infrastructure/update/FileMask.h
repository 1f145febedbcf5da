#pragma once
// A file mask of the options file ("system/*.ini"): "*" stands for any run of characters,
// folder separators included, "?" for exactly one character, anything else for itself. The
// whole game-relative path must match, ignoring case; "\" and "/" are the same separator.
#include <string>
#include <string_view>

namespace launcher::infrastructure::update {

class FileMask {
public:
    explicit FileMask(std::string_view mask);

    bool Matches(std::string_view filePath) const;
    static bool Matches(std::string_view filePath, std::string_view mask);

private:
    // Case-folded code points, "/" for either separator.
    static std::u32string Prepare(std::string_view text);

    std::u32string _pattern;
};

}  // namespace launcher::infrastructure::update
