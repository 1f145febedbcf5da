/*
 * Checks the launcher's options store, a JSON file of keys and values whose changes are kept in
 * memory until a save, and the first-run answer derived from the stored install path. The fixture
 * points ProjectConfig at a temporary launcher folder, because that answer depends on comparing
 * the stored path with it. Many tests change options through one repository and open a second on
 * the same path, which sees just what reached the file. Others put unusable content at the path,
 * make writes fail, save from several threads or pass a cancelled token.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/application/serialization/JsonReadError.h"
#include "launcher/application/serialization/JsonSettingsMap.h"
#include "launcher/core/AtomicFile.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/persistence/GameSettingsRepository.h"
#include "launcher/infrastructure/persistence/OptionsRepository.h"
#include "launcher/infrastructure/persistence/UpdaterIniRepository.h"
#include "support/CapturedLog.h"
#include "support/TempDir.h"

namespace {

using launcher::application::configuration::ProjectConfig;
using launcher::application::serialization::JsonReadError;
using launcher::application::serialization::JsonSettingsMap;
using launcher::infrastructure::logging::LogLevel;
using launcher::infrastructure::persistence::OptionsRepository;
using launcher::tests::ReadText;
using launcher::tests::TempDir;
using launcher::tests::WriteText;
using launcher::tests::CapturedLog;
using Text = std::optional<std::string>;

class OptionsRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "Games" / "Velmaride");
        ProjectConfig::SetLauncherFolder(dir / "Games" / "Velmaride");
    }
    // The folder is set on ProjectConfig itself and would outlive the fixture, so it is reset for
    // whatever test runs next.
    void TearDown() override { ProjectConfig::SetLauncherFolder(std::nullopt); }

    // Each call gives a new repository that shares no memory with earlier ones, so reading through
    // it tests the file and not a cached value.
    std::unique_ptr<OptionsRepository> Open() { return std::make_unique<OptionsRepository>(log.logger, path); }
    // The install path is stored with a trailing slash, and comparisons in the tests need the same
    // form.
    std::string LauncherPath() const { return (dir / "Games" / "Velmaride").string() + "/"; }

    TempDir dir;
    std::filesystem::path path = dir / "data" / "Velmaride" / "launcher-settings.json";
    CapturedLog log;
};

TEST_F(OptionsRepositoryTest, DefaultFilePlaces) {
    // Without an explicit path the repositories take their places from ProjectConfig: the options
    // go below the local application data folder, the two ini files below the launcher folder.
    ProjectConfig::SetLocalApplicationDataFolder(dir / "share");
    const auto launcherFolder = dir / "Games" / "Velmaride";
    EXPECT_EQ(OptionsRepository(log.logger).FilePath(), dir / "share" / "Velmaride" / "launcher-settings.json");
    EXPECT_EQ(launcher::infrastructure::persistence::UpdaterIniRepository(log.logger).FilePath(), launcherFolder / "updater.ini");
    EXPECT_EQ(launcher::infrastructure::persistence::GameSettingsRepository(log.logger).FilePath(),
              launcherFolder / "system" / "settings.ini");
    ProjectConfig::SetLocalApplicationDataFolder(std::nullopt);
}

TEST_F(OptionsRepositoryTest, MissingFileGivesDefaultsAndFirstSaveCreatesIt) {
    auto options = Open();
    EXPECT_TRUE(options->IsFirstRun());
    EXPECT_EQ(options->GetAsync<int32_t>("LastLoginServerIndex"), 0);
    EXPECT_EQ(options->GetAsync<Text>("locale"), std::nullopt);
    // Reading from a missing file must not create it; that is left to the first save.
    EXPECT_FALSE(std::filesystem::exists(path));

    options->SetAsync("locale", Text("ru"));
    options->SetAsync("current_client_version", 12);
    options->SaveAsync();
    // The exact text fixes the format: two-space indent, keys in the order they were set, and no
    // line end after the closing brace.
    EXPECT_EQ(ReadText(path), "{\n  \"locale\": \"ru\",\n  \"current_client_version\": 12\n}");
    // The new folder is open to its owner alone. The mask drops special bits such as set-group-ID,
    // which a folder can inherit from its parent.
    EXPECT_EQ((std::filesystem::status(path.parent_path()).permissions() & std::filesystem::perms::all),
              std::filesystem::perms::owner_all);
    EXPECT_TRUE(log.Has(LogLevel::Information, "Saved {Count} options to {Path}"));
    EXPECT_TRUE(log.Has(LogLevel::Debug, "Set option: {Key}"));

    auto reopened = Open();
    EXPECT_EQ(reopened->GetAsync<Text>("locale"), "ru");
    EXPECT_EQ(reopened->GetAsync<int32_t>("current_client_version"), 12);
    EXPECT_TRUE(log.Has(LogLevel::Information, "Loaded {Count} options from {Path}"));
}

TEST_F(OptionsRepositoryTest, EmptyOrUnreadableFilesActAsMissingAndAreReadAgain) {
    struct Case {
        const char* name;
        std::string content;
        // Both kinds of content act like a missing file, but text that is merely blank, {} or null
        // is no error, while broken JSON or a top-level value of another type is logged.
        bool logsError;
    };
    const std::vector<Case> cases = {
        {"empty", "", false},
        {"white space", " \r\n\t ", false},
        {"empty object", "{}", false},
        {"null", "null", false},
        {"truncated", "{\n  \"installPath\": \"/ga", true},
        {"array", "[1, 2]", true},
        {"string", "\"installPath\"", true},
        {"garbage", "\x01\x02\xFF", true},
    };
    std::filesystem::create_directories(path.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(path, c.content);
        log.sink->Clear();
        auto options = Open();
        EXPECT_TRUE(options->IsFirstRun());
        EXPECT_EQ(options->GetAsync<Text>("installPath"), std::nullopt);
        EXPECT_EQ(log.HasError("Failed to load options from {Path}"), c.logsError);

        // Still empty, so the next operation reads the file again.
        WriteText(path, "{\"locale\": \"en\"}");
        EXPECT_EQ(options->GetAsync<Text>("locale"), "en");
    }

    // A folder in place of the file.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    log.sink->Clear();
    auto options = Open();
    EXPECT_TRUE(options->IsFirstRun());
    EXPECT_EQ(options->GetAsync<int32_t>("CurrentVersion"), 0);
    EXPECT_TRUE(log.HasError("Failed to load options from {Path}"));
    EXPECT_TRUE(log.Has(LogLevel::Warning, "Failed to read install path from options"));
    options->SetAsync("locale", Text("ru"));
    EXPECT_ANY_THROW(options->SaveAsync());
    EXPECT_TRUE(log.HasError("Failed to save options to {Path}"));
    // The failed save must leave the folder in place, not remove or replace it.
    EXPECT_TRUE(std::filesystem::is_directory(path));

    // A FIFO in place of the file is refused without waiting for a writer.
    std::filesystem::remove(path);
    // An ASSERT, because the checks below mean nothing if the FIFO was not created.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto fifo = Open();
    EXPECT_TRUE(fifo->IsFirstRun());
    EXPECT_EQ(fifo->GetAsync<Text>("locale"), std::nullopt);
}

TEST_F(OptionsRepositoryTest, TypedValues) {
    std::filesystem::create_directories(path.parent_path());
    WriteText(path, R"({"int": 5, "negative": -7, "text": "x", "fraction": 1.5, "quoted": "5", "none": null,
                        "big": 99999999999, "flag": true, "exp": 1e2})");
    auto options = Open();
    EXPECT_EQ(options->GetAsync<int32_t>("int"), 5);
    EXPECT_EQ(options->GetAsync<int32_t>("negative"), -7);
    EXPECT_EQ(options->GetAsync<Text>("text"), "x");
    EXPECT_EQ(options->GetAsync<Text>("none"), std::nullopt);
    EXPECT_EQ(options->GetAsync<int32_t>("absent"), 0);
    EXPECT_EQ(options->GetAsync<Text>("absent"), std::nullopt);
    EXPECT_EQ(options->GetAsync<int32_t>("Int"), 0);  // keys are exact
    // Conversion to int32 is strict: 1.5 has a fraction, "5" is a string, and 99999999999 is above
    // the limit of 2147483647. A stored null throws as well, although an absent key gives 0; for
    // text, null and absent both give nullopt.
    for (const char* key : {"fraction", "quoted", "big", "flag", "text", "none"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(options->GetAsync<int32_t>(key), JsonReadError);
    }
    for (const char* key : {"int", "flag"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(options->GetAsync<Text>(key), JsonReadError);
    }
    // A failed conversion changes nothing.
    EXPECT_TRUE(options->ContainsAsync("fraction"));
    // Setting nullopt replaces the number with null, so the text read that threw above now
    // succeeds. A key has no fixed type, as the next pair shows from text to number.
    options->SetAsync("int", Text(std::nullopt));
    EXPECT_EQ(options->GetAsync<Text>("int"), std::nullopt);
    options->SetAsync("text", 3);
    EXPECT_EQ(options->GetAsync<int32_t>("text"), 3);
}

TEST_F(OptionsRepositoryTest, SaveKeepsKeysItDoesNotKnow) {
    std::filesystem::create_directories(path.parent_path());
    // The numbers end in zeros on purpose: a save that went through a floating-point value would
    // turn 1.50 into 1.5.
    const std::string original = R"({
  "nested": {"b": [1, 2.50, {"c": null}], "a": "\u00e9<>"},
  "downloadSpeedLimit": "Low",
  "price": 1.50,
  "LastLoginServerIndex": 2
})";
    WriteText(path, original);
    auto options = Open();
    options->SetAsync("LastLoginServerIndex", 4);
    options->SetAsync("locale", Text("\xD1\x80\xD1\x83"));
    options->SaveAsync();

    const std::string saved = ReadText(path);
    EXPECT_NE(saved.find("1.50"), std::string::npos);
    EXPECT_NE(saved.find("2.50"), std::string::npos);
    // The bytes D1 80 and D1 83 are U+0440 and U+0443 in UTF-8, hence these two escapes.
    EXPECT_NE(saved.find("\\u0440\\u0443"), std::string::npos);  // written as escapes
    // Both texts are parsed again so that kept values are compared as JSON, whatever the layout of
    // the saved file.
    const auto before = JsonSettingsMap::Parse(original);
    const auto after = JsonSettingsMap::Parse(saved);
    ASSERT_TRUE(before && after);
    std::vector<std::string> keys;
    for (const auto& [key, value] : after->Entries()) keys.push_back(key);
    // A changed key keeps its place and a new one goes last: LastLoginServerIndex stays fourth
    // although it was set, and locale follows it.
    EXPECT_EQ(keys, (std::vector<std::string>{"nested", "downloadSpeedLimit", "price", "LastLoginServerIndex", "locale"}));
    for (const char* key : {"nested", "downloadSpeedLimit", "price"}) EXPECT_EQ(*after->Find(key), *before->Find(key)) << key;
    EXPECT_EQ(after->GetInt32("LastLoginServerIndex"), 4);
    EXPECT_EQ(after->GetString("locale"), "\xD1\x80\xD1\x83");
}

TEST_F(OptionsRepositoryTest, FirstRunFollowsTheStoredFolder) {
    std::filesystem::create_directories(path.parent_path());
    struct Case {
        std::string content;
        bool firstRun;
    };
    std::string upper = LauncherPath();
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char in a path may have.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A stored path that equals the launcher folder, ignoring letter case, means the launcher has
    // run before. Another folder, null, a number or no entry all count as a first run.
    const std::vector<Case> cases = {
        {"{\"installPath\": \"" + LauncherPath() + "\"}", false},
        {"{\"installPath\": \"" + upper + "\"}", false},
        {"{\"installPath\": \"" + (dir / "Elsewhere").string() + "/\"}", true},
        {"{\"installPath\": null}", true},
        {"{\"installPath\": 5}", true},
        {"{\"locale\": \"ru\"}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        WriteText(path, c.content);
        EXPECT_EQ(Open()->IsFirstRun(), c.firstRun);
    }

    WriteText(path, "{\"locale\": \"ru\"}");
    auto options = Open();
    options->SaveInstallPathAsync(OptionsRepository::LauncherInstallPath());
    EXPECT_EQ(OptionsRepository::LauncherInstallPath(), LauncherPath());
    EXPECT_FALSE(options->IsFirstRun());
    EXPECT_EQ(options->GetInstallPathSync(), LauncherPath());
    // Storing the install path must not drop the option that was already in the file.
    EXPECT_EQ(Open()->GetAsync<Text>("locale"), "ru");
    EXPECT_TRUE(log.Has(LogLevel::Information, "Install path saved: {Path}"));
}

TEST_F(OptionsRepositoryTest, ChangesWithoutSaveAreLost) {
    auto options = Open();
    // This call writes the file by itself, so the next check reads an existing file that lacks the
    // later change.
    options->SaveInstallPathAsync(LauncherPath());
    options->SetAsync("LastLoginServerIndex", 3);
    EXPECT_EQ(Open()->GetAsync<int32_t>("LastLoginServerIndex"), 0);
    options->SetAsync("locale", Text("en"));
    options->SaveAsync();  // any writer's save carries the earlier change along
    EXPECT_EQ(Open()->GetAsync<int32_t>("LastLoginServerIndex"), 3);

    // Unlike SetAsync, removal reaches the file without a separate save: the file held 3 before,
    // and a newly opened repository no longer finds the key.
    options->RemoveAsync("LastLoginServerIndex");
    EXPECT_FALSE(Open()->ContainsAsync("LastLoginServerIndex"));
    EXPECT_TRUE(log.Has(LogLevel::Debug, "Removed option: {Key}"));
}

TEST_F(OptionsRepositoryTest, FailedSaveKeepsTheOldFileAndIsNoFirstRun) {
    auto options = Open();
    options->SaveInstallPathAsync(LauncherPath());
    // The file already holds a valid install path here, which the first-run check after the failed
    // save depends on.
    const std::string before = ReadText(path);

    options->SetAsync("locale", Text("ru"));
    launcher::core::AtomicFile::SetWriteFailureForTesting(8, ENOSPC);
    EXPECT_THROW(options->SaveAsync(), launcher::core::IoError);
    launcher::core::AtomicFile::SetWriteFailureForTesting(std::nullopt);
    EXPECT_TRUE(log.HasError("Failed to save options to {Path}"));
    EXPECT_EQ(ReadText(path), before);
    // A truncated or emptied file would be read as having no options and make this a first run;
    // the kept old file prevents that.
    EXPECT_FALSE(Open()->IsFirstRun());
    // The change is still in memory and reaches the file with the next save.
    EXPECT_EQ(options->GetAsync<Text>("locale"), "ru");
    options->SaveAsync();
    EXPECT_EQ(Open()->GetAsync<Text>("locale"), "ru");

    // A folder that cannot be made: its parent is a file.
    WriteText(dir / "plain", "x");
    // Neither opening the repository nor setting a value fails on an impossible path; the error
    // comes with the save, which needs the folder.
    OptionsRepository elsewhere(log.logger, dir / "plain" / "sub" / "launcher-settings.json");
    elsewhere.SetAsync("locale", Text("en"));
    EXPECT_THROW(elsewhere.SaveAsync(), launcher::core::IoError);
}

TEST_F(OptionsRepositoryTest, ConcurrentSetsAndSavesAlwaysLeaveAReadableFile) {
    auto options = Open();
    options->SaveInstallPathAsync(LauncherPath());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The index t is captured by value because the loop changes it while threads run; the rest
        // is shared by reference and outlives them thanks to the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                options->SetAsync("key" + std::to_string(t), i);
                options->SaveAsync();
                // The install path was stored before the threads started, so the answer must stay
                // false even while others are saving.
                EXPECT_FALSE(options->IsFirstRun());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    auto reopened = Open();
    // Each thread writes its own key and ends with i = 24 followed by a save. Saves carry the keys
    // of the other threads along, so the order in which they finish does not matter.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(reopened->GetAsync<int32_t>("key" + std::to_string(t)), 24);
    EXPECT_FALSE(reopened->IsFirstRun());
}

TEST_F(OptionsRepositoryTest, CancelledTokenFailsBeforeAnyChange) {
    auto options = Open();
    launcher::core::CancellationTokenSource source;
    source.Cancel();
    EXPECT_THROW(options->SetAsync("locale", Text("ru"), source.Token()), launcher::core::OperationCanceled);
    EXPECT_THROW(options->SaveAsync(source.Token()), launcher::core::OperationCanceled);
    EXPECT_THROW(options->GetAsync<int32_t>("x", source.Token()), launcher::core::OperationCanceled);
    EXPECT_FALSE(std::filesystem::exists(path));
    // The cancelled set left nothing in memory either, which the missing file alone would not
    // show.
    EXPECT_EQ(options->GetAsync<Text>("locale"), std::nullopt);
}

}  // namespace
