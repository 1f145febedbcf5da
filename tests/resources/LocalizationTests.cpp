/*
 * Checks how a culture is chosen from a name or from the locale environment, and which texts then
 * come back. Strings keeps its culture in static state, and constructing a LocalizationService can
 * change it, so the fixture clears both that culture and the locale variables around each test.
 * The later tests cover the text table, the filling of holes and the conversion of POSIX locale
 * names; the last two of these need no fixture because they call plain functions on their
 * arguments.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "launcher/core/Errors.h"
#include "launcher/platform/UserLocale.h"
#include "launcher/resources/LocalizationService.h"
#include "launcher/resources/Strings.h"

using launcher::platform::UserLocale;
using launcher::resources::LocalizationService;
using launcher::resources::Strings;
using launcher::resources::StringTable;

namespace {

// Each test starts with no culture set and a locale environment of its own.
class Localization : public testing::Test {
protected:
    // Removes the locale of the machine running the tests, which would otherwise decide the
    // language wherever no culture is set. TearDown does the same, so a culture or variable set by
    // one test does not reach the next.
    void SetUp() override {
        Strings::SetCulture(std::nullopt);
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LANG"}) unsetenv(name);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(Localization, CultureChoiceFollowsTheFormattingCulture) {
    struct Case {
        std::string processCulture;
        std::optional<std::string> stringsCulture;  // what Strings::Culture becomes
        std::string stringsText;                    // Strings::Error_Title()
        std::string itemText;                       // the service's Item("Error_Title")
    };
    // For example, "ru-RU" sets Strings to "ru" and both lookups answer in Russian, while "de-DE"
    // falls back to "en". The empty name also ends at "en".
    const std::vector<Case> cases = {
        {"ru-RU", "ru", "Ошибка", "Ошибка"}, {"be-RU", "ru", "Ошибка", "Ошибка"},
        {"de-DE", "en", "Error", "Error"},   {"en-GB", "en", "Error", "Error"}, {"", "en", "Error", "Error"},
        // Already the culture it would choose: Strings is left alone and follows the user's
        // interface culture (none here: English), while the service answers in its own.
        {"ru", std::nullopt, "Error", "Ошибка"}, {"RU", std::nullopt, "Error", "Ошибка"},
        {"en", std::nullopt, "Error", "Error"},
    };
    for (const auto& c : cases) {
        // The constructor below may leave a culture behind. Without this reset the "ru" row would
        // find the "en" of the row before it instead of nullopt.
        Strings::SetCulture(std::nullopt);
        LocalizationService service(c.processCulture);
        EXPECT_EQ(Strings::Culture(), c.stringsCulture) << c.processCulture;
        EXPECT_EQ(Strings::Error_Title(), c.stringsText) << c.processCulture;
        EXPECT_EQ(service.Item("Error_Title"), c.itemText) << c.processCulture;
    }
}

TEST_F(Localization, TheServiceReadsTheLocaleEnvironment) {
    setenv("LANG", "ru_RU.UTF-8", 1);
    // Without an argument the service takes its culture from the environment: "ru_RU.UTF-8" ends
    // as "ru", without region or encoding.
    LocalizationService service;
    EXPECT_EQ(service.CurrentCulture(), "ru");
    EXPECT_EQ(Strings::SelfUpdate_Title(), "Обновление лаунчера");

    // Drops the culture left from the first half, so that the English text below comes from the
    // second service and the new LC_ALL. LANG still says Russian at this point.
    Strings::SetCulture(std::nullopt);
    setenv("LC_ALL", "C", 1);  // LC_ALL wins over LANG
    LocalizationService english;
    EXPECT_EQ(english.CurrentCulture(), "en");
    EXPECT_EQ(Strings::SelfUpdate_Title(), "Launcher Update");
}

// No service is made here, so Strings has no culture and must look at the environment itself. The
// second setenv changes the answer without any reset, which means the locale may not be remembered
// from the first lookup.
TEST_F(Localization, UnsetCultureFollowsTheInterfaceLocale) {
    setenv("LC_MESSAGES", "ru_RU.UTF-8", 1);
    EXPECT_EQ(Strings::Error_Title(), "Ошибка");
    setenv("LC_MESSAGES", "de_DE.UTF-8", 1);
    EXPECT_EQ(Strings::Error_Title(), "Error");
}

TEST_F(Localization, ChangingTheCultureNotifiesOnce) {
    LocalizationService service("de-DE");
    std::vector<std::string> names;
    // Subscribed after construction, so only the SetCulture calls below are counted. Two calls
    // with the same name must leave exactly one entry in names.
    service.PropertyChanged.Subscribe([&](const auto& args) {
        EXPECT_EQ(args.Sender, &service);
        names.push_back(args.PropertyName);
    });
    service.SetCulture("ru-RU");
    service.SetCulture("ru-RU");  // the same culture: nothing happens
    EXPECT_EQ(names, std::vector<std::string>{""});
    // SetCulture keeps the full name it was given, whereas the constructor reduces "ru-RU" to "ru"
    // for Strings.
    EXPECT_EQ(Strings::Culture(), "ru-RU");
    EXPECT_EQ(service.Item("SelfUpdate_Verifying"), "Проверка целостности обновления...");
    // A malformed name must throw before anything is changed; the next check sees that the earlier
    // culture is still in force.
    EXPECT_THROW(service.SetCulture("no culture!"), launcher::core::ArgumentError);
    EXPECT_EQ(service.CurrentCulture(), "ru-RU");
}

TEST_F(Localization, UnknownKeysShowThemselves) {
    LocalizationService service("en-US");
    // The service falls back to the key itself, while Strings::GetString reports the miss as
    // nullopt, so a caller that must detect a missing text needs the latter.
    EXPECT_EQ(service.Item("No_Such_Key"), "No_Such_Key");
    EXPECT_EQ(Strings::GetString("No_Such_Key"), std::nullopt);
}

TEST_F(Localization, EveryKeyHasBothTexts) {
    const std::set<std::string> expected = {
        "Downloading_Message", "Downloading_Title", "Error_Title", "InitializationFailed_Message",
        "InstallFailed_Message", "InstallFailed_Title", "Installing_Message", "NotInstalled_Message",
        "NotInstalled_Title", "SelfUpdate_Decompressing", "SelfUpdate_Downloading", "SelfUpdate_Title",
        "SelfUpdate_Verifying", "VCRuntime_InstallFailed_Message", "VCRuntime_InstallFailed_Title",
        "VCRuntime_RestartFailed_Message", "VCRuntime_RestartFailed_Title", "VCRuntime_RestartRequired_Message",
        "VCRuntime_RestartRequired_Title"};
    std::set<std::string> keys;
    for (const auto& entry : StringTable::Default().Entries()) {
        keys.insert(std::string(entry.Key));
        EXPECT_FALSE(entry.English.empty()) << entry.Key;
        EXPECT_FALSE(entry.Russian.empty()) << entry.Key;
        // Equal texts count as a missing translation, so an entry that reads the same in both
        // languages would fail here.
        EXPECT_NE(entry.English, entry.Russian) << entry.Key;
    }
    // Comparing whole sets catches a lost key as well as an extra one, so a new text also needs
    // its key in the list above.
    EXPECT_EQ(keys, expected);
}

TEST_F(Localization, MultiLineTextsKeepTheirLineBreaks) {
    Strings::SetCulture("en");
    // The comparison is exact: line breaks are "\r\n" pairs, and a plain "\n" in the table would
    // fail.
    EXPECT_EQ(Strings::VCRuntime_RestartRequired_Message(),
              "A system restart is required to complete the game client install operation.\r\n\r\n"
              "Warning: Restarting will close all applications. Save your work before proceeding.\r\n\r\n"
              "Do you want to restart your computer now?");
    Strings::SetCulture("ru");
    EXPECT_EQ(Strings::VCRuntime_InstallFailed_Message(),
              "Не удалось установить Microsoft Visual C++ redistributable.\r\n\r\nПриложение будет закрыто.");
}

TEST(StringsFormat, FillsTheHoleAndLeavesOtherTextAlone) {
    EXPECT_EQ(Strings::Format("Failed to install WebView2 Runtime: {0}", "code 5"),
              "Failed to install WebView2 Runtime: code 5");
    // A text without a hole comes back unchanged and the argument is dropped.
    EXPECT_EQ(Strings::Format("Downloading update...", "launcher.1.0.8.0.a.zst"), "Downloading update...");
    // An argument that looks like a hole is not filled again.
    EXPECT_EQ(Strings::Format("{0} and {0}", "{0}"), "{0} and {0}");
}

TEST(UserLocaleNames, PosixNamesBecomeCultureNames) {
    // Encoding and modifier are dropped and "_" becomes "-": "en_GB.ISO-8859-1@x" gives "en-GB".
    // "C" and "POSIX" name no language and give an empty name, with or without an encoding.
    const std::pair<const char*, const char*> cases[] = {
        {"ru_RU.UTF-8", "ru-RU"}, {"de_DE@euro", "de-DE"}, {"en_GB.ISO-8859-1@x", "en-GB"},
        {"C", ""},                {"POSIX", ""},            {"C.UTF-8", ""},
        {"", ""},                 {"ru", "ru"}};
    for (const auto& [posix, culture] : cases) EXPECT_EQ(UserLocale::ToCultureName(posix), culture) << posix;
}

}  // namespace
