/*
 * Renders log message templates with sample arguments and compares the text with an exact expected
 * string. Arguments are captured as LogValue objects, the template is built from its text, and the
 * values are handed over as one vector, so capture, hole parsing and formatting are covered
 * together. The cases settle which argument a hole takes, how each kind of value is written, and
 * what stays as plain text when a hole is malformed or has no argument. The tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "launcher/infrastructure/logging/LogValue.h"
#include "launcher/infrastructure/logging/MessageTemplate.h"

namespace launcher::infrastructure::logging {
namespace {

// Captures the arguments in call order, so an argument's index in the vector decides which hole it
// fills. With no arguments the vector is empty and the holes come back as they were written.
template <class... Args>
std::string Render(std::string_view text, const Args&... args) {
    std::vector<LogValue> values{CaptureLogValue(args)...};
    return MessageTemplate(text).Render(values);
}

// Color has no ToString and Shape has one, which is the whole difference between the two enum rows
// below. The value 2 shows that the underlying number is printed, not the place in the
// declaration.
enum class Color { Red = 2 };
enum class Shape { Round };
std::string_view ToString(Shape) { return "Round"; }

TEST(LoggingMessageTemplate, HolesAreFilledByPositionNotByName) {
    EXPECT_EQ(Render("Loaded {Count} accounts from binary format", 3), "Loaded 3 accounts from binary format");
    EXPECT_EQ(Render("{Second} before {First}", "x", "y"), "x before y");
    // A repeated name takes the same argument again, so only a new name moves on to the next one:
    // both {A} give x and {B} gives y.
    EXPECT_EQ(Render("{A} and {A} again, then {B}", "x", "y"), "x and x again, then y");
    // Numeric names are the exception to filling by order: they are indexes, so {1} picks b
    // although it stands first.
    EXPECT_EQ(Render("{1} {0}", "a", "b"), "b a");
    EXPECT_EQ(Render("{@Obj} {$Str}", 1, "s"), "1 s");
}

TEST(LoggingMessageTemplate, MissingAndExtraArguments) {
    EXPECT_EQ(Render("{A} and {B}", "x"), "x and {B}");
    // A hole without an argument is written back whole, including its format part.
    EXPECT_EQ(Render("{A} and {B:X8}"), "{A} and {B:X8}");
    EXPECT_EQ(Render("only {A}", "x", "unused", 5), "only x");
    EXPECT_EQ(Render("no holes", "unused"), "no holes");
}

struct Case {
    const char* name;
    // Filled while the table is built, so all rows are rendered before the first comparison, and
    // an exception in one row would end the test with nothing compared.
    std::string rendered;
    const char* expected;
};

TEST(LoggingMessageTemplate, ValuesAndFormats) {
    const std::vector<std::string> texts{"a", "b"};
    const std::vector<int> numbers{1, -2};
    const std::optional<int> none;
    const std::optional<std::string> someText = "t";
    // Some rows depend on exact values. -2147024784 plus 2^32 is 2147942512, which is 0x80070070,
    // so a 32-bit value must not be widened to 64 bits before it is written as hex. 0.125 is an
    // exact binary fraction and a real tie, giving 0.13, while 1.005 is stored slightly below the
    // tie and gives 1.00. The two Cyrillic letters take four bytes, yet a width of 4 still adds
    // two spaces.
    const Case cases[] = {
        {"text raw, no quotes", Render("Path {P}", std::string("C:\\a \"q\"")), "Path C:\\a \"q\""},
        {"string_view", Render("{P}", std::string_view("v")), "v"},
        {"path", Render("{P}", std::filesystem::path("/tmp/Игра/x")), "/tmp/Игра/x"},
        {"null char pointer", Render("{P}", static_cast<const char*>(nullptr)), "null"},
        {"bool true", Render("{B}", true), "true"},
        {"bool false", Render("{B}", false), "false"},
        {"int", Render("{N}", -42), "-42"},
        {"int64 min", Render("{N}", std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {"uint64 max", Render("{N}", std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
        {"double", Render("{D}", 1.5), "1.5"},
        {"double shortest", Render("{D}", 0.1), "0.1"},
        {"char", Render("{C}", 'z'), "z"},
        {"empty optional", Render("{O}", none), "null"},
        {"set optional", Render("{O}", someText), "t"},
        {"nullptr", Render("{O}", nullptr), "null"},
        {"text sequence as JSON", Render("{L}", texts), "[\"a\",\"b\"]"},
        {"number sequence", Render("{L}", numbers), "[1,-2]"},
        {"enum without ToString", Render("{E}", Color::Red), "2"},
        {"enum with ToString", Render("{E}", Shape::Round), "Round"},
        {"hex upper", Render("0x{H:X8}", uint32_t{0xAB}), "0x000000AB"},
        {"hex lower", Render("{H:x}", 255), "ff"},
        {"hex of negative int32 keeps its width", Render("0x{H:X8}", int32_t{-2147024784}), "0x80070070"},
        {"hex of negative int64", Render("{H:X}", int64_t{-1}), "FFFFFFFFFFFFFFFF"},
        {"thousands", Render("{N:N0} bytes", int64_t{1358023}), "1,358,023 bytes"},
        {"thousands negative", Render("{N:N0}", -1234567), "-1,234,567"},
        {"thousands with decimals", Render("{N:N2} MB", 1234.5), "1,234.50 MB"},
        {"fixed", Render("{S:F2} Mbps", 3.14159), "3.14 Mbps"},
        {"fixed on integer", Render("{S:F2}", 5), "5.00"},
        {"fixed no negative zero", Render("{S:F1}", -0.01), "0.0"},
        {"fixed tie rounds away from zero", Render("{S:F0} {T:F0}", 2.5, -2.5), "3 -3"},
        {"fixed exact tie", Render("{S:F2}", 0.125), "0.13"},
        {"fixed just below a tie", Render("{S:F2}", 1.005), "1.00"},
        {"thousands tie", Render("{N:N1}", 1234.25), "1,234.3"},
        {"decimal digits", Render("{N:D4}", 42), "0042"},
        {"exponential", Render("{N:E2}", 12345.0), "1.23E+004"},
        {"format ignored on text", Render("{T:X8}", "text"), "text"},
        {"unknown format", Render("{N:Q}", 7), "7"},
        {"align right", Render("[{A,5}]", "ab"), "[   ab]"},
        {"align left", Render("[{A,-5}]", "ab"), "[ab   ]"},
        {"align counts letters not bytes", Render("[{A,4}]", "Юя"), "[  Юя]"},
        {"escaped braces", Render("{{literal}} {A} }}", "x"), "{literal} x }"},
        {"not a hole: spaces", Render("{ not a hole } {A}", "x"), "{ not a hole } x"},
        {"not a hole: unclosed", Render("value {A", "x"), "value {A"},
        {"lone closing brace", Render("a } b {A}", "x"), "a } b x"},
        {"brace inside hole text", Render("{a{B}", "x"), "{ax"},
        {"empty hole", Render("{} {A}", "x"), "{} x"},
        {"Cyrillic text", Render("Аккаунт {Name} загружен", "Вася"), "Аккаунт Вася загружен"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rendered, c.expected) << c.name;
}

TEST(LoggingMessageTemplate, AlignmentBeyondTheLimitMakesNoHole) {
    // Within the limit the value is padded; beyond it the braces stay text and take no argument,
    // so no template can make a log call allocate without bound.
    EXPECT_EQ(Render("{A,1000}", "ab"), std::string(998, ' ') + "ab");
    // The width counts the value too: 1000 minus the two letters leaves 998 spaces, here on the
    // right because the width is negative.
    EXPECT_EQ(Render("{A,-1000}", "ab"), "ab" + std::string(998, ' '));
    // The single argument x must turn up in {B}, which proves that the rejected hole did not use
    // it. The last two rows test the number parsing itself: -2147483648 has no positive
    // counterpart in 32 bits, and 99999999999 does not fit in them at all.
    const Case cases[] = {
        {"just beyond", Render("{A,1001}|{B}", "x"), "{A,1001}|x"},
        {"just beyond, left", Render("{A,-1001}|{B}", "x"), "{A,-1001}|x"},
        {"huge", Render("{A,2000000000}|{B}", "x"), "{A,2000000000}|x"},
        {"most negative", Render("{A,-2147483648:D2}|{B}", "x"), "{A,-2147483648:D2}|x"},
        {"beyond 32 bits", Render("{A,99999999999}|{B}", "x"), "{A,99999999999}|x"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rendered, c.expected) << c.name;
}

TEST(LoggingMessageTemplate, NonFiniteNumbers) {
    EXPECT_EQ(Render("{D}", std::numeric_limits<double>::quiet_NaN()), "NaN");
    // The F2 format has no effect on infinity, which is written as a word.
    EXPECT_EQ(Render("{D:F2}", std::numeric_limits<double>::infinity()), "Infinity");
    // JSON has no literal for infinity, so the value becomes a quoted string.
    EXPECT_EQ(CaptureLogValue(-std::numeric_limits<double>::infinity()).RenderJson(), "\"-Infinity\"");
}

}  // namespace
}  // namespace launcher::infrastructure::logging
