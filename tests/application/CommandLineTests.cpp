/*
 * Pins down the command line's rules with tables of inputs and expected outcomes: how options and
 * their values are recognised, what an error does to the switches, which tokens ask for help, and
 * how the help text and version overrides come out. Parse hands back errors and switches in one
 * result, so the tests check both sides: a good line fills its switch without errors, and a bad
 * one reports its error and fills none.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/application/CommandLineOptions.h"
#include "launcher/application/CommandLineParser.h"

using launcher::application::CommandLineOptions;
using launcher::application::CommandLineParser;
using launcher::application::configuration::ProgramSwitches;

namespace {

using Args = std::vector<std::string>;

// Each row parses one argument list and puts its own question to the resulting switches. A row
// passes only when there are no errors and the raw arguments are kept unchanged.
TEST(CommandLine, EachOptionFillsItsSwitch) {
    struct Case {
        Args args;
        std::function<bool(const ProgramSwitches&)> filled;
    };
    // A value may start with a dash: "-x" is taken as the login address, while a known option in
    // that place counts as a missing value (next test). "main=7" is looked up as "MAIN", so
    // override names ignore case. A repeated flag is accepted.
    const std::vector<Case> cases = {
        {{"--offline-mode"}, [](const auto& s) { return s.IsOfflineMode; }},
        {{"--debug"}, [](const auto& s) { return s.IsDebugMode; }},
        {{"--dev-tools"}, [](const auto& s) { return s.IsDevToolsEnabled; }},
        {{"--publish"}, [](const auto& s) { return s.IsPublishMode; }},
        {{"--from-update"}, [](const auto& s) { return s.IsFromUpdate; }},
        {{"--skip-update"}, [](const auto& s) { return s.SkipGameUpdate; }},
        {{"--skip-self-update"}, [](const auto& s) { return s.SkipSelfUpdate; }},
        {{"--no-download-cache"}, [](const auto& s) { return s.NoDownloadCache; }},
        {{"--speed-test"}, [](const auto& s) { return s.IsSpeedTestMode; }},
        {{"--login-ip", "10.0.0.1:2106"}, [](const auto& s) { return s.LoginIp == "10.0.0.1:2106"; }},
        {{"--login-ip=10.0.0.1:2106"}, [](const auto& s) { return s.LoginIp == "10.0.0.1:2106"; }},
        {{"--login-ip", "-x"}, [](const auto& s) { return s.LoginIp == "-x"; }},
        {{"--patch-version", "main=7"},
         [](const auto& s) { return s.PatchVersionOverrides && s.PatchVersionOverrides->at("MAIN") == 7; }},
        // An empty value leaves the overrides absent.
        {{"--patch-version="}, [](const auto& s) { return !s.PatchVersionOverrides.has_value(); }},
        {{"--debug", "--debug"}, [](const auto& s) { return s.IsDebugMode; }},
    };
    for (const auto& c : cases) {
        const auto result = CommandLineParser::Parse(c.args);
        EXPECT_TRUE(result.Succeeded()) << c.args[0] << ": " << (result.Errors.empty() ? "" : result.Errors[0]);
        EXPECT_TRUE(c.filled(result.Switches)) << c.args[0];
        EXPECT_EQ(result.Switches.CommandLineArgs, c.args);
    }
    // Nothing given: every default.
    const auto none = CommandLineParser::Parse({});
    EXPECT_TRUE(none.Succeeded());
    // LoginIp is an optional, so here it counts as true as soon as it holds a value, even an empty
    // one.
    EXPECT_FALSE(none.Switches.IsDebugMode || none.Switches.IsPublishMode || none.Switches.LoginIp);
}

// One bad argument discards the good ones too: "--debug x" must leave IsDebugMode false although
// "--debug" alone would set it.
TEST(CommandLine, AnyErrorLeavesEverySwitchAtItsDefault) {
    struct Case {
        Args args;
        std::string error;
    };
    // Names must match whole and in case, so "--Debug" and the shortened "--deb" are unknown.
    // Giving "--login-ip" twice is an error, unlike a repeated flag, and a flag refuses a value
    // even when it is "true".
    const std::vector<Case> cases = {
        {{"--debug", "x"}, "Unrecognized command or argument 'x'."},
        {{"-H", "--debug"}, "Unrecognized command or argument '-H'."},
        {{"--Debug"}, "Unrecognized command or argument '--Debug'."},
        {{"--deb"}, "Unrecognized command or argument '--deb'."},
        {{"--version"}, "Unrecognized command or argument '--version'."},
        {{"--debug", "--login-ip"}, "Required argument missing for option: '--login-ip'."},
        {{"--login-ip", "--debug"}, "Required argument missing for option: '--login-ip'."},
        {{"--login-ip", "a", "--login-ip", "b"}, "Option '--login-ip' expects a single argument but 2 were provided."},
        {{"--debug=true"}, "Option '--debug' takes no value."},
    };
    for (const auto& c : cases) {
        const auto result = CommandLineParser::Parse(c.args);
        // ASSERT ends the test here on an unexpected success, before front() is called on a list
        // that could be empty.
        ASSERT_FALSE(result.Succeeded()) << c.args[0];
        EXPECT_EQ(result.Errors.front(), c.error);
        EXPECT_FALSE(result.Switches.IsDebugMode) << c.args[0];
        EXPECT_FALSE(result.Switches.LoginIp.has_value()) << c.args[0];
        EXPECT_EQ(result.Switches.CommandLineArgs, c.args) << "kept for the game launch";
    }
}

TEST(CommandLine, HelpTokensAreExactWholeArguments) {
    for (const char* token : {"--help", "-h", "-?", "/?", "/h"}) EXPECT_TRUE(CommandLineOptions::IsHelpToken(token));
    // The near misses differ from a real token by case, by the number of dashes, by an attached
    // value or by a leading space.
    for (const char* other : {"-H", "/H", "--HELP", "-help", "help", "-h=1", " -h"})
        EXPECT_FALSE(CommandLineOptions::IsHelpToken(other)) << other;
}

TEST(CommandLine, HelpListsTheOptionsInOrderWithTheirDescriptions) {
    const std::string help = CommandLineOptions::HelpText("launcher");
    EXPECT_NE(help.find("Launcher UI"), std::string::npos);
    EXPECT_NE(help.find("launcher [options]"), std::string::npos);
    // Each position must lie beyond the one before, which proves that the help keeps the order of
    // All.
    size_t last = 0;
    for (const auto& option : CommandLineOptions::All) {
        // The spaces around the name tie the match to an indented entry and keep it from stopping
        // at a longer name with the same beginning.
        const size_t at = help.find("  " + std::string(option.Name) + " ");
        ASSERT_NE(at, std::string::npos) << option.Name;
        EXPECT_GT(at, last) << option.Name;
        const size_t lineEnd = help.find('\n', at);
        // The description must stand on the option's own line. Should the last line have no
        // newline, the length is huge and substr stops at the end of the text.
        EXPECT_NE(help.substr(at, lineEnd - at).find(option.Description), std::string::npos) << option.Name;
        last = at;
    }
}

TEST(CommandLine, PatchVersionOverrides) {
    struct Case {
        std::string value;
        std::vector<std::pair<std::string, int>> expected;
    };
    // Parts are split at ";" and trimmed, and an empty name is allowed. " a = -4 ;;b= +9" gives a
    // = -4 and b = 9, with the empty middle part skipped. In "a=1;A=2" both parts name one entry
    // and the later number wins. The row with four bad parts loses each of them: no number, no
    // "=", two "=", and 99999999999, which does not fit an int.
    const std::vector<Case> cases = {
        {"main=12;extra=3", {{"main", 12}, {"extra", 3}}},
        {"=5", {{"", 5}}},
        {"a=1;A=2", {{"a", 2}}},
        {" a = -4 ;;b= +9", {{"a", -4}, {"b", 9}}},
        {"a=x;b;c=1=2;d=99999999999", {}},
        {";", {}},
    };
    for (const auto& c : cases) {
        const auto overrides = CommandLineParser::ParsePatchVersionOverrides(c.value);
        // The size is compared as well, because the lookups below would not notice an extra entry.
        EXPECT_EQ(overrides.size(), c.expected.size()) << c.value;
        for (const auto& [name, version] : c.expected) {
            ASSERT_TRUE(overrides.contains(name)) << c.value << ": " << name;
            EXPECT_EQ(overrides.at(name), version) << c.value;
        }
    }
    // The first spelling of a name stays; a value without any usable part still sets the switch.
    EXPECT_EQ(CommandLineParser::ParsePatchVersionOverrides("a=1;A=2").begin()->first, "a");
    // An override list that is present but empty differs from "--patch-version=", which leaves it
    // absent (first test).
    const auto unusable = CommandLineParser::Parse({"--patch-version", "a=x;b"});
    ASSERT_TRUE(unusable.Switches.PatchVersionOverrides.has_value());
    EXPECT_TRUE(unusable.Switches.PatchVersionOverrides->empty());
}

}  // namespace
