// The versions and the language the engine keeps, and the check type chosen from them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "UpdateTestFixture.h"

namespace launcher::tests::update {
namespace {

using infrastructure::persistence::UpdaterIniRepository;

// The base list is always there; an empty optional leaves its list out altogether, which differs
// from a list of version 0 or -1.
domain::OptionsFile ServerOptions(int32_t base, std::optional<int32_t> lang, std::optional<int32_t> all) {
    domain::OptionsFile options;
    options.SetPatchList("", {base, "", "base"});
    if (lang) options.SetPatchList("ru", {*lang, "ru", "lang/ru"});
    if (all) options.SetPatchList("all", {*all, "all", "lang/all"});
    return options;
}

TEST_F(UpdateTest, TheCheckTypeFollowsTheSavedVersions) {
    struct Case {
        const char* name;
        std::optional<int32_t> base, lang, all;  // saved in "updater.ini"
        CheckType expected;
    };
    // The server side is fixed at 12, 5 and 3. A missing base version alone forces the full check,
    // even when both language versions match. Any saved number that differs, such as 11 against
    // 12, gives the medium check, and a missing language version is no difference.
    const std::vector<Case> cases{
        {"nothing saved", std::nullopt, 5, 3, CheckType::FullCheck},
        {"all equal", 12, 5, 3, CheckType::QuickCheck},
        {"base differs", 11, 5, 3, CheckType::MediumCheck},
        {"language differs", 12, 4, 3, CheckType::MediumCheck},
        {"language all differs", 12, 5, 2, CheckType::MediumCheck},
        {"no saved language counts as equal", 12, std::nullopt, std::nullopt, CheckType::QuickCheck},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        StartOver(fresh);
        // Only versions that are present get written, so the empty ones are truly absent from the
        // file.
        if (c.base) ini->SetValueAsync("General", "current_client_version", std::to_string(*c.base));
        if (c.lang) ini->SetValueAsync("General", "current_client_lang_version", std::to_string(*c.lang));
        if (c.all) ini->SetValueAsync("General", "current_client_lang_all_version", std::to_string(*c.all));
        EXPECT_EQ(Service().DetermineCheckTypeAsync(ServerOptions(12, 5, 3), "ru"), c.expected);
    }
}

TEST_F(UpdateTest, SavedVersionsAreTheOptionsFilesAtSavingTime) {
    TestGame g = SmallGame(1);
    g.Lists = {{"", "base", 12}, {"ru", "lang/ru", 5}};
    Publish(g);
    // The language is saved first because the next call is given none, and the 5 expected below is
    // the version of the "ru" list.
    Service().SaveLocaleAsync("ru");
    Service().SaveCurrentVersionsAsync();
    EXPECT_EQ(IntSetting("current_client_version"), 12);
    EXPECT_EQ(IntSetting("current_client_lang_version"), 5);
    // No "all" list was published, and that is saved as -1.
    EXPECT_EQ(IntSetting("current_client_lang_all_version"), -1);
    EXPECT_EQ(ini->GetClientVersionsAsync(), (UpdaterIniRepository::ClientVersions{12, 5, -1}));
    EXPECT_EQ(IniValue("General", "locale"), "ru");
    // -1 against a list the server does not have either: no mismatch.
    EXPECT_EQ(Service().DetermineCheckTypeAutoAsync(), CheckType::QuickCheck);

    // A process started with a raised version saves it; one started without sees the difference.
    overrides.emplace();
    // Raises only the base version, from the published 12 to 20.
    overrides->emplace("base", 20);
    Service().SaveCurrentVersionsAsync();
    EXPECT_EQ(IntSetting("current_client_version"), 20);
    EXPECT_EQ(Service().DetermineCheckTypeAutoAsync(), CheckType::QuickCheck);
    overrides.reset();
    // The saved 20 now meets the published 12. A lower server version counts as a difference too:
    // the comparison is for equality, not for newer.
    EXPECT_EQ(Service().DetermineCheckTypeAutoAsync(), CheckType::MediumCheck);
}

TEST_F(UpdateTest, TheLanguageComesFromTheLocaleOnceAndIsKept) {
    struct Case {
        const char* culture;
        const char* language;
    };
    // Only the Russian locale gives "ru"; another language and an empty locale both fall back to
    // "en".
    for (const Case c : {Case{"ru_RU.UTF-8", "ru"}, Case{"de_DE.UTF-8", "en"}, Case{"", "en"}}) {
        SCOPED_TRACE(c.culture);
        TempDir fresh;
        StartOver(fresh);
        culture = c.culture;
        EXPECT_EQ(Service().GetCurrentLanguageAsync(), c.language);
        EXPECT_EQ(Setting("locale"), c.language);
        EXPECT_EQ(IniValue("General", "locale"), c.language);
        // Changes the locale after the first answer. The German and empty cases would now turn to
        // "ru" if the language were detected again, but the saved "en" stands.
        culture = "ru_RU.UTF-8";
        EXPECT_EQ(Service().GetCurrentLanguageAsync(), c.language);
        // Two questions, one detection: the second answer comes from what was saved.
        EXPECT_EQ(CountLogged("Auto-detected language from system locale: {Language}"), 1u);
    }
}

TEST_F(UpdateTest, VersionQuestionsOfTheShell) {
    // Nothing has been saved or published yet, so both version questions answer 0. The order
    // matters, as publishing below brings the mirrors to life.
    EXPECT_EQ(Service().GetCurrentVersionAsync(), 0);
    // No mirror answers: no version, and the load's own event.
    EXPECT_EQ(Service().GetLatestVersionAsync(), 0);
    EXPECT_EQ(timeline.RunThread().back(),
              "event NoMirrorsAvailable MirrorsUnavailable: No update mirrors available. All download sources are "
              "unreachable.");
    Publish(SmallGame(3));
    EXPECT_EQ(Service().GetLatestVersionAsync(), 2);
    // Asking for the latest version does not end the first run.
    EXPECT_TRUE(Service().IsFirstRun());
}

}  // namespace
}  // namespace launcher::tests::update
