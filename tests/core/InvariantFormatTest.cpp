/*
 * Checks number formatting and parsing against fixed texts and demands the same results whatever
 * the process locale is. The formatting checks sit in a plain function so that they can run once
 * as they are and again under a locale with a decimal comma. Parsers answer rejected text with an
 * empty optional, not with a partial value.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "launcher/core/InvariantFormat.h"

namespace launcher::core {
namespace {

using namespace InvariantFormat;

void ExpectFormattingTable() {
    EXPECT_EQ(Thousands(int64_t{1358023}), "1,358,023");
    EXPECT_EQ(Thousands(int64_t{0}), "0");
    EXPECT_EQ(Thousands(int64_t{999}), "999");
    EXPECT_EQ(Thousands(int64_t{1000}), "1,000");
    EXPECT_EQ(Thousands(int64_t{-1234}), "-1,234");
    // The magnitude of the minimum does not fit in int64_t, so plain negation would overflow.
    EXPECT_EQ(Thousands(std::numeric_limits<int64_t>::min()), "-9,223,372,036,854,775,808");
    EXPECT_EQ(Thousands(std::numeric_limits<uint64_t>::max()), "18,446,744,073,709,551,615");

    struct FixedCase {
        double value;
        int decimals;
        const char* expected;
    };
    // Exact ties round away from zero: 2.5 gives 3 and 0.125 gives 0.13. A negative value that
    // rounds to zero loses its sign.
    const std::vector<FixedCase> fixed = {
        {12.5, 2, "12.50"},   {0.0, 2, "0.00"},      {1.0 / 3, 3, "0.333"}, {2.5, 0, "3"},
        {-2.5, 0, "-3"},      {0.125, 2, "0.13"},    {1.005, 2, "1.00"},    // 1.005 is below the tie
        {99.999, 2, "100.00"}, {-0.001, 2, "0.00"},  {1e21, 1, "1000000000000000000000.0"},
        {123.456, 0, "123"},  {5e-324, 2, "0.00"},
    };
    for (const auto& c : fixed) EXPECT_EQ(Fixed(c.value, c.decimals), c.expected) << c.value;
    EXPECT_EQ(Fixed(std::nan(""), 2), "NaN");
    EXPECT_EQ(Fixed(-INFINITY, 2), "-Infinity");

    EXPECT_EQ(Double(0.1), "0.1");
    EXPECT_EQ(Double(1.5), "1.5");
    EXPECT_EQ(Double(-3.0), "-3");
    EXPECT_EQ(Double(1e20), "1e+20");
    // The text must carry enough digits to read back as the identical double, from the smallest
    // subnormal to the largest finite value.
    for (double value : {0.1, 1.0 / 3, 123456.789, 5e-324, 1.7976931348623157e308})
        EXPECT_EQ(ParseDouble(Double(value)), value);
}

TEST(InvariantFormatTest, FormattingTable) { ExpectFormattingTable(); }

TEST(InvariantFormatTest, IndependentOfProcessLocale) {
    const char* chosen = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "ru_RU.UTF-8", "fr_FR.UTF-8"}) {
        // A null result means the locale is not installed and leaves the current one in force, so
        // the next name is tried.
        if (std::setlocale(LC_ALL, name)) {
            chosen = name;
            break;
        }
    }
    if (!chosen) GTEST_SKIP() << "no locale with a decimal comma is installed";
    ExpectFormattingTable();
    EXPECT_EQ(ParseDouble("1.5"), 1.5);
    // The locale is process-wide and would otherwise carry over into later tests.
    std::setlocale(LC_ALL, "C");
}

TEST(InvariantFormatTest, ParsingTable) {
    EXPECT_EQ(ParseInt64("0"), 0);
    EXPECT_EQ(ParseInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(ParseInt64("+42"), 42);
    EXPECT_EQ(ParseInt64("9223372036854775808"), std::nullopt);
    EXPECT_EQ(ParseInt32("2147483647"), 2147483647);
    EXPECT_EQ(ParseInt32("-2147483648"), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ParseInt32("2147483648"), std::nullopt);
    EXPECT_EQ(ParseUInt64("18446744073709551615"), std::numeric_limits<uint64_t>::max());
    // A negative number is refused, not wrapped to a large unsigned one.
    EXPECT_EQ(ParseUInt64("-1"), std::nullopt);
    for (const char* bad : {"", "-", "+", " 1", "1 ", "1,000", "0x10", "1.0", "--1", "+-1", "1e3"})
        EXPECT_EQ(ParseInt64(bad), std::nullopt) << '"' << bad << '"';

    EXPECT_EQ(ParseDouble("12.50"), 12.5);
    EXPECT_EQ(ParseDouble("-1e-3"), -0.001);
    EXPECT_EQ(ParseDouble("+2"), 2.0);
    // "1e999" is beyond the range of double and is refused rather than read as infinity.
    for (const char* bad : {"", "1,5", "inf", "nan", "1e999", " 1", "1.5x", "++1", "+-1"})
        EXPECT_EQ(ParseDouble(bad), std::nullopt) << '"' << bad << '"';
}

}  // namespace
}  // namespace launcher::core
