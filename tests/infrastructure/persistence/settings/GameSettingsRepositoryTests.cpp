/*
 * Checks how the game's ini file is turned into a GameSettings value and back, with real files in
 * a temporary folder. A table of section, key, member and default drives the flag checks, so that
 * one loop can cover every option in it. The fixture gives the repository a path whose parent
 * folder does not exist yet: tests that write the file by hand create the folder first, the others
 * leave that to the repository. Loading falls back to defaults on failure, whereas saving throws
 * and must leave what is on disk as it was. The captured log shows which of these paths was taken.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/AtomicFile.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/ini/IniParser.h"
#include "launcher/infrastructure/persistence/GameSettingsRepository.h"
#include "support/CapturedLog.h"
#include "support/TempDir.h"

namespace {

using launcher::infrastructure::ini::IniParser;
using launcher::infrastructure::logging::LogLevel;
using launcher::infrastructure::persistence::GameSettings;
using launcher::infrastructure::persistence::GameSettingsRepository;
using launcher::tests::ReadText;
using launcher::tests::TempDir;
using launcher::tests::WriteText;
using launcher::tests::CapturedLog;

// UTF-8 byte-order mark. Saved files are expected to start with it, while the inputs written by
// hand here have none.
constexpr std::string_view Bom = "\xEF\xBB\xBF";

// Where each option lives, with its default.
struct Flag {
    const char* section;
    const char* key;
    // A pointer to member lets a loop set or compare the right bool through object.*member without
    // a branch for each option.
    bool GameSettings::*member;
    bool defaultValue;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. One default is false, which exposes a reader that answers true for a missing key.
const std::vector<Flag>& Flags() {
    static const std::vector<Flag> flags = {
        {"render", "Enabled", &GameSettings::ShowFps, true},
        {"main", "useZoom", &GameSettings::ExtendZoom, true},
        {"main", "useFullArmorEnchantEffect", &GameSettings::ShowArmorEnchant, true},
        {"main", "useAdditionalEffect", &GameSettings::ShowWeaponEffects, true},
        {"main", "useEnchantEffect", &GameSettings::ShowWeaponEnchant, true},
        {"main", "useSoulshotEffect", &GameSettings::ShowSoulshot, true},
        {"main", "useScenePlayerData", &GameSettings::ShowVideos, true},
        {"render", "useYebis", &GameSettings::UseYebis, true},
        {"main", "titleNick", &GameSettings::ShowNickInTitle, true},
        {"main", "noTaskbarGroup", &GameSettings::NoTaskbarGroup, false},
    };
    return flags;
}

class GameSettingsRepositoryTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order: path needs dir, and repository needs both log
    // and path, so repository has to stay last.
    TempDir dir;
    std::filesystem::path path = dir / "system" / "settings.ini";
    CapturedLog log;
    GameSettingsRepository repository{log.logger, path};
};

TEST_F(GameSettingsRepositoryTest, EachFlagReadsFromItsPlace) {
    struct Value {
        const char* text;  // nullptr: key missing
        std::optional<bool> reads;  // none: the flag's default
    };
    // Only "true" in any letter case and "1" count as true, with surrounding spaces ignored. Other
    // text such as "yes" or "2" reads as false, not as the default; the default applies when the
    // value is empty or the key is missing.
    const std::vector<Value> values = {
        {"true", true}, {"TRUE", true}, {"True", true}, {"1", true},  {"false", false},
        {"0", false},   {"no", false},  {"yes", false}, {"2", false}, {" 1 ", true},
        {"", std::nullopt}, {nullptr, std::nullopt},
    };
    for (const Flag& flag : Flags()) {
        for (const Value& value : values) {
            SCOPED_TRACE(std::string(flag.key) + " = " + (value.text ? value.text : "(missing)"));
            const std::string line = value.text ? std::string(flag.key) + " = " + value.text + "\n" : "";
            // Both sections are present in each file, so a missing key is tested apart from a
            // missing section. For useZoom with "1" the text becomes [main], other=0, useZoom = 1,
            // [render], other=0.
            const bool inMain = std::string_view(flag.section) == "main";
            const std::string text = "[main]\nother=0\n" + (inMain ? line : "") + "[render]\nother=0\n" +
                                     (inMain ? "" : line);
            std::filesystem::create_directories(path.parent_path());
            WriteText(path, text);
            const GameSettings read = repository.LoadSettingsAsync();
            GameSettings expected;
            // One member is changed on an otherwise default object and the whole objects are
            // compared, so a value that lands in the wrong member fails too.
            expected.*flag.member = value.reads.value_or(flag.defaultValue);
            EXPECT_EQ(read, expected);
        }
    }
}

TEST_F(GameSettingsRepositoryTest, MissingFileGivesDefaults) {
    EXPECT_EQ(repository.LoadSettingsAsync(), GameSettings{});
    EXPECT_TRUE(log.Has(LogLevel::Warning, "settings.ini not found at {Path}, using defaults"));
    const GameSettings defaults;
    // Ties the table to the defaults of GameSettings itself; the per-flag test relies on the two
    // agreeing.
    for (const Flag& flag : Flags()) EXPECT_EQ(defaults.*flag.member, flag.defaultValue) << flag.key;
}

TEST_F(GameSettingsRepositoryTest, LanguageIntoMissingFileCreatesItWithDefaults) {
    // Saving just the language into a missing file also writes out each option with its default,
    // and creates the "system" folder on the way.
    repository.SaveLanguageAsync("en");
    EXPECT_EQ(ReadText(path), std::string(Bom) +
                                  "[main]\n"
                                  "useZoom = true\n"
                                  "useFullArmorEnchantEffect = true\n"
                                  "useAdditionalEffect = true\n"
                                  "useEnchantEffect = true\n"
                                  "useSoulshotEffect = true\n"
                                  "useScenePlayerData = true\n"
                                  "titleNick = true\n"
                                  "noTaskbarGroup = false\n"
                                  "lang = en\n"
                                  "\n"
                                  "[render]\n"
                                  "Enabled = true\n"
                                  "useYebis = true\n");
    EXPECT_TRUE(log.Has(LogLevel::Information, "settings.ini not found at {Path}, creating new file"));
    EXPECT_TRUE(log.Has(LogLevel::Information, "Saved language to settings.ini: {Language}"));
}

TEST_F(GameSettingsRepositoryTest, SaveKeepsEverythingElseOfTheGameFile) {
    std::filesystem::create_directories(path.parent_path());
    // The input has CRLF line ends, no spaces around "=", a doubled blank line and an Enabled key
    // under [main] that must not be mistaken for the one under [render].
    WriteText(path,
              "; client settings\r\n"
              "[main]\r\n"
              "Enabled=0\r\n"
              "useZoom=1\r\n"
              "; window\r\n"
              "width=1024\r\n"
              "\r\n\r\n"
              "[sound]\r\n"
              "volume=\xC3\xA9\r\n");
    GameSettings settings;
    settings.ExtendZoom = false;
    settings.ShowFps = false;
    settings.NoTaskbarGroup = true;
    repository.SaveSettingsAsync(settings);
    // Known keys are changed where they stand, missing ones go to the end of their section, and
    // the missing [render] section goes to the end of the file. Enabled under [main] stays 0 while
    // ShowFps is written under [render]. Line ends, spacing and blank lines are normalised.
    EXPECT_EQ(ReadText(path), std::string(Bom) +
                                  "; client settings\n"
                                  "[main]\n"
                                  "Enabled = 0\n"
                                  "useZoom = false\n"
                                  "\n"
                                  "; window\n"
                                  "width = 1024\n"
                                  "useFullArmorEnchantEffect = true\n"
                                  "useAdditionalEffect = true\n"
                                  "useEnchantEffect = true\n"
                                  "useSoulshotEffect = true\n"
                                  "useScenePlayerData = true\n"
                                  "titleNick = true\n"
                                  "noTaskbarGroup = true\n"
                                  "\n"
                                  "[sound]\n"
                                  "volume = ??\n"  // no byte-order mark: read as ASCII
                                  "\n"
                                  "[render]\n"
                                  "Enabled = false\n"
                                  "useYebis = true\n");
    EXPECT_EQ(repository.LoadSettingsAsync(), settings);

    // This second save starts from a file that now has the byte-order mark, and must leave both
    // the options and the foreign key alone.
    repository.SaveLanguageAsync("ru");
    const auto data = IniParser().ReadFile(path);
    EXPECT_EQ(data.GetValue("main", "lang"), "ru");
    EXPECT_EQ(data.GetValue("main", "Enabled"), "0");
    EXPECT_EQ(repository.LoadSettingsAsync(), settings);
}

TEST_F(GameSettingsRepositoryTest, UnreadableFileIsNeverRewritten) {
    const std::vector<std::string> broken = {
        "[main]\nuseZoom=1\nuseZoom=0\n",  // key twice
        "[main]\n[main]\n",                // section twice
        "[main]\nwidth\n",                 // neither comment, section nor key
    };
    std::filesystem::create_directories(path.parent_path());
    for (const auto& text : broken) {
        SCOPED_TRACE(text);
        WriteText(path, text);
        // Without clearing, messages from the previous broken text would satisfy the checks below.
        log.sink->Clear();
        EXPECT_EQ(repository.LoadSettingsAsync(), GameSettings{});
        EXPECT_TRUE(log.HasError("Error loading game settings from settings.ini"));
        // Saving must not use the fallback that loading uses: writing defaults over a file that
        // could not be parsed would lose the game's other settings.
        EXPECT_ANY_THROW(repository.SaveSettingsAsync(GameSettings{}));
        EXPECT_TRUE(log.HasError("Error saving game settings to settings.ini"));
        EXPECT_ANY_THROW(repository.SaveLanguageAsync("en"));
        EXPECT_TRUE(log.HasError("Error saving language to settings.ini"));
        EXPECT_EQ(ReadText(path), text);
    }
}

TEST_F(GameSettingsRepositoryTest, FailedWriteKeepsTheOldFile) {
    repository.SaveLanguageAsync("en");
    const std::string before = ReadText(path);
    // The failure is set on the class, not on this repository, so it hits both saves below and has
    // to be cleared before the test ends.
    launcher::core::AtomicFile::SetWriteFailureForTesting(10, ENOSPC);
    GameSettings changed;
    changed.ShowVideos = false;
    EXPECT_THROW(repository.SaveSettingsAsync(changed), launcher::core::IoError);
    EXPECT_THROW(repository.SaveLanguageAsync("ru"), launcher::core::IoError);
    launcher::core::AtomicFile::SetWriteFailureForTesting(std::nullopt);
    EXPECT_EQ(ReadText(path), before);
    EXPECT_TRUE(log.HasError("Error saving game settings to settings.ini"));
    EXPECT_TRUE(log.HasError("Error saving language to settings.ini"));

    // A language that would add lines to the game's file is refused.
    EXPECT_THROW(repository.SaveLanguageAsync("en\n[render]\nEnabled = false"), launcher::core::ArgumentError);
    EXPECT_EQ(ReadText(path), before);
}

TEST_F(GameSettingsRepositoryTest, FolderInsteadOfFiles) {
    // "system" is a file: nothing can be created below it.
    WriteText(dir / "system", "x");
    EXPECT_EQ(repository.LoadSettingsAsync(), GameSettings{});
    EXPECT_ANY_THROW(repository.SaveSettingsAsync(GameSettings{}));
    // The plain file has to go before a folder of the same name can be created.
    std::filesystem::remove(dir / "system");

    // "settings.ini" is a folder.
    std::filesystem::create_directories(path);
    EXPECT_EQ(repository.LoadSettingsAsync(), GameSettings{});
    // A folder at the path is logged as an error, unlike a missing file, which gives a warning.
    EXPECT_TRUE(log.HasError("Error loading game settings from settings.ini"));
    EXPECT_ANY_THROW(repository.SaveLanguageAsync("en"));
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(GameSettingsRepositoryTest, OverlappingSavesLoseNothing) {
    // Each save reads the file and writes it back; run one at a time, the language written
    // by one thread survives every options save of the other.
    GameSettings settings;
    // Differs from the default, so a lost options save would show in the final comparison.
    settings.UseYebis = false;
    std::thread languages([&] {
        // The last round is i = 39, which is odd, so "ru" is the final language however the two
        // threads interleave.
        for (int i = 0; i < 40; ++i) repository.SaveLanguageAsync(i % 2 ? "ru" : "en");
    });
    std::thread options([&] {
        for (int i = 0; i < 40; ++i) repository.SaveSettingsAsync(settings);
    });
    languages.join();
    options.join();
    const auto data = IniParser().ReadFile(path);
    EXPECT_EQ(data.GetValue("main", "lang"), "ru");
    EXPECT_EQ(repository.LoadSettingsAsync(), settings);
}

TEST_F(GameSettingsRepositoryTest, CancelledTokenFailsAtTheStart) {
    launcher::core::CancellationTokenSource source;
    source.Cancel();
    EXPECT_THROW(repository.LoadSettingsAsync(source.Token()), launcher::core::OperationCanceled);
    EXPECT_THROW(repository.SaveLanguageAsync("en", source.Token()), launcher::core::OperationCanceled);
    // Saving a language normally creates the file, so its absence shows that the cancelled call
    // stopped before writing.
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
