/*
 * Fixes the texts and values by which the domain layer talks to its surroundings: sizes as shown
 * to the user, enumeration names, the check type a request asks for, and the request names that
 * are recognised. The helpers are called statically with literal inputs, so the tests share no
 * fixture. The one piece of outside state touched is the process locale, which its test puts back.
 * Changing an expected text here means changing what the receiving side gets.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "launcher/domain/ByteSizeFormatter.h"
#include "launcher/domain/CheckTypeParser.h"
#include "launcher/domain/FileErrorType.h"
#include "launcher/domain/FileErrorsDetectedEventArgs.h"
#include "launcher/domain/MessageType.h"
#include "launcher/domain/NoMirrorsErrorType.h"
#include "launcher/domain/WebRequestNames.h"

namespace launcher::domain {
namespace {

TEST(ByteSizeFormatter, SizeTexts) {
    struct Case {
        int64_t bytes;
        const char* text;
    };
    // Scaling starts at 1024, so negative values stay in bytes whatever their size. The unit is
    // chosen before rounding: 1,073,741,823 is one byte short of a gigabyte, stays in MB and
    // rounds up to 1024.00. GB is the largest unit, even for INT64_MAX.
    const Case cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {-5, "-5 B"},
        {-5'000'000, "-5000000 B"},
        {1024, "1.00 KB"},
        {1152, "1.13 KB"},  // 1.125: halves round away from zero
        {1535, "1.50 KB"},
        {1'572'864, "1.50 MB"},
        {1'073'741'823, "1024.00 MB"},
        {1'073'741'824, "1.00 GB"},
        {5'368'709'120, "5.00 GB"},
        {2'147'483'648 + 10'737'418, "2.01 GB"},
        {INT64_MAX, "8589934592.00 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(ByteSizeFormatter::FormatBytes(c.bytes), c.text) << c.bytes;
}

TEST(ByteSizeFormatter, IgnoresTheProcessLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string the pointer refers to.
    const std::string saved = previous ? previous : "C";
    // The same locale goes by either spelling depending on the system. A failed call leaves the
    // locale unchanged, so skipping here needs no restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    // EXPECT rather than ASSERT, because a failure must still reach the line that restores the
    // locale.
    EXPECT_EQ(ByteSizeFormatter::FormatBytes(1'572'864), "1.50 MB");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(ByteSizeFormatter, TheUsersDecimalSeparatorOnlyWhereDecimalsAre) {
    EXPECT_EQ(ByteSizeFormatter::FormatBytes(1'572'864, ','), "1,50 MB");
    EXPECT_EQ(ByteSizeFormatter::FormatBytes(5'368'709'120, ','), "5,00 GB");
    // 1,048,575,999 / 1,048,576 is just under 1000, so it rounds to four digits before the
    // separator.
    EXPECT_EQ(ByteSizeFormatter::FormatBytes(1'048'575'999, ','), "1000,00 MB") << "no group separator";
    EXPECT_EQ(ByteSizeFormatter::FormatBytes(1023, ','), "1023 B");
}

TEST(CheckTypeParser, RequestTexts) {
    EXPECT_EQ(CheckTypeParser::Parse(std::optional<std::string>("full")), CheckType::FullCheck);
    EXPECT_EQ(CheckTypeParser::Parse("FULL"), CheckType::FullCheck);
    EXPECT_EQ(CheckTypeParser::Parse("Medium"), CheckType::MediumCheck);
    EXPECT_EQ(CheckTypeParser::Parse("quick"), CheckType::QuickCheck);
    // Unknown, padded, empty and missing texts all fall back to the quick check instead of
    // failing.
    EXPECT_EQ(CheckTypeParser::Parse("deep"), CheckType::QuickCheck);
    EXPECT_EQ(CheckTypeParser::Parse(" full"), CheckType::QuickCheck);
    EXPECT_EQ(CheckTypeParser::Parse(""), CheckType::QuickCheck);
    EXPECT_EQ(CheckTypeParser::Parse(std::optional<std::string>()), CheckType::QuickCheck);
    EXPECT_EQ(CheckTypeName(CheckType::MediumCheck), "MediumCheck");
}

TEST(EnumerationNames, AsThePageReceivesThem) {
    EXPECT_EQ(MessageTypeName(MessageType::General), "General");
    EXPECT_EQ(MessageTypeName(MessageType::Verification), "Verification");
    EXPECT_EQ(MessageTypeName(MessageType::Download), "Download");
    EXPECT_EQ(MessageTypeName(MessageType::Unpack), "Unpack");
    // A value outside the enumeration yields its number as text, not an empty name or an
    // exception.
    EXPECT_EQ(MessageTypeName(static_cast<MessageType>(7)), "7");
    EXPECT_EQ(FileErrorTypeName(FileErrorType::CorruptedArchive), "CorruptedArchive");
    EXPECT_EQ(FileErrorTypeName(FileErrorType::NotFoundAtServer), "NotFoundAtServer");
    EXPECT_EQ(FileErrorTypeName(FileErrorType::CorruptedFile), "CorruptedFile");
    EXPECT_EQ(NoMirrorsErrorTypeName(NoMirrorsErrorType::MirrorsUnavailable), "MirrorsUnavailable");
    EXPECT_EQ(NoMirrorsErrorTypeName(NoMirrorsErrorType::PatchlistNotFound), "PatchlistNotFound");
    EXPECT_EQ(NoMirrorsErrorTypeName(static_cast<NoMirrorsErrorType>(-1)), "-1");
    EXPECT_EQ(FileErrorsDetectedEventArgs::SummaryFor(2),
              "2 file(s) had errors during download. Please run a full check to re-download them.");
}

TEST(WebRequestNames, LowerCasedAndMatchedExactly) {
    // Adding or removing a request name fails here until this count is changed too.
    EXPECT_EQ(WebRequestNames::All.size(), 37u);
    for (std::string_view name : WebRequestNames::All) {
        std::string upper(name);
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values other than EOF.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(WebRequestNames::Match(upper), std::string(name));
    }
    EXPECT_EQ(WebRequestNames::Match(std::nullopt), std::nullopt);
    EXPECT_EQ(WebRequestNames::Match(""), std::nullopt);
    EXPECT_EQ(WebRequestNames::Match("retry-connection"), std::nullopt);
    EXPECT_EQ(WebRequestNames::Match("start_update"), std::nullopt);
    // Only letter case is forgiven: the text is not trimmed before it is compared.
    EXPECT_EQ(WebRequestNames::Match(" close"), std::nullopt);
    EXPECT_EQ(WebRequestNames::Match("console"), std::nullopt);
}

}  // namespace
}  // namespace launcher::domain
