// Loading the options file and the patch lists: attempts and domain switches, the "#end" rule,
// the languages loaded, the mirrors and version overrides the options file brings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "UpdateTestFixture.h"

namespace launcher::tests::update {
namespace {

using ::testing::ElementsAre;

// A failed attempt logs a warning and moves on to the next domain, the tenth included, so ten
// requests leave the saved index at 10. The run then ends with the mirrors event and sends no
// final progress report after it.
TEST_F(UpdateTest, AnOptionsFileMissingEverywhereIsTriedTenTimes) {
    Publish(SmallGame(1));
    downloads->Remove("options.v4.xml");

    EXPECT_FALSE(Run(CheckType::QuickCheck));
    EXPECT_EQ(downloads->TextRequestsFor("options.v4.xml"), 10u);
    const auto warnings =
        LoggedMessages("Failed to download options file: {FileName} (attempt {Attempt}/{Max}), trying next domain");
    // Stops the test on a wrong count, because front and back of an empty vector are undefined.
    ASSERT_EQ(warnings.size(), 10u);
    EXPECT_EQ(warnings.front(), "Failed to download options file: options.v4.xml (attempt 1/10), trying next domain");
    EXPECT_EQ(warnings.back(), "Failed to download options file: options.v4.xml (attempt 10/10), trying next domain");
    EXPECT_EQ(LoggedMessages("Failed to download options file from all domains after {Attempts} attempts"),
              std::vector<std::string>{"Failed to download options file from all domains after 10 attempts"});
    EXPECT_THAT(timeline.RunThread(),
                ElementsAre("General Progress_LoadingPatchList 0/100",
                            "event NoMirrorsAvailable MirrorsUnavailable: No update mirrors available. All download "
                            "sources are unreachable."));
    EXPECT_EQ(IniValue("proxy", "domain_idx"), "10");
    EXPECT_FALSE(Service().GetCurrentOptions());
}

TEST_F(UpdateTest, APatchListWithoutItsEndMarkerIsNeverParsed) {
    struct Case {
        const char* name;
        std::string list;
        bool accepted;
    };
    const TestGame g = SmallGame(2);
    const std::string good = g.Publish().at("base/7/patchlist.txt");
    std::string cut = good;
    // Drops the marker and whatever follows it, as a transfer that broke off early would.
    cut.erase(cut.find("#end"));
    std::string middle = good;
    middle.erase(middle.find("#end"));
    // Puts the marker on the second line, as the start of a longer comment. The list is accepted,
    // so the rule asks that the marker occurs in the text, not that it closes it.
    middle.insert(middle.find('\n') + 1, "#end of the header\n");
    const std::vector<Case> cases{
        {"no marker", cut, false},
        {"the marker in the middle", middle, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        StartOver(fresh);
        Publish(g);
        // Replaces the list that Publish has just put on the mirror, so it has to come after it.
        downloads->Put("base/7/patchlist.txt", c.list);
        const bool result = Run(CheckType::FullCheck);
        EXPECT_EQ(result, c.accepted);
        if (c.accepted) continue;
        // Every domain switch starts the load again, the options file first.
        EXPECT_EQ(downloads->TextRequestsFor("base/7/patchlist.txt"), 11u);
        EXPECT_EQ(downloads->TextRequestsFor("options.v4.xml"), 11u);
        EXPECT_TRUE(Logged("Patchlist corrupted on all domains"));
        // The marker is checked before the parser runs, so a rejected list leaves no count of
        // parsed entries.
        EXPECT_FALSE(Logged("Parsed {Count} patch files"));
        EXPECT_EQ(timeline.RunThread().back(),
                  "event NoMirrorsAvailable PatchlistNotFound v7: Patchlist corrupted: default");
    }
}

// A missing list raises the same PatchlistNotFound event as a corrupted one; the text after the
// version is what tells the two apart.
TEST_F(UpdateTest, APatchListMissingEverywhereEndsWithPatchlistNotFound) {
    Publish(SmallGame(1));
    downloads->Remove("base/7/patchlist.txt");
    EXPECT_FALSE(Run(CheckType::QuickCheck));
    EXPECT_TRUE(Logged("Failed to download patchlist from all domains"));
    EXPECT_EQ(timeline.RunThread().back(),
              "event NoMirrorsAvailable PatchlistNotFound v7: Failed to download patchlist: default");
}

TEST_F(UpdateTest, ListsLoadInOrderAndAMissingLanguageIsSkipped) {
    struct Case {
        const char* language;
        std::vector<std::string> lists;           // the "WithLanguage" reports
        std::vector<std::string> skippedWarnings;
        size_t entries;
    };
    TestGame g = SmallGame(3);
    g.Lists = {{"", "base", 7}, {"all", "lang/all", 3}};
    // Two entries stay in the default list and the third moves to "all", so a total of 3 shows
    // that both lists were read.
    g.Files[2].List = "all";
    const std::vector<Case> cases{
        {"ru",
         {"General Progress_LoadingPatchListWithLanguage 0/3 params=[default,1,3]",
          "General Progress_LoadingPatchListWithLanguage 1/3 params=[all,2,3]"},
         {"No patchlist found in options.xml for language: ru"},
         3},
        // "all" as the language loads its list twice; the repeated entries are dropped.
        {"all",
         {"General Progress_LoadingPatchListWithLanguage 0/3 params=[default,1,3]",
          "General Progress_LoadingPatchListWithLanguage 1/3 params=[all,2,3]",
          "General Progress_LoadingPatchListWithLanguage 2/3 params=[all,3,3]"},
         {},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        TempDir fresh;
        StartOver(fresh);
        Publish(g);
        // The saved locale decides the third list, so it must be set before the load. With ru the
        // options name no such list: the load warns and sends two reports, still counted out of 3.
        Service().SaveLocaleAsync(c.language);
        const auto files = Service().LoadPatchListAsync(&timeline);
        EXPECT_EQ(files.size(), c.entries);
        EXPECT_EQ(timeline.RunThread(), c.lists);
        EXPECT_EQ(LoggedMessages("No patchlist found in options.xml for language: {Language}"), c.skippedWarnings);
    }
}

TEST_F(UpdateTest, VersionOverridesMatchThePatchListAddressIgnoringCase) {
    TestGame g = SmallGame(1);
    g.Lists = {{"", "base", 7}, {"all", "lang/all", 3}};
    Publish(g);
    // The same entries published under the raised version.
    downloads->Put("base/105/patchlist.txt", published.at("base/7/patchlist.txt"));
    // The overrides must be in place before the options are loaded, which is when they change the
    // versions. "Base" meets the address base and turns 7 into 105; the list "all" has the address
    // lang/all, so its version stays 3.
    overrides.emplace();
    overrides->emplace("Base", 105);
    overrides->emplace("all", 50);  // a language key, not an address: changes nothing

    const auto options = Service().LoadOptionsFileAsync();
    ASSERT_TRUE(options);
    EXPECT_EQ(options->GetPatchListVersion(""), 105);
    EXPECT_EQ(options->GetPatchListVersion("all"), 3);
    EXPECT_EQ(LoggedMessages("Override patchlist version for '{Name}': {Original} -> {Override}"),
              std::vector<std::string>{"Override patchlist version for 'base': 7 -> 105"});
    EXPECT_EQ(Service().LoadPatchListAsync(nullptr).size(), 1u);
    EXPECT_EQ(downloads->TextRequestsFor("base/105/patchlist.txt"), 1u);
    // The raised version replaces the published one in the address; the old address is not tried
    // as well.
    EXPECT_EQ(downloads->TextRequestsFor("base/7/patchlist.txt"), 0u);
}

TEST_F(UpdateTest, MirrorsOfTheOptionsFileAreAddedOnce) {
    TestGame g = SmallGame(1);
    g.MirrorUrls = {"https://mirror.test", "https://cdn2.test"};  // the first one is known already
    Publish(g);
    ASSERT_TRUE(Service().LoadOptionsFileAsync());
    // The second load would bring cdn2 again. The scripted AddMirror appends without comparing, so
    // a repeated call would show as a duplicate in the list below.
    ASSERT_TRUE(Service().LoadOptionsFileAsync());
    EXPECT_EQ(downloads->GetCdnMirrorsAsync({}), (std::vector<std::string>{"https://mirror.test", "https://cdn2.test"}));
    EXPECT_EQ(LoggedMessages("Added mirror from options.xml: {Mirror}"),
              std::vector<std::string>{"Added mirror from options.xml: https://cdn2.test"});
}

TEST_F(UpdateTest, TheCurrentOptionsSurviveALaterFailedLoad) {
    Publish(SmallGame(1));
    EXPECT_FALSE(Service().GetCurrentOptions());
    const auto loaded = Service().LoadOptionsFileAsync();
    ASSERT_TRUE(loaded);
    // The text is not empty, so the scripted service delivers it and the failure comes from
    // parsing, not from the download.
    downloads->Put("options.v4.xml", "<options><patchlist version=\"1\">broken");
    EXPECT_FALSE(Service().LoadOptionsFileAsync());
    // A failed load returns nothing to its caller but leaves the options of the last good load in
    // place.
    EXPECT_EQ(Service().GetCurrentOptions(), loaded);
    // An unreadable options file is not tried again.
    EXPECT_EQ(downloads->TextRequestsFor("options.v4.xml"), 2u);
}

}  // namespace
}  // namespace launcher::tests::update
