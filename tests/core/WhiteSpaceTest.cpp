/*
 * Checks that trimming works on whole UTF-8 characters, not single bytes, and leaves everything
 * between the ends untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/core/WhiteSpace.h"

namespace launcher::core {
namespace {

TEST(WhiteSpaceTest, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // A byte that is not part of a valid white space character ends the trimming. In "x \xA0" the
    // stray last byte therefore stays, and so does the space before it.
    const std::vector<Case> cases = {
        {"ascii and CR LF", " \t a b \r\n", "a b"},
        {"no-break and ideographic spaces", "\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8", "x"},
        {"only white space", " \xC2\x85\t", ""},
        {"empty", "", ""},
        {"byte-order mark is no white space", "\xEF\xBB\xBFx ", "\xEF\xBB\xBFx"},
        {"invalid bytes are kept", "\x80 x \xA0", "\x80 x \xA0"},
        {"truncated no-break space is kept", "x \xC2", "x \xC2"},
        {"stray continuation after a space", "x \xA0", "x \xA0"},
        {"Cyrillic inside", " Папка игры ", "Папка игры"},
    };
    for (const auto& c : cases) EXPECT_EQ(WhiteSpace::Trim(c.input), c.expected) << c.name;
}

}  // namespace
}  // namespace launcher::core
