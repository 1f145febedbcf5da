#include <gtest/gtest.h>

#include <string>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/ini/IniData.h"
#include "launcher/infrastructure/ini/IniParser.h"

namespace {

using launcher::infrastructure::ini::IniData;
using launcher::infrastructure::ini::IniParser;

TEST(IniData, SetKeepsPlacesAndAppendsNewOnes) {
    IniData data;
    data.SetValue("General", "full_check_running", "true");
    data.SetValue("General", "locale", "ru");
    data.SetValue("proxy", "login_idx", "0");
    data.SetValue("General", "full_check_running", "false");
    data.SetValue("", "global", "1");
    EXPECT_EQ(IniParser().Write(data),
              "global = 1\n\n[General]\nfull_check_running = false\nlocale = ru\n\n[proxy]\nlogin_idx = 0\n");
}

TEST(IniData, RefusesTextsThatCannotBeReadBack) {
    IniData data;
    using launcher::core::ArgumentError;
    EXPECT_THROW(data.SetValue("s", "k", "ru\n[system]"), ArgumentError);
    EXPECT_THROW(data.SetValue("s", "k", "a\rb"), ArgumentError);
    EXPECT_THROW(data.SetValue("s", "a=b", "v"), ArgumentError);
    EXPECT_THROW(data.SetValue("s", ";k", "v"), ArgumentError);
    EXPECT_THROW(data.SetValue("s", "[k", "v]"), ArgumentError);
    // Names are trimmed on reading: " ;k" would come back as a comment, "\t[k = v]" as a
    // section, " s" or "k " as a second "s" or "k" that makes the file unreadable.
    EXPECT_THROW(data.SetValue("s", " ;k", "v"), ArgumentError);
    EXPECT_THROW(data.SetValue("s", "\t[k", "v]"), ArgumentError);
    EXPECT_THROW(data.SetValue("s", "\xC2\xA0[k", "v]"), ArgumentError);
    EXPECT_THROW(data.SetValue("s", "k ", "v"), ArgumentError);
    EXPECT_THROW(data.SetValue(" s", "k", "v"), ArgumentError);
    EXPECT_THROW(data.SetValue("a\nb", "k", "v"), ArgumentError);
    EXPECT_EQ(data.GetValue("s", "k"), std::nullopt);
    EXPECT_TRUE(data.Sections().empty());  // a refused set adds no section

    // What is accepted reads back as the same keys and values, next to keys read from a file.
    data = IniParser().Parse("[s]\nk = 1\n");
    data.SetValue("s", "a;b", "[x]");
    data.SetValue("s", "c[", "; d");
    data.SetValue("s", "k", "2");
    const IniData back = IniParser().Parse(IniParser().Write(data));
    EXPECT_EQ(back.GetValue("s", "a;b"), "[x]");
    EXPECT_EQ(back.GetValue("s", "c["), "; d");
    EXPECT_EQ(back.GetValue("s", "k"), "2");
}

TEST(IniData, CopiesAndRemovalsKeepLookupsRight) {
    IniData data = IniParser().Parse("[a]\nx=1\ny=2\nz=3\n[b]\nk=v\n");
    IniData copy = data;
    data.SetValue("a", "x", "changed");
    EXPECT_EQ(copy.GetValue("a", "x"), "1");
    copy.SetValue("b", "k", "w");
    EXPECT_EQ(copy.GetValue("b", "k"), "w");
    EXPECT_EQ(data.GetValue("b", "k"), "v");

    IniData moved = std::move(copy);
    moved.GetOrAddSection("c").SetValue("n", "1");
    EXPECT_EQ(moved.GetValue("c", "n"), "1");

    auto& a = *data.FindSection("a");
    EXPECT_TRUE(a.RemoveKey("x"));
    EXPECT_FALSE(a.RemoveKey("x"));
    EXPECT_EQ(a.GetValue("z"), "3");
    a.SetValue("x", "again");
    EXPECT_EQ(IniParser().Write(data), "[a]\ny = 2\nz = 3\nx = again\n\n[b]\nk = v\n");
}

}  // namespace
