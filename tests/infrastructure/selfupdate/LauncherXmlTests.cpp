/*
 * Checks that the launcher descriptor is written as exact text and parsed back with the same
 * values. Parsing has three outcomes: a filled object, nullopt for well-formed XML with another
 * root element, and a FormatError for broken XML or a bad number.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/selfupdate/LauncherXml.h"

using launcher::infrastructure::selfupdate::LauncherXml;

namespace {

// The hash is above 2147483647, so a signed 32-bit conversion on the way to the text would show.
LauncherXml Sample() {
    LauncherXml xml;
    xml.Version = "1.0.8.0";
    xml.Hash = 4023233417u;
    xml.Size = 1201424;
    xml.Name = "launcher.1.0.8.0.a.zst";
    xml.Date = "2026-01-02 03:04:05";
    return xml;
}

// Line ends are CRLF, with none after the closing tag, and the attribute order is part of the
// expectation.
TEST(LauncherXml, WritesTheExactThreeLines) {
    EXPECT_EQ(Sample().ToXml(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              "<launcher version=\"1.0.8.0\" hash=\"4023233417\" size=\"1201424\" name=\"launcher.1.0.8.0.a.zst\" "
              "date=\"2026-01-02 03:04:05\">\r\n"
              "</launcher>");
}

TEST(LauncherXml, EscapesWhatWouldBreakTheDocumentAndReadsItBack) {
    LauncherXml xml = Sample();
    xml.Name = "R&D <\"beta\">.1.0.8.0.a.zst";
    const std::string text = xml.ToXml();
    EXPECT_NE(text.find("name=\"R&amp;D &lt;&quot;beta&quot;&gt;.1.0.8.0.a.zst\""), std::string::npos);
    const auto back = LauncherXml::Parse(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Name, xml.Name);
    EXPECT_EQ(back->Hash, xml.Hash);
    EXPECT_EQ(back->Size, xml.Size);
    EXPECT_EQ(back->Version, xml.Version);
    EXPECT_EQ(back->Date, xml.Date);
}

TEST(LauncherXml, AbsentAttributesTakeTheirDefaults) {
    const auto xml = LauncherXml::Parse("<launcher/>");
    ASSERT_TRUE(xml.has_value());
    EXPECT_EQ(xml->Version, "0.0.0");
    EXPECT_EQ(xml->Hash, 0u);
    EXPECT_EQ(xml->Size, 0);
    EXPECT_EQ(xml->Name, "");
    EXPECT_EQ(xml->Date, "");
    // A different root element is reported by nullopt, not by an exception, so callers have to
    // handle both.
    EXPECT_FALSE(LauncherXml::Parse("<?xml version=\"1.0\"?><update version=\"1.0\"/>").has_value());
}

TEST(LauncherXml, NumbersAreDecimalsOfTheirRange) {
    struct Case {
        const char* hash;
        const char* size;
        bool accepted;
    };
    // Surrounding whitespace and a sign are allowed, inner spaces, hex and empty text are not. The
    // hash must fit uint32, so 4294967295 passes and 4294967296 throws; "-0" passes because its
    // value is 0. The size may be negative, but 9223372036854775808 is one past the int64 maximum.
    const Case cases[] = {
        {" 42 ", "\t7\n", true}, {"+42", "+7", true},      {"-0", "-5", true},       {"4294967295", "0", true},
        {"-1", "0", false},      {"4294967296", "0", false}, {"0x10", "0", false},    {"", "0", false},
        {"1 2", "0", false},     {"1", "x", false},          {"1", "9223372036854775808", false},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("<launcher hash=\"") + c.hash + "\" size=\"" + c.size + "\"/>";
        if (c.accepted) {
            EXPECT_NO_THROW(LauncherXml::Parse(text)) << text;
        } else {
            EXPECT_THROW(LauncherXml::Parse(text), launcher::core::FormatError) << text;
        }
    }
    EXPECT_THROW(LauncherXml::Parse("<launcher"), launcher::core::FormatError);
}

}  // namespace
