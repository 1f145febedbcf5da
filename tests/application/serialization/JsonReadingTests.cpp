/*
 * Feeds JSON texts to the reader and to the registry that turns them into typed messages, and pins
 * what is accepted, what is rejected and which value comes out. A text passes through the grammar
 * first and then through the rules of the target type. Either step reports a failure as
 * JsonReadError, while the literal null gives an empty optional for messages and texts. The DNS
 * cases go one step further and turn a read answer into a list of record texts.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/application/serialization/JsonReadError.h"
#include "launcher/application/serialization/JsonReader.h"
#include "launcher/application/serialization/LauncherJsonContext.h"
#include "launcher/domain/CloudflareDnsResponse.h"
#include "launcher/domain/DnsTxtRecords.h"
#include "launcher/domain/GoogleDnsResponse.h"
#include "launcher/domain/UpdateGameSettingsMessage.h"
#include "launcher/domain/WebMessage.h"
#include "support/TempDir.h"

namespace launcher::application::serialization {
namespace {

using domain::UpdateGameSettingsMessage;
using domain::WebMessage;

namespace fs = std::filesystem;

// Hands out the one shared registry by reference, so the tests go through the same object.
const LauncherJsonContext& Json() { return LauncherJsonContext::Default; }

// Nested(2, '[', ']') gives [[]], so the innermost level is empty and the depth equals the number
// of opening signs.
std::string Nested(int depth, char open, char close) {
    return std::string(static_cast<size_t>(depth), open) + std::string(static_cast<size_t>(depth), close);
}

// NestedObjects(2) gives {"a":{"a":1}}. The innermost value is a number, which adds no level of
// its own.
std::string NestedObjects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    text += std::string(static_cast<size_t>(depth), '}');
    return text;
}

// The first rows break the grammar, the later ones are mostly well-formed JSON whose value does
// not suit the member. Both must throw, so a caller never gets a half-filled message.
TEST(JsonReading, RequestTextsThatFailAsAWhole) {
    const std::string cases[] = {
        R"({"type": "start-update",})",                   // trailing comma in an object
        R"({"files": ["a",]})",                           // trailing comma in an array
        R"({"type": "close"} // comment)",                // line comment
        R"({/* c */ "type": "close"})",                   // block comment
        R"({"type": "close"} x)",                         // text after the value
        R"({"type": 'close'})",                           // not JSON
        R"({"serverId": "5"})",                           // number given as a string
        R"({"serverId": 1.0})",                           // fraction for an integer
        R"({"serverId": 1e0})",                           // exponent for an integer
        R"({"serverId": 2147483648})",                    // beyond 32 bits
        R"({"index1": -2147483649})",                     // beyond 32 bits, optional member
        R"({"serverId": null})",                          // null for a number that always has a value
        R"({"rememberMe": null})",                        // null for a flag that always has a value
        R"({"rememberMe": "true"})",                      // text for a flag
        R"({"confirmed": 1})",                            // number for a flag
        R"({"x": "1"})",                                  // text for a double
        R"({"x": 1e400})",                                // double out of range
        R"({"type": 5})",                                 // number for a text
        R"({"files": "a"})",                              // text for a list
        R"({"files": [1]})",                              // number inside a list of texts
        R"([])",                                          // wrong top-level kind
        R"("start-update")",                              // wrong top-level kind
        "{\"type\": \"a\xFF\"}",                          // invalid UTF-8
        R"({"type": "\uD800"})",                          // lone surrogate escape
        "",                                               // empty text
    };
    // The text is attached to the check, so a failure shows which row was accepted.
    for (const std::string& text : cases)
        EXPECT_THROW(Json().Deserialize<WebMessage>(text), JsonReadError) << text;
}

TEST(JsonReading, RequestTextsThatRead) {
    // Unknown and wrongly cased members are skipped; absent members keep their defaults.
    auto message = Json().Deserialize<WebMessage>(
        R"({"Action": "close", "AccountName": "x", "extra": {"deep": [1, {"password": 2}]},
            "type": "start-update", "index1": null, "x": -0.5e1, "serverId": -0, "files": null})");
    // The optional must hold a message before the members below are read through it.
    ASSERT_TRUE(message);
    EXPECT_EQ(message->Action, std::nullopt);
    EXPECT_EQ(message->AccountName, std::nullopt);
    EXPECT_EQ(message->Type, "start-update");
    EXPECT_EQ(message->Index1, std::nullopt);
    // The exponent is applied to the fraction: -0.5 times 10 is -5.
    EXPECT_EQ(message->X, -5.0);
    // Minus zero has neither fraction nor exponent, so it still counts as an integer and reads as
    // 0.
    EXPECT_EQ(message->ServerId, 0);
    // The default of an absent character number is -1, so 0 stays distinguishable from "not sent".
    EXPECT_EQ(message->CharacterNumber, -1);
    // Null for a list gives no list at all, which is not the same as an empty one.
    EXPECT_EQ(message->Files, std::nullopt);
    EXPECT_FALSE(message->RememberMe);

    // The literal null reads as none; the extreme 32-bit values fit; a later duplicate wins.
    EXPECT_EQ(Json().Deserialize<WebMessage>(" null "), std::nullopt);
    message = Json().Deserialize<WebMessage>(
        R"({"serverId": -2147483648, "characterNumber": 2147483647, "type": "a", "type": "b"})");
    ASSERT_TRUE(message);
    // Both ends of the 32-bit range are accepted; the failing table above holds values one step
    // beyond each end.
    EXPECT_EQ(message->ServerId, INT32_MIN);
    EXPECT_EQ(message->CharacterNumber, INT32_MAX);
    EXPECT_EQ(message->Type, "b");

    // A fraction too small for a double reads as zero.
    message = Json().Deserialize<WebMessage>(R"({"x": 1e-400, "y": -0.1e-330})");
    ASSERT_TRUE(message);
    // Too small is treated differently from too large: 1e-400 becomes zero, while 1e400 above
    // fails. The second number may come out as negative zero, which compares equal to 0.0.
    EXPECT_EQ(message->X, 0.0);
    EXPECT_EQ(message->Y, 0.0);
}

TEST(JsonReading, NestingLimitIs64Levels) {
    // Level 64 is the last one allowed and 65 the first one refused, so both sides of the limit
    // are tested.
    EXPECT_NO_THROW(JsonReader::Parse(Nested(64, '[', ']')));
    EXPECT_THROW(JsonReader::Parse(Nested(65, '[', ']')), JsonReadError);
    // The same limit holds for objects and when the text is read into a typed message.
    EXPECT_NO_THROW(Json().Deserialize<WebMessage>(NestedObjects(64)));
    EXPECT_THROW(Json().Deserialize<WebMessage>(NestedObjects(65)), JsonReadError);
    // Deep garbage stops at the limit instead of exhausting the stack.
    EXPECT_THROW(JsonReader::Parse(std::string(100000, '[')), JsonReadError);
}

// The public JSONTestSuite's parsing cases: every "y_" text reads, every "n_" text fails, and
// an "i_" text either reads or fails with JsonReadError.
TEST(JsonReading, PublicTestSuite) {
    const fs::path folder = launcher::tests::TestDataDir() / "json-test-suite" / "test_parsing";
    size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Read as raw bytes, since some cases of the suite are deliberately not valid UTF-8.
        const std::vector<unsigned char> bytes = launcher::tests::ReadBytes(entry.path());
        // The length is passed along, so a NUL byte inside a case does not cut it short. The view
        // borrows from bytes, which lives until the end of this round of the loop.
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // Adds the file name to a failure message, which would otherwise not tell the cases apart.
        SCOPED_TRACE(name);
        ++seen;
        if (name.starts_with("y_")) {
            EXPECT_NO_THROW(JsonReader::Parse(text));
        } else if (name.starts_with("n_")) {
            EXPECT_THROW(JsonReader::Parse(text), JsonReadError);
        } else {
            // Both outcomes pass here. An exception of another type is not caught and fails the
            // test.
            try {
                (void)JsonReader::Parse(text);
            } catch (const JsonReadError&) {
            }
        }
    }
    // Without this check an empty folder would pass, as the loop would have nothing to test.
    EXPECT_GT(seen, 0u) << "no case found in " << folder;
}

TEST(JsonReading, TextAfterANulByteFailsTheRead) {
    using namespace std::string_literals;
    // The s suffix keeps the characters after the NUL, where an ordinary C string would end. In
    // the first row the part before the NUL is a complete request, so a reader that stopped there
    // would wrongly accept it.
    const std::string cases[] = {
        "{\"type\":\"a\"}\0{\"type\":\"b\""s,  // a second, unfinished request behind the NUL
        "{\"type\":\"a\"}\0"s,
        "123\0"s,
        "[1]\0 "s,
        "\0"s,
    };
    for (const std::string& text : cases) {
        // Prints the length to identify the row, as the lengths 24, 13, 4, 5 and 1 all differ.
        EXPECT_THROW(JsonReader::Parse(text), JsonReadError) << text.size();
        EXPECT_THROW(Json().Deserialize<WebMessage>(text), JsonReadError) << text.size();
    }
    // Escaped, a NUL is an ordinary character of a string.
    EXPECT_EQ(Json().Deserialize<WebMessage>(R"({"type":"a\u0000b"})")->Type, "a\0b"s);
}

TEST(JsonReading, UpdateGameSettingsRequiresTypeAndSettings) {
    // The first text has "action" in place of "type", the second lacks the settings. One missing
    // required member is enough to fail.
    EXPECT_THROW(Json().Deserialize<UpdateGameSettingsMessage>(R"({"action": "update-game-settings",
        "settings": {"showFps": true}})"), JsonReadError);
    EXPECT_THROW(Json().Deserialize<UpdateGameSettingsMessage>(R"({"type": "update-game-settings"})"),
                 JsonReadError);
    // Caught by hand, because the wording of the error is checked too and not just its type.
    try {
        Json().Deserialize<UpdateGameSettingsMessage>("{}");
        // Reached only when nothing was thrown, and then it fails the test.
        FAIL();
    } catch (const JsonReadError& error) {
        // The error names the target type and lists both missing members together, not only the
        // first.
        EXPECT_NE(std::string(error.what()).find("'UpdateGameSettingsMessage'"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("'type', 'settings'"), std::string::npos);
    }
    // Null counts as present and gives a null payload.
    auto nullSettings = Json().Deserialize<UpdateGameSettingsMessage>(R"({"type": null, "settings": null})");
    ASSERT_TRUE(nullSettings);
    EXPECT_EQ(nullSettings->Type, std::nullopt);
    EXPECT_FALSE(nullSettings->Settings.has_value());

    // The settings come before the type here, so the order of members does not matter, and the
    // unknown "x" inside the settings is skipped.
    auto partial = Json().Deserialize<UpdateGameSettingsMessage>(
        R"({"settings": {"useYebis": true, "ShowFps": true, "x": 1}, "type": "anything"})");
    ASSERT_TRUE(partial && partial->Settings);
    EXPECT_TRUE(partial->Settings->UseYebis);
    EXPECT_FALSE(partial->Settings->ShowFps);  // absent (wrong case) reads as false
    EXPECT_EQ(partial->Type, "anything");

    // Inside the settings a flag may be absent, but when present it must be true or false; even
    // null is refused.
    for (const char* bad : {R"({"type": "t", "settings": {"showFps": "true"}})",
                            R"({"type": "t", "settings": {"showFps": 1}})",
                            R"({"type": "t", "settings": {"showFps": null}})",
                            R"({"type": "t", "settings": []})"})
        EXPECT_THROW(Json().Deserialize<UpdateGameSettingsMessage>(bad), JsonReadError) << bad;
}

TEST(JsonReading, DnsAnswers) {
    auto google = Json().Deserialize<domain::GoogleDnsResponse>(R"({
        "Status": 0, "TC": false, "Question": [{"name": "x.", "type": 16}],
        "Answer": [{"name": "x.", "type": 5, "TTL": 300, "data": "y."},
                   {"name": "x.", "type": 16, "TTL": 300, "data": "\"v=1;a\""},
                   {"type": 16, "TTL": 1}]})");
    ASSERT_TRUE(google && google->Answer);
    ASSERT_EQ(google->Answer->size(), 3u);
    // The quotation marks inside the data are kept at this stage. They are removed later, when the
    // record texts are taken out.
    EXPECT_EQ((*google->Answer)[1].Data, "\"v=1;a\"");
    EXPECT_EQ((*google->Answer)[1].Ttl, 300);
    // A record without name or data is kept, with those members empty, so the list still has three
    // entries.
    EXPECT_EQ((*google->Answer)[2].Name, std::nullopt);

    // The lower-case "answer" is not the expected name, so its empty list is ignored and the
    // member stays without a value.
    auto noAnswer = Json().Deserialize<domain::CloudflareDnsResponse>(R"({"Status": 3, "answer": []})");
    ASSERT_TRUE(noAnswer);
    EXPECT_EQ(noAnswer->Status, 3);
    EXPECT_FALSE(noAnswer->Answer.has_value());
    auto nullAnswer = Json().Deserialize<domain::CloudflareDnsResponse>(R"({"Answer": null})");
    ASSERT_TRUE(nullAnswer);
    EXPECT_FALSE(nullAnswer->Answer.has_value());
    EXPECT_EQ(Json().Deserialize<domain::CloudflareDnsResponse>("null"), std::nullopt);
    // One wrongly typed member in a single record fails the whole response.
    EXPECT_THROW(Json().Deserialize<domain::CloudflareDnsResponse>(R"({"Answer": [{"TTL": "300"}]})"),
                 JsonReadError);
    EXPECT_THROW(Json().Deserialize<domain::GoogleDnsResponse>(R"({"Answer": {}})"), JsonReadError);
}

TEST(JsonReading, DnsTxtTextsOfAnAnswer) {
    // Chains the two steps, body to response and response to record texts, so each check below
    // covers both.
    const auto texts = [](const char* body) {
        std::optional<domain::GoogleDnsResponse> response;
        try {
            response = Json().Deserialize<domain::GoogleDnsResponse>(body);
        } catch (const JsonReadError&) {
            return std::vector<std::string>{};  // a body that cannot be read counts as no records
        }
        // Accepts an empty optional, which is what the body "null" produces, and returns an empty
        // list for it.
        return domain::DnsTxtRecords::FromResponse(response);
    };
    using List = std::vector<std::string>;
    // Type 16 is a DNS TXT record and type 5 a CNAME, so just the second entry is taken, without
    // its surrounding quotation marks.
    EXPECT_EQ(texts(R"({"Answer": [{"type": 5, "data": "cname."}, {"type": 16, "data": "\"v=1;a\""}]})"),
              List{"v=1;a"});
    // Spaces around the data go first, then every quotation mark at either end. The marks between
    // the two pieces stay, so the pieces are not joined.
    EXPECT_EQ(texts(R"({"Answer": [{"type": 16, "data": " \"\"a\" \"b\"\" "}]})"), List{"a\" \"b"});
    // A quoted empty text counts as a record and gives "", while blank, empty, null and absent
    // data give nothing. The last record shows that a no-break space and an ideographic space are
    // trimmed as well.
    EXPECT_EQ(texts(R"({"Answer": [{"type": 16, "data": "\"\""}, {"type": 16, "data": "   "},
                                   {"type": 16, "data": ""}, {"type": 16, "data": null}, {"type": 16},
                                   {"type": 16, "data": "\u00A0x\u3000"}]})"),
              (List{"", "x"}));
    EXPECT_EQ(texts(R"({"Status": 3})"), List{});
    EXPECT_EQ(texts(R"({"answer": [{"type": 16, "data": "a"}]})"), List{});
    EXPECT_EQ(texts(R"({"Answer": [{"type": 16, "Data": "a"}]})"), List{});
    // The data is fine, but the TTL given as a text fails the read, so this record is lost too.
    EXPECT_EQ(texts(R"({"Answer": [{"type": 16, "data": "a", "TTL": "300"}]})"), List{});
    EXPECT_EQ(texts("null"), List{});
    // The other response type goes through the same steps, and a semicolon does not split the
    // text.
    EXPECT_EQ(domain::DnsTxtRecords::FromResponse(std::optional<domain::CloudflareDnsResponse>(
                  domain::CloudflareDnsResponse{0, std::vector<domain::CloudflareDnsAnswer>{{{}, 16, 60, "\"m1;m2\""}}})),
              List{"m1;m2"});
}

TEST(JsonReading, SingleValues) {
    EXPECT_EQ(Json().Deserialize<int32_t>("42"), 42);
    // The doubled backslash leaves the escape for the JSON reader to decode, which must yield the
    // UTF-8 bytes of the letter.
    EXPECT_EQ(Json().Deserialize<std::string>("\"\\u0422\""), "Т");
    // Null is a valid "no text", but on the next line it is an error for a number.
    EXPECT_EQ(Json().Deserialize<std::string>("null"), std::nullopt);
    EXPECT_THROW(Json().Deserialize<int32_t>("null"), JsonReadError);
    EXPECT_THROW(Json().Deserialize<int32_t>("\"42\""), JsonReadError);
    // This is 2 to the power of 32, which would turn into 0 if the upper bits were simply cut off.
    EXPECT_THROW(Json().Deserialize<int32_t>("4294967296"), JsonReadError);
    EXPECT_THROW(Json().Deserialize<std::string>("42"), JsonReadError);
    EXPECT_EQ(Json().Deserialize<int64_t>("-9223372036854775808"), INT64_MIN);
    // One more than the largest 64-bit value; the smallest one, just above, still fits.
    EXPECT_THROW(Json().Deserialize<int64_t>("9223372036854775808"), JsonReadError);
}

TEST(JsonReading, NumbersDoNotDependOnTheProcessLocale) {
    // A null second argument only asks for the current locale. The answer is copied at once,
    // because later calls may overwrite it.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // A failed attempt returns null and changes nothing, so trying the second spelling is harmless
    // and a skipped test leaves the locale as it was.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    // A conversion that followed this locale would expect a comma and stop at the point, reading
    // 12.75 as 12.
    auto message = Json().Deserialize<WebMessage>(R"({"x": 12.75, "y": -1.5e2})");
    auto map = JsonSettingsMap::Parse(R"({"f": 0.125})");
    // Covers the writing side, where the locale's own form would be 2,5.
    const std::string written = Json().Serialize(2.5);
    // Goes back before the first ASSERT, which could leave the function early and keep the comma
    // locale for later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(message && map);
    EXPECT_EQ(message->X, 12.75);
    EXPECT_EQ(message->Y, -150.0);
    EXPECT_EQ(map->ToJson(), "{\n  \"f\": 0.125\n}");
    EXPECT_EQ(written, "2.5");
}

}  // namespace
}  // namespace launcher::application::serialization
