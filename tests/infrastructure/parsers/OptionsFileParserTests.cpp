/*
 * Runs the options parser over XML text and compares the resulting record and the log lines it
 * leaves. One test reads a complete file and pins each value and the whole message sequence; a
 * table then feeds small bodies through Parsed, which adds the root element, to fix the rule of
 * one element at a time. The last tests cover namespaces and line endings, and text that is no
 * document, where the parser returns null and logs one error. Each case gets its own CapturedLog,
 * so that the counts do not mix.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/domain/OptionsFile.h"
#include "launcher/infrastructure/parsers/OptionsFileParser.h"
#include "support/CapturedLog.h"

namespace launcher::infrastructure::parsers {
namespace {

using domain::OptionsFile;
using logging::LogLevel;
using launcher::tests::CapturedLog;
using Strings = std::vector<std::string>;

// What a service publishes, with the irregularities a hand-edited file collects.
constexpr const char* RealisticOptions = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- options of the live service -->
<options generated="2024-05-01">
  <url>https://cdn1.velmaride.example/</url>
  <url>https://cdn2.velmaride.example/</url>
  <url>https://cdn1.velmaride.example/</url>
  <login_ips>login1.velmaride.example:2106</login_ips>
  <login_ips>198.51.100.7:2106</login_ips>
  <patchlist version="105">base</patchlist>
  <patchlist lang="all" version="12">lang/all</patchlist>
  <patchlist lang="ru" version="31">lang/ru</patchlist>
  <full_check days="3"/>
  <compression type="2"/>
  <run>
    <program>system\kv.exe</program>
    <allow_multiple_run/>
    <close_updater>1</close_updater>
  </run>
  <hard_check>
    <mask>system\*.dll</mask>
    <mask>system\kv.exe</mask>
  </hard_check>
  <soft_check>
    <mask>system\*.ini</mask>
  </soft_check>
  <servers>
    <server id="1" name="Астрея"/>
    <server id="2" name="Gran Kain"/>
  </servers>
  <news>ignored</news>
</options>
)";

// Wraps the body in the root element and parses it. A function that returns a value cannot use
// ASSERT, so a null result is recorded as a failure and a default record is returned; the caller's
// checks then still run without dereferencing null.
OptionsFile Parsed(const std::string& body, CapturedLog& log) {
    auto options = OptionsFileParser(log.logger).ParseAsync("<options>" + body + "</options>");
    EXPECT_NE(options, nullptr) << body;
    return options ? *options : OptionsFile{};
}

TEST(OptionsFileParserTest, ReadsEveryElementOfARealisticFile) {
    CapturedLog log;
    const auto options = OptionsFileParser(log.logger).ParseAsync(RealisticOptions);
    ASSERT_NE(options, nullptr);
    // The file has three url elements, but the third equals the first and is dropped, so the first
    // occurrence decides the order.
    EXPECT_EQ(options->DomainUrlList, (Strings{"https://cdn1.velmaride.example/", "https://cdn2.velmaride.example/"}));
    EXPECT_EQ(options->LoginIpsList, (Strings{"login1.velmaride.example:2106", "198.51.100.7:2106"}));
    ASSERT_EQ(options->PatchLists.size(), 3u);
    // Patch lists are pairs of language key and data in file order; an entry without a lang
    // attribute gets the empty key.
    EXPECT_EQ(options->PatchLists[0].first, "");
    EXPECT_EQ(options->PatchLists[1].first, "all");
    EXPECT_EQ(options->PatchLists[2].first, "ru");
    EXPECT_EQ(options->PatchLists[2].second.PatchListUrl, "lang/ru");
    EXPECT_EQ(options->PatchLists[2].second.Language, "ru");
    EXPECT_EQ(options->GetPatchListVersion(""), 105);
    EXPECT_EQ(options->GetPatchListVersion("all"), 12);
    // A key that is not in the list gives -1, which differs from the 0 of an entry whose version
    // cannot be read.
    EXPECT_EQ(options->GetPatchListVersion("RU"), -1);  // keys keep their case
    EXPECT_EQ(options->FullCheckFrequency, 3);
    EXPECT_EQ(options->DefaultCompressionType, 2);
    EXPECT_EQ(options->Program, "system\\kv.exe");
    EXPECT_TRUE(options->AllowMultipleRun);
    EXPECT_TRUE(options->CloseUpdater);
    EXPECT_EQ(options->HardCheckFiles, (Strings{"system\\*.dll", "system\\kv.exe"}));
    EXPECT_EQ(options->SoftCheckFiles, (Strings{"system\\*.ini"}));
    ASSERT_EQ(options->Servers.size(), 2u);
    EXPECT_EQ(options->Servers[0].Id, 1);
    EXPECT_EQ(options->Servers[0].Name, "Астрея");
    EXPECT_EQ(options->Servers[1].Name, "Gran Kain");

    const auto messages = log.sink->Messages();
    // Rendered lines in the order of the elements. The repeated url leaves no line, each mask is
    // logged before the count of its block, and the success line comes last.
    const Strings expected = {
        "Added domain URL: https://cdn1.velmaride.example/",
        "Added domain URL: https://cdn2.velmaride.example/",
        "Added login IP: login1.velmaride.example:2106",
        "Added login IP: 198.51.100.7:2106",
        "Patch list URL: base for lang []",
        "Patch list URL: lang/all for lang [all]",
        "Patch list URL: lang/ru for lang [ru]",
        "Full check frequency: 3 days",
        "Default compression type override: 2",
        "Game program path: system\\kv.exe",
        "Allow multiple run: enabled",
        "Close updater: enabled",
        "Hard check file mask: system\\*.dll",
        "Hard check file mask: system\\kv.exe",
        "Hard check files: 2 masks",
        "Soft check file mask: system\\*.ini",
        "Soft check files: 1 masks",
        "Server: id=1, name=Астрея",
        "Server: id=2, name=Gran Kain",
        "Parsed 2 servers from options.xml",
        "Successfully parsed options.xml",
    };
    // Comparing the whole vector also fails on an extra, missing or reordered line, so a new log
    // call in the parser needs an entry here.
    EXPECT_EQ(messages, expected);
    // This looks for the message template, not the rendered text that was compared above.
    EXPECT_TRUE(log.Has(LogLevel::Verbose, "Server: id={Id}, name={Name}"));
    EXPECT_TRUE(log.Has(LogLevel::Information, "Successfully parsed options.xml"));
}

TEST(OptionsFileParserTest, EachElementsRulesAndDefaults) {
    struct Case {
        const char* name;
        std::string body;
        std::function<void(const OptionsFile&)> check;
    };
    // Each case has a name for the trace, a body placed inside the root element, and a check on
    // the parsed record.
    const std::vector<Case> cases = {
        {"empty root keeps the record's defaults", "",
         [](const OptionsFile& o) {
             EXPECT_TRUE(o.DomainUrlList.empty() && o.LoginIpsList.empty() && o.PatchLists.empty());
             // These are the values when the element is absent. An element that is present but
             // lacks its attribute can give another value: compression falls to 0, not 10.
             EXPECT_EQ(o.FullCheckFrequency, 7);
             EXPECT_EQ(o.DefaultCompressionType, 10);
             EXPECT_EQ(o.Program, "");
             EXPECT_FALSE(o.AllowMultipleRun || o.CloseUpdater);
             EXPECT_TRUE(o.HardCheckFiles.empty() && o.SoftCheckFiles.empty() && o.Servers.empty());
         }},
        {"addresses: exact comparison, spaces kept",
         "<url>https://a/</url><url>https://A/</url><url>https://a/ </url><url>https://a/</url>"
         "<login_ips>h:1</login_ips><login_ips>h:1</login_ips>",
         [](const OptionsFile& o) {
             // Of four urls three stay: the one with a capital A and the one with a trailing space
             // count as different, and the fourth repeats the first exactly.
             EXPECT_EQ(o.DomainUrlList, (Strings{"https://a/", "https://A/", "https://a/ "}));
             EXPECT_EQ(o.LoginIpsList, (Strings{"h:1"}));
         }},
        {"names compare with case; other children and root-level masks are ignored",
         "<URL>https://x/</URL><Url>y</Url><mask>*</mask><server id=\"1\"/><program>p</program>",
         [](const OptionsFile& o) {
             // mask, server and program stand directly under the root here; they count only inside
             // their own parent elements, as in the realistic file.
             EXPECT_TRUE(o.DomainUrlList.empty() && o.HardCheckFiles.empty() && o.Servers.empty());
             EXPECT_EQ(o.Program, "");
         }},
        {"patch lists without lang and with an empty one share the key; the later wins",
         "<patchlist version=\"5\">first</patchlist><patchlist lang=\"\" version=\"6\">second</patchlist>",
         [](const OptionsFile& o) {
             // A missing lang and lang="" both give the empty key, so the second element replaces
             // the first, address and version alike, and the list does not grow.
             ASSERT_EQ(o.PatchLists.size(), 1u);
             EXPECT_EQ(o.PatchLists[0].second.PatchListUrl, "second");
             EXPECT_EQ(o.GetPatchListVersion(""), 6);
         }},
        {"patch-list versions that are no whole number read as 0",
         "<patchlist lang=\"a\" version=\"1.2\">x</patchlist><patchlist lang=\"b\">x</patchlist>"
         "<patchlist lang=\"c\" version=\" +8 \">x</patchlist><patchlist lang=\"d\" version=\"-3\">x</patchlist>"
         "<patchlist lang=\"e\" version=\"2147483648\">x</patchlist><patchlist lang=\"f\" version=\"1 2\">x</patchlist>",
         [](const OptionsFile& o) {
             // A fraction, a missing attribute and inner spaces read as 0. Spaces around the
             // number and a sign are accepted, so " +8 " is 8 and "-3" is -3. 2147483648 is one
             // more than a 32-bit signed integer holds and also becomes 0.
             EXPECT_EQ(o.GetPatchListVersion("a"), 0);
             EXPECT_EQ(o.GetPatchListVersion("b"), 0);
             EXPECT_EQ(o.GetPatchListVersion("c"), 8);
             EXPECT_EQ(o.GetPatchListVersion("d"), -3);
             EXPECT_EQ(o.GetPatchListVersion("e"), 0);
             EXPECT_EQ(o.GetPatchListVersion("f"), 0);
         }},
        {"full check without days is 7; the last element wins",
         "<full_check days=\"3\"/><full_check/>",
         [](const OptionsFile& o) { EXPECT_EQ(o.FullCheckFrequency, 7); }},
        {"full check with days", "<full_check days=\"x\"/><full_check days=\"14\"/>",
         [](const OptionsFile& o) { EXPECT_EQ(o.FullCheckFrequency, 14); }},
        {"compression without a usable type is 0, not the default",
         "<compression type=\"zstd\"/>",
         [](const OptionsFile& o) { EXPECT_EQ(o.DefaultCompressionType, 0); }},
        {"compression without type", "<compression type=\"2\"/><compression/>",
         [](const OptionsFile& o) { EXPECT_EQ(o.DefaultCompressionType, 0); }},
        {"run flags count by presence and stay set; the last program wins",
         "<run><program>old.exe</program><allow_multiple_run>false</allow_multiple_run></run>"
         "<run><program>C:\\Game\\new.exe</program><close_updater>no</close_updater></run><run/>",
         [](const OptionsFile& o) {
             // The second program replaces the first, and the empty third run element does not
             // clear it.
             EXPECT_EQ(o.Program, "C:\\Game\\new.exe");
             // The flag's text is "false" in the first run element, yet only its presence counts;
             // the later run elements without the flag do not reset it.
             EXPECT_TRUE(o.AllowMultipleRun);
             EXPECT_TRUE(o.CloseUpdater);
         }},
        {"masks: empty ones dropped, duplicates and order kept, other children ignored",
         "<hard_check><mask>b\\*</mask><mask/><mask></mask><mask>a?.dat</mask><mask>b\\*</mask><other>x</other></hard_check>"
         "<soft_check><mask>  </mask></soft_check><hard_check><mask>c</mask></hard_check>",
         [](const OptionsFile& o) {
             // Two hard_check blocks add to one list: b\*, a?.dat and b\* from the first, then c
             // from the second. Unlike the url list, masks are not reduced to distinct values.
             EXPECT_EQ(o.HardCheckFiles, (Strings{"b\\*", "a?.dat", "b\\*", "c"}));
             EXPECT_EQ(o.SoftCheckFiles, (Strings{"  "}));  // text is never trimmed
         }},
        {"servers: an id that is no integer skips the server; a missing name is empty",
         "<servers><server id=\"5\"/><server id=\"word\" name=\"skipped\"/><server name=\"no id\"/>"
         "<server id=\" 7 \" name=\"Seven\"/><realm id=\"9\"/></servers><servers><server id=\"-1\" name=\"neg\"/></servers>",
         [](const OptionsFile& o) {
             // Five server elements and one realm leave three entries: "word" and the missing id
             // are skipped, the realm is ignored, and " 7 " is read as 7. The second servers block
             // adds to the list instead of replacing it, and a negative id is accepted.
             ASSERT_EQ(o.Servers.size(), 3u);
             EXPECT_EQ(o.Servers[0].Id, 5);
             EXPECT_EQ(o.Servers[0].Name, "");
             EXPECT_EQ(o.Servers[1].Id, 7);
             EXPECT_EQ(o.Servers[1].Name, "Seven");
             EXPECT_EQ(o.Servers[2].Id, -1);
         }},
        {"text is everything inside the element, entities and CDATA resolved",
         "<url>https://<b>mirror</b>.example/?a=1&amp;b=2</url><run><program><![CDATA[games\\kv <beta>.exe]]></program></run>"
         "<login_ips>\n  host:2106\n</login_ips>",
         [](const OptionsFile& o) {
             EXPECT_EQ(o.DomainUrlList, (Strings{"https://mirror.example/?a=1&b=2"}));
             // Inside CDATA the angle brackets are plain characters, so <beta> stays part of the
             // path and is not taken for a nested element.
             EXPECT_EQ(o.Program, "games\\kv <beta>.exe");
             EXPECT_EQ(o.LoginIpsList, (Strings{"\n  host:2106\n"}));
         }},
    };
    for (const auto& c : cases) {
        // Adds the case name to any failure raised inside the check, which otherwise would show
        // only the line in the lambda.
        SCOPED_TRACE(c.name);
        CapturedLog log;
        c.check(Parsed(c.body, log));
        // Unreadable numbers and skipped servers are tolerated, so none of these cases may log an
        // error.
        EXPECT_EQ(log.CountAt(LogLevel::Error), 0u);
    }
}

TEST(OptionsFileParserTest, NamespacesAreIgnoredAndAByteOrderMarkAndCrLfAreTolerated) {
    CapturedLog log;
    // The text starts with the three bytes of the UTF-8 byte-order mark. The elements carry the
    // prefix o:, so the parser has to match on the local name: o:url counts as url.
    const std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<o:options xmlns:o=\"urn:velmaride\">\r\n"
                             "  <o:url>https://a/</o:url>\r\n  <o:run><o:program>kv.exe</o:program></o:run>\r\n"
                             "</o:options>\r\n";
    const auto options = OptionsFileParser(log.logger).ParseAsync(text);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->DomainUrlList, (Strings{"https://a/"}));
    EXPECT_EQ(options->Program, "kv.exe");
}

TEST(OptionsFileParserTest, TextThatIsNoDocumentGivesNothingAndOneErrorLine) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // Two kinds of failure have separate messages. Malformed text fails to parse: the 400-byte cut
    // leaves the root open, and </URL> does not close <url> because XML names compare with case.
    // Text without any element, empty or holding just a declaration and a comment, is reported as
    // a missing root.
    const std::vector<Case> cases = {
        {"cut off in the middle", std::string(RealisticOptions).substr(0, 400), "Failed to parse options.xml"},
        {"not XML", "url=https://a/", "Failed to parse options.xml"},
        {"two roots", "<options/><options/>", "Failed to parse options.xml"},
        {"text after the root", "<options><url>a</url></options>trailing", "Failed to parse options.xml"},
        {"mismatched tags", "<options><url>a</URL></options>", "Failed to parse options.xml"},
        {"empty text", "", "Options XML root element is null"},
        {"only a comment", "<?xml version=\"1.0\"?><!-- nothing -->", "Options XML root element is null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog log;
        // The result is null even where some elements were readable, as in the case with text
        // after the root; no partly filled record is returned.
        EXPECT_EQ(OptionsFileParser(log.logger).ParseAsync(c.text), nullptr);
        // Exactly one error line: a failure must not be logged a second time on its way out.
        EXPECT_EQ(log.CountAt(LogLevel::Error), 1u);
        EXPECT_TRUE(log.HasError(c.error));
        EXPECT_FALSE(log.Has(LogLevel::Information, "Successfully parsed options.xml"));
    }
}

}  // namespace
}  // namespace launcher::infrastructure::parsers
