/*
 * Checks UTF-8 decoding, and conversion to and from UTF-16 and UTF-32, on valid and broken input.
 * Broken input does not raise an error: each conversion puts U+FFFD in its place and carries on.
 * One table of broken inputs drives several entry points, so that they cannot drift apart in how
 * many replacements they produce.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/core/Utf8.h"

namespace launcher::core {
namespace {

const std::string kR = "\xEF\xBF\xBD";  // U+FFFD

struct LenientCase {
    const char* name;
    std::string input;
    std::string expected;
};

// One U+FFFD per maximal invalid subpart, the valid neighbours kept.
const std::vector<LenientCase> kLenientCases = {
    {"ascii", "plain", "plain"},
    {"two-to-four-byte", "\xD0\xB0\xE2\x82\xAC\xF0\x9F\x98\x80", "\xD0\xB0\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"lone continuation", "a\x80z", "a" + kR + "z"},
    {"two continuations", "\x80\xBF", kR + kR},
    {"invalid lead bytes", "\xC0\xC1\xF5\xFF", kR + kR + kR + kR},
    {"overlong slash", "\xC0\xAF", kR + kR},
    {"overlong three-byte", "\xE0\x80\xAF", kR + kR + kR},
    {"overlong four-byte", "\xF0\x80\x80\xAF", kR + kR + kR + kR},
    {"surrogate", "\xED\xA0\x80", kR + kR + kR},
    {"above U+10FFFF", "\xF4\x90\x80\x80", kR + kR + kR + kR},
    {"truncated at end", "ab\xF0\x9F\x98", "ab" + kR},
    {"truncated before ascii", "\xE2\x82z", kR + "z"},
    {"truncated then valid", "\xE2\xD0\xB0", kR + "\xD0\xB0"},
    {"literal replacement is valid", kR, kR},
    {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
};

TEST(Utf8Test, LenientDecodingTable) {
    for (const auto& c : kLenientCases) {
        EXPECT_EQ(Utf8::Sanitize(c.input), c.expected) << c.name;
        // Text is valid exactly when sanitising leaves it unchanged. That holds for a literal
        // U+FFFD too, which is ordinary valid input.
        EXPECT_EQ(Utf8::IsValid(c.input), c.input == c.expected) << c.name;
        EXPECT_TRUE(Utf8::IsValid(Utf8::Sanitize(c.input))) << c.name;
        // Every conversion decodes the same way.
        EXPECT_EQ(Utf8::FromUtf16(Utf8::ToUtf16(c.input)), c.expected) << c.name;
        EXPECT_EQ(Utf8::FromUtf32(Utf8::ToUtf32(c.input)), c.expected) << c.name;
    }
}

TEST(Utf8Test, Utf16RoundTripsBothByteOrders) {
    const std::string text = "Account \xD0\x90\xD0\xBA\xD0\xBA \xE2\x82\xAC \xF0\x9F\x98\x80";
    const std::u16string units = Utf8::ToUtf16(text);
    EXPECT_EQ(units, u"Account Акк € 😀");
    EXPECT_EQ(Utf8::FromUtf16(units), text);

    // U+1F600 becomes the pair D83D DE00, stored low byte first as 3D D8 00 DE. The length 6 is
    // given because the zero bytes would otherwise end the literal early.
    EXPECT_EQ(Utf8::ToUtf16Le("A\xF0\x9F\x98\x80"), std::string("A\0\x3D\xD8\x00\xDE", 6));
    EXPECT_EQ(Utf8::ToUtf16Be("A\xF0\x9F\x98\x80"), std::string("\0A\xD8\x3D\xDE\x00", 6));
    EXPECT_EQ(Utf8::FromUtf16Le(Utf8::ToUtf16Le(text)), text);
    EXPECT_EQ(Utf8::FromUtf16Be(Utf8::ToUtf16Be(text)), text);
}

TEST(Utf8Test, UnpairedSurrogatesAndOddBytesBecomeReplacement) {
    const std::u16string loneHigh{u'a', char16_t(0xD83D), u'b'};
    const std::u16string loneLowFirst{char16_t(0xDE00), char16_t(0xD83D)};
    // The high half comes last and is followed by x, which is no partner for it. Both halves are
    // replaced, and the x must not be swallowed.
    const std::u16string reversedPair{char16_t(0xDE00), char16_t(0xD83D), u'x'};
    EXPECT_EQ(Utf8::FromUtf16(loneHigh), "a" + kR + "b");
    EXPECT_EQ(Utf8::FromUtf16(loneLowFirst), kR + kR);
    EXPECT_EQ(Utf8::FromUtf16(reversedPair), kR + kR + "x");
    // "A\0" is one complete unit; the single byte left over becomes one replacement.
    EXPECT_EQ(Utf8::FromUtf16Le(std::string("A\0B", 3)), "A" + kR);
    // A surrogate value and a value just above U+10FFFF are not valid code points in UTF-32
    // either.
    EXPECT_EQ(Utf8::FromUtf32(std::u32string{0xD800, 0x110000, 0x41}), kR + kR + "A");

    std::string out;
    Utf8::AppendCodePoint(out, 0x10FFFF);
    EXPECT_EQ(out, "\xF4\x8F\xBF\xBF");
}

TEST(Utf8Test, NextCodePointWalksTheText) {
    // The characters take 1, 2, 1 and 4 bytes, so pos ends at 8, the size of the text.
    const std::string text = "a\xD0\xB0\xFF\xF0\x9F\x98\x80";
    size_t pos = 0;
    bool valid = false;
    EXPECT_EQ(Utf8::NextCodePoint(text, pos, &valid), U'a');
    EXPECT_EQ(Utf8::NextCodePoint(text, pos, &valid), U'а');
    EXPECT_TRUE(valid);
    // The invalid byte is stepped over by itself. Only the flag tells this result from a U+FFFD
    // that is really in the text.
    EXPECT_EQ(Utf8::NextCodePoint(text, pos, &valid), U'\uFFFD');
    EXPECT_FALSE(valid);
    EXPECT_EQ(Utf8::NextCodePoint(text, pos, &valid), U'😀');
    EXPECT_EQ(pos, text.size());
}

}  // namespace
}  // namespace launcher::core
