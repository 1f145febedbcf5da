/*
 * Checks the writing side of the JSON code, from single characters up to whole messages. Escaping
 * is tested on its own first, then the layout produced by a sequence of writer calls, then the
 * output of the registry for typed values. Several checks pass the output through the reader
 * again, so writer and reader are held to the same rules. The last tests cover which numbers may
 * be written and which types the registry accepts.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "launcher/application/serialization/JsonReader.h"
#include "launcher/core/Errors.h"
#include "launcher/application/serialization/JsonWriter.h"
#include "launcher/application/serialization/LauncherJsonContext.h"
#include "launcher/domain/Account.h"
#include "launcher/domain/ServerListMessage.h"
#include "launcher/domain/UpdateStatusMessage.h"

namespace launcher::application::serialization {
namespace {

// AppendEscaped adds to the end of the given text and writes the surrounding quotation marks
// itself.
std::string Escaped(std::string_view text) {
    std::string out;
    JsonWriter::AppendEscaped(out, text);
    return out;
}

TEST(JsonWriterEscaping, EscapesEverythingOutsidePrintableAsciiAndHtmlSensitive) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain / text 09 az AZ", "\"plain / text 09 az AZ\""},
        {"Тест <b>&'+`\"\\", "\"\\u0422\\u0435\\u0441\\u0442 \\u003Cb\\u003E\\u0026\\u0027\\u002B\\u0060\\u0022\\\\\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x00\x01\x1F\x7F", 4), "\"\\u0000\\u0001\\u001F\\u007F\""},
        {"\u00E9\u2028\uFFFF", "\"\\u00E9\\u2028\\uFFFF\""},
        {"\U0001F600", "\"\\uD83D\\uDE00\""},
        // Invalid UTF-8: a lone continuation byte, a truncated sequence, an encoded surrogate.
        {"a\x80z", "\"a\\uFFFDz\""},
        {"\xD0", "\"\\uFFFD\""},
        {"\xED\xA0\x80", "\"\\uFFFD\\uFFFD\\uFFFD\""},
        {"\xF0\x9F\x98!", "\"\\uFFFD!\""},  // one replacement for a cut-off sequence
    };
    for (const Case& c : cases) EXPECT_EQ(Escaped(c.in), c.out) << c.in;
}

TEST(JsonWriterEscaping, EscapedTextReadsBackToTheSameCharacters) {
    const std::string text = "Тест <b>&'+`\"\\ \t\n \U0001F600 ИВАН";
    // The comparison works only because the text is valid UTF-8; replaced bytes could not be
    // recovered.
    const JsonValue back = JsonReader::Parse(Escaped(text));
    EXPECT_EQ(back.AsString(), text);
    // Bytes of 0x80 and above fail this check whether char is signed or not.
    for (char c : Escaped(text)) EXPECT_TRUE(c >= 0x20 && c < 0x7F);
}

TEST(JsonWriterLayout, IndentsTwoSpacesWithLineFeedsAndNoFinalBreak) {
    JsonWriter w;
    w.BeginObject();
    // Inside an object each value is preceded by its name, whereas the array elements below are
    // written without one.
    w.Name("a");
    w.BeginArray();
    w.Int64(1);
    // Opened and closed with nothing between, to show that empty containers stay on one line.
    w.BeginObject();
    w.EndObject();
    w.BeginArray();
    w.EndArray();
    w.EndArray();
    w.Name("b");
    w.Null();
    w.EndObject();
    EXPECT_EQ(w.Text(), "{\n  \"a\": [\n    1,\n    {},\n    []\n  ],\n  \"b\": null\n}");
    // False switches the indentation off. The input is the first writer's own output, so the line
    // also proves that it can be read back.
    JsonWriter compact(false);
    compact.Value(JsonReader::Parse(w.Text()));
    EXPECT_EQ(compact.Text(), "{\"a\":[1,{},[]],\"b\":null}");
}

TEST(JsonWriterContracts, LeavesOutNullsButWritesZerosFalseAndEmptyText) {
    const auto& json = LauncherJsonContext::Default;
    // Members without a value are left out, but a plain flag has no such state and is written even
    // when false.
    EXPECT_EQ(json.Serialize(domain::UpdateStatusData{}), "{\n  \"isRunning\": false\n}");
    EXPECT_EQ(json.Serialize(domain::UpdateStatusData{.IsRunning = true, .LatestVersion = 0,
                                                      .IsUpdateAvailable = false}),
              "{\n  \"isRunning\": true,\n  \"latestVersion\": 0,\n  \"isUpdateAvailable\": false\n}");
    EXPECT_EQ(json.Serialize(domain::UpdateStatusMessage{}), "{\n  \"type\": \"update-status\"\n}");
    EXPECT_EQ(json.Serialize(domain::ServerData{}), "{\n  \"id\": 0,\n  \"name\": \"\"\n}");
    // A null object at the top level is the literal null.
    EXPECT_EQ(json.Serialize(std::optional<domain::ServerData>{}), "null");
    EXPECT_EQ(json.Serialize(std::vector<domain::ServerData>{}), "[]");
    EXPECT_EQ(json.Serialize(std::string("<")), "\"\\u003C\"");
    // Written as a subtraction because 2147483648 by itself does not fit a 32-bit int.
    EXPECT_EQ(json.Serialize(int32_t{-2147483647 - 1}), "-2147483648");
    // This is 2 to the power of 53 plus 1, which a detour through double would round to
    // 9007199254740992.
    EXPECT_EQ(json.Serialize(int64_t{9007199254740993}), "9007199254740993");
}

TEST(JsonWriterValues, NumbersAreJsonNumbers) {
    // The token is kept as given, so "1E+05" is not normalised and thirty digits lose nothing.
    for (const char* token : {"0", "-0", "12", "-0.5", "1e5", "1E+05", "123456789012345678901234567890"})
        EXPECT_EQ(JsonValue::Number(token).NumberText(), token);
    for (const char* bad : {"", "-", "01", "1.", ".5", "1e", "+1", "0x10", "NaN", "1 "})
        EXPECT_THROW(JsonValue::Number(bad), core::ArgumentError) << bad;
    // JSON has no form for infinity or NaN, so both the value type and the writer refuse them.
    EXPECT_THROW(JsonValue::Double(std::numeric_limits<double>::infinity()), core::ArgumentError);
    JsonWriter w;
    EXPECT_THROW(w.Double(std::numeric_limits<double>::quiet_NaN()), core::ArgumentError);
    // The short form is expected, not the seventeen digits 0.10000000000000001.
    EXPECT_EQ(JsonValue::Double(0.1).NumberText(), "0.1");
}

TEST(JsonWriterContracts, OnlyRegisteredTypesCompile) {
    static_assert(LauncherJsonContext::IsRegistered<domain::ServerListMessage>);
    static_assert(LauncherJsonContext::IsRegistered<std::vector<domain::ServerData>>);
    static_assert(LauncherJsonContext::IsRegistered<JsonSettingsMap>);
    static_assert(!LauncherJsonContext::IsRegistered<float>);
    // A list needs its own registration: int32_t can be read by itself, but a vector of it is not
    // accepted.
    static_assert(!LauncherJsonContext::IsRegistered<std::vector<int32_t>>);
    static_assert(!LauncherJsonContext::IsRegistered<domain::Account>);
}

}  // namespace
}  // namespace launcher::application::serialization
