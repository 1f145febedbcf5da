/*
 * Checks the map that holds a settings file as ordered pairs of key and raw JSON value. Text is
 * parsed into the map, read through typed getters, changed in place and written back indented, and
 * the checks compare the complete output. The point throughout is that reading and rewriting a
 * file keeps its entries, their order and the way its numbers are written.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/application/serialization/JsonReadError.h"
#include "launcher/application/serialization/JsonSettingsMap.h"
#include "launcher/application/serialization/LauncherJsonContext.h"

namespace launcher::application::serialization {
namespace {

TEST(JsonSettingsMap, KeepsOrderAndRawValuesAndRewritesThemIndentedAndEscaped) {
    const std::string file =
        "{\"installPath\":\"/home/\\u0438/\",\"n\":1.0,\"big\":12345678901234567890,\"e\":1E5,"
        "\"nested\":{\"list\":[true,null,{\"\\u0026\":\"<\"}],\"empty\":{}},\"installPath\":\"/opt/\",\"Key\":-0}";
    auto map = JsonSettingsMap::Parse(file);
    ASSERT_TRUE(map);
    // Seven members are in the text, but "installPath" occurs twice, which leaves six.
    ASSERT_EQ(map->Size(), 6u);
    EXPECT_EQ(map->GetString("installPath"), "/opt/");  // the later duplicate wins, in the first place
    // Numbers come back exactly as written: 1.0 keeps its fraction, 1E5 its exponent, and the long
    // one is beyond a signed 64-bit integer. Texts are decoded and escaped anew, so a plain "<"
    // returns as an escape.
    EXPECT_EQ(map->ToJson(),
              "{\n"
              "  \"installPath\": \"/opt/\",\n"
              "  \"n\": 1.0,\n"
              "  \"big\": 12345678901234567890,\n"
              "  \"e\": 1E5,\n"
              "  \"nested\": {\n"
              "    \"list\": [\n"
              "      true,\n"
              "      null,\n"
              "      {\n"
              "        \"\\u0026\": \"\\u003C\"\n"
              "      }\n"
              "    ],\n"
              "    \"empty\": {}\n"
              "  },\n"
              "  \"Key\": -0\n"
              "}");
    // Written back and read again, nothing changes.
    auto again = JsonSettingsMap::Parse(map->ToJson());
    ASSERT_TRUE(again);
    // Compares the entries in sequence, so a changed order would fail as well as a changed value.
    EXPECT_EQ(again->Entries(), map->Entries());
}

TEST(JsonSettingsMap, ManyKeysAndDuplicates) {
    std::string text = "{";
    // Each key is written twice, 25000 rounds apart: "k0" gets 0 and then 25000, "k24999" gets
    // 24999 and then 49999. The comma after each member is valid because "last" follows.
    for (int i = 0; i < 50000; ++i) text += "\"k" + std::to_string(i % 25000) + "\":" + std::to_string(i) + ",";
    text += "\"last\":true}";
    auto map = JsonSettingsMap::Parse(text);
    ASSERT_TRUE(map);
    ASSERT_EQ(map->Size(), 25001u);
    // The key keeps the place of its first occurrence although its value comes from the second.
    EXPECT_EQ(map->Entries()[0].first, "k0");
    EXPECT_EQ(map->GetInt32("k0"), 25000);
    EXPECT_EQ(map->GetInt32("k24999"), 49999);
    EXPECT_EQ(map->Entries().back().first, "last");
}

TEST(JsonSettingsMap, SetKeepsPlaceAndAppendsNewKeys) {
    auto map = JsonSettingsMap::Parse(R"({"b": 1, "a": "x"})");
    ASSERT_TRUE(map);
    map->SetInt32("b", 7);
    map->SetString("downloadSpeedLimit", "Low");
    // Set after the new key was appended, yet "a" stays in second place, since replacing a value
    // does not move it.
    map->SetString("a", "Тест");
    // The result tells whether the key was there; a missing key is no error.
    EXPECT_TRUE(map->Remove("missing") == false);
    EXPECT_EQ(map->ToJson(),
              "{\n  \"b\": 7,\n  \"a\": \"\\u0422\\u0435\\u0441\\u0442\",\n  \"downloadSpeedLimit\": \"Low\"\n}");
    EXPECT_TRUE(map->Remove("b"));
    EXPECT_EQ(map->ToJson(), "{\n  \"a\": \"\\u0422\\u0435\\u0441\\u0442\",\n  \"downloadSpeedLimit\": \"Low\"\n}");
    EXPECT_EQ(JsonSettingsMap().ToJson(), "{}");
}

// An absent key gives no value from either getter, but null does so only for a text and is an
// error for a number.
TEST(JsonSettingsMap, TypedValues) {
    auto map = JsonSettingsMap::Parse(
        R"({"s": "Low", "n": 12, "null": null, "f": 1.5, "big": 2147483648, "o": {}, "t": true, "ns": "12"})");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->GetString("s"), "Low");
    EXPECT_EQ(map->GetString("null"), std::nullopt);
    EXPECT_EQ(map->GetString("absent"), std::nullopt);
    EXPECT_EQ(map->GetInt32("n"), 12);
    EXPECT_EQ(map->GetInt32("absent"), std::nullopt);
    EXPECT_EQ(map->GetInt32("CurrentVersion"), std::nullopt);
    for (const char* key : {"n", "o", "t", "f"}) EXPECT_THROW(map->GetString(key), JsonReadError) << key;
    // Nothing is converted: 1.5 is not rounded, 2147483648 is one too large for 32 bits, and "12"
    // in quotation marks remains a text.
    for (const char* key : {"s", "null", "f", "big", "o", "t", "ns"})
        EXPECT_THROW(map->GetInt32(key), JsonReadError) << key;
    // Keys are exact.
    EXPECT_EQ(map->GetString("S"), std::nullopt);
}

TEST(JsonSettingsMap, DocumentForms) {
    // Null is the one document without an object that is accepted; it gives no map, not an empty
    // one.
    EXPECT_EQ(JsonSettingsMap::Parse("null"), std::nullopt);
    for (const char* bad : {"[]", "\"x\"", "1", "", "{\"a\":1,}", "{\"a\":1} // c", "{\"a\" 1}"})
        EXPECT_THROW(JsonSettingsMap::Parse(bad), JsonReadError) << bad;
    // The registry reaches the same map.
    auto viaRegistry = LauncherJsonContext::Default.Deserialize<JsonSettingsMap>(R"({"k": [1, 2]})");
    ASSERT_TRUE(viaRegistry);
    // The list was on one line in the source, so indentation follows the writer and not the text
    // that was read.
    EXPECT_EQ(LauncherJsonContext::Default.Serialize(*viaRegistry), "{\n  \"k\": [\n    1,\n    2\n  ]\n}");
}

}  // namespace
}  // namespace launcher::application::serialization
