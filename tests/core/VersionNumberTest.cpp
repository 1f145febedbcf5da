/*
 * Feeds texts to the version parser and checks which it accepts, how accepted ones print, and that
 * a version keeps track of how many components it was given.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "launcher/core/Errors.h"
#include "launcher/core/VersionNumber.h"

using launcher::core::VersionNumber;

TEST(VersionNumber, ParsesTwoToFourComponents) {
    struct Case {
        const char* text;
        std::optional<std::string> shown;  // nullopt: refused
    };
    // Blanks around a number and a leading plus are accepted but not printed back. 2147483647 is
    // the largest signed 32-bit value, so one more is refused.
    const Case cases[] = {
        {"1.0", "1.0"},         {"1.0.8", "1.0.8"},     {"1.0.8.0", "1.0.8.0"}, {" 1 . 2 ", "1.2"},
        {"+1.2", "1.2"},        {"2147483647.0", "2147483647.0"},
        {"1", std::nullopt},    {"1.2.3.4.5", std::nullopt}, {"1..2", std::nullopt}, {"1.x", std::nullopt},
        {"-1.0", std::nullopt}, {"", std::nullopt},          {"1.0.", std::nullopt}, {"2147483648.0", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto version = VersionNumber::TryParse(c.text);
        // Stops the test on a mismatch, so c.shown is dereferenced below only when it holds a
        // value.
        ASSERT_EQ(version.has_value(), c.shown.has_value()) << c.text;
        if (version) {
            EXPECT_EQ(version->ToString(), *c.shown) << c.text;
        }
    }
    EXPECT_THROW(VersionNumber::Parse("1"), launcher::core::FormatError);
}

TEST(VersionNumber, MissingComponentsNeverEqualPresentOnes) {
    EXPECT_NE(VersionNumber::Parse("1.0.8"), VersionNumber::Parse("1.0.8.0"));
    EXPECT_NE(VersionNumber::Parse("1.0"), VersionNumber::Parse("1.0.0"));
    EXPECT_EQ(VersionNumber::Parse("1.0.8.0"), VersionNumber(1, 0, 8, 0));
    // Only this form fills the missing fourth component with 0.
    EXPECT_EQ(VersionNumber::Parse("1.0.8").ToFourPartString(), "1.0.8.0");
}
