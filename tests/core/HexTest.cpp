/*
 * Checks the digit tables, the encoder and the decoder against each other and against fixed
 * strings. Encode writes upper case unless told otherwise, and the size of the buffer given to
 * Decode fixes how many digits the text must have.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/Hex.h"

namespace launcher::core {
namespace {

TEST(HexTest, DigitsAndTheirValues) {
    // Every character: exactly the 22 digits have a value, each the one its position says.
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        // The digits 0 to 9 sit at the same position in both tables, so it does not matter which
        // is asked first; 'c' is found only in the lower one, at 12.
        const auto upper = Hex::UpperDigits.find(ch);
        const auto lower = Hex::LowerDigits.find(ch);
        const int expected = upper != std::string_view::npos   ? static_cast<int>(upper)
                             : lower != std::string_view::npos ? static_cast<int>(lower)
                                                               : -1;
        EXPECT_EQ(Hex::DigitValue(ch), expected) << c;
        EXPECT_EQ(Hex::IsUpperDigit(ch), upper != std::string_view::npos) << c;
        EXPECT_EQ(Hex::IsLowerDigit(ch), lower != std::string_view::npos) << c;
    }
}

TEST(HexTest, EncodesHighHalfFirstInEitherCase) {
    const std::vector<std::uint8_t> bytes{0x00, 0x0F, 0xA5, 0xFF};
    EXPECT_EQ(Hex::Encode(bytes), "000FA5FF");
    EXPECT_EQ(Hex::Encode(bytes, false), "000fa5ff");
    EXPECT_EQ(Hex::Encode({}), "");
}

TEST(HexTest, DecodesExactlyTwoDigitsPerByte) {
    struct Case {
        std::string_view text;
        bool ok;
    };
    // Four bytes need exactly eight digits. "0x0ffa5a" has the right length but fails on its x.
    const Case cases[] = {
        {"00fFa5Ab", true}, {"00ffa5a", false}, {"00ffa5abc", false}, {"00ffa5a ", false},
        {"0x0ffa5a", false}, {"00ffa5ag", false}, {"", false},
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, 4> out{};
        EXPECT_EQ(Hex::Decode(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0x00, 0xFF, 0xA5, 0xAB}));
        }
    }
    // The empty text refused above is right for a buffer of zero bytes.
    std::array<std::uint8_t, 0> none{};
    EXPECT_TRUE(Hex::Decode("", none));
}

}  // namespace
}  // namespace launcher::core
