/*
 * Drives the updater.ini repository through saves and reads on a real file in a temporary folder,
 * then compares the file's bytes, the parsed values and the log. GoogleTest builds a new fixture
 * for each test, so no updater.ini exists until a test or a save writes one. Together the cases
 * fix one error policy: a failed read is logged and gives empty values, a failed save is logged
 * and leaves the disk as it was, and a cancelled token throws. Write failures are injected through
 * a static hook that the test has to clear itself.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/AtomicFile.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/persistence/UpdaterIniRepository.h"
#include "support/CapturedLog.h"
#include "support/TempDir.h"

namespace {

using launcher::infrastructure::logging::LogLevel;
using launcher::infrastructure::persistence::UpdaterIniRepository;
using launcher::tests::ReadText;
using launcher::tests::TempDir;
using launcher::tests::WriteText;
using launcher::tests::CapturedLog;

// Expected text starts with the UTF-8 mark because the saved file is compared whole. The uses wrap
// it in std::string, since a string_view cannot be joined to a literal with +.
constexpr std::string_view Bom = "\xEF\xBB\xBF";

class UpdaterIniRepositoryTest : public ::testing::Test {
protected:
    // Declaration order matters: path is built from dir, and repository from log.logger and path.
    // Moved further up, repository would be given members that are not constructed yet.
    TempDir dir;
    std::filesystem::path path = dir / "updater.ini";
    CapturedLog log;
    UpdaterIniRepository repository{log.logger, path};
};

TEST_F(UpdaterIniRepositoryTest, WritesTheFileAsAFullCheckAndAnUpdateLeaveIt) {
    // Reading before the first save gives the default value and must not create the file as a side
    // effect.
    EXPECT_EQ(repository.GetClientVersionsAsync(), UpdaterIniRepository::ClientVersions{});
    EXPECT_FALSE(std::filesystem::exists(path));

    // The flag goes in as true, yet the expected text below has false although no call passes
    // false: a later save in this sequence clears it.
    repository.SetFullCheckRunningAsync(true);
    repository.SaveVersionsAsync(12, 3, 7, "ru");
    repository.SaveProxyIndicesAsync(0, 0, 0);

    EXPECT_EQ(ReadText(path), std::string(Bom) +
                                  "[General]\n"
                                  "full_check_running = false\n"
                                  "locale = ru\n"
                                  "current_client_version = 12\n"
                                  "current_client_lang_version = 3\n"
                                  "current_client_lang_all_version = 7\n"
                                  "\n"
                                  "[proxy]\n"
                                  "main_domain_idx = 0\n"
                                  "domain_idx = 0\n"
                                  "login_idx = 0\n");
    EXPECT_EQ(repository.GetClientVersionsAsync(), (UpdaterIniRepository::ClientVersions{12, 3, 7}));
    // Has is given the template with its placeholders, Contains the rendered line, so both the
    // wording and the filled-in values are pinned.
    EXPECT_TRUE(log.Has(LogLevel::Information, "Saved updater.ini: locale={Locale}, versions={Base}/{Lang}/{LangAll}"));
    EXPECT_TRUE(log.sink->Contains("Saved updater.ini: locale=ru, versions=12/3/7"));
}

TEST_F(UpdaterIniRepositoryTest, ParsesStoredNumbers) {
    struct Case {
        const char* stored;
        std::optional<int32_t> version;
        int32_t proxyIndex;
    };
    // Text that is not a whole int32 number gives nullopt for a version but 0 for a proxy index.
    // 2147483648 is one past the int32 maximum and is rejected, not wrapped. Negative numbers pass
    // through, so -3 reaches the caller.
    const std::vector<Case> cases = {
        {"12", 12, 12},          {"abc", std::nullopt, 0}, {"", std::nullopt, 0},
        {"-3", -3, -3},          {"+5", 5, 5},             {"1.5", std::nullopt, 0},
        {"2147483648", std::nullopt, 0}, {"0x10", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The same text is stored under a version key and a proxy key. The keys left out show the
        // defaults: nullopt for the third version, 0 for the first index. domain_idx=4 has no
        // spaces round the sign and must still be read.
        WriteText(path, std::string("[General]\ncurrent_client_version = ") + c.stored +
                            "\ncurrent_client_lang_version = 3\n[proxy]\nlogin_idx = " + c.stored + "\ndomain_idx=4\n");
        EXPECT_EQ(repository.GetClientVersionsAsync(), (UpdaterIniRepository::ClientVersions{c.version, 3, std::nullopt}));
        EXPECT_EQ(repository.GetProxyIndicesAsync(), (UpdaterIniRepository::ProxyIndices{0, 4, c.proxyIndex}));
    }
}

TEST_F(UpdaterIniRepositoryTest, KeepsForeignContentAndAppendsMissingSection) {
    // A save rewrites the whole file: CRLF becomes LF and login_idx=2 gains spaces, while the
    // hand-written comment and the unknown key survive. In "extra" only the first = separates key
    // from value, and the semicolon does not start a comment.
    WriteText(path, "; written by hand\r\n[proxy]\r\nlogin_idx=2\r\nextra = a=b;c\r\n");
    repository.SetFullCheckRunningAsync(true);
    EXPECT_EQ(ReadText(path), std::string(Bom) +
                                  "; written by hand\n[proxy]\nlogin_idx = 2\nextra = a=b;c\n"
                                  "\n[General]\nfull_check_running = true\n");
    EXPECT_EQ(repository.GetValueAsync("proxy", "extra"), "a=b;c");
    EXPECT_EQ(repository.GetValueAsync("General", "missing"), std::nullopt);
}

TEST_F(UpdaterIniRepositoryTest, UnreadableFileCountsAsEmptyAndIsReplaced) {
    // One bad line spoils the whole file, so the valid version 12 above it is not returned either.
    // The save further down then starts from nothing, and 12 is gone from the result.
    WriteText(path, "[General]\ncurrent_client_version = 12\n#broken\n");
    EXPECT_EQ(repository.GetClientVersionsAsync(), UpdaterIniRepository::ClientVersions{});
    EXPECT_TRUE(log.HasError("Failed to load updater.ini"));

    repository.SaveLocaleAsync("en");
    EXPECT_EQ(ReadText(path), std::string(Bom) + "[General]\nlocale = en\n");
    EXPECT_TRUE(log.Has(LogLevel::Information, "Updated locale in updater.ini: {Locale}"));
}

TEST_F(UpdaterIniRepositoryTest, FailedSaveIsOnlyLoggedAndKeepsTheOldFile) {
    repository.SaveVersionsAsync(1, 2, 3, "ru");
    const std::string before = ReadText(path);

    launcher::core::AtomicFile::SetWriteFailureForTesting(4, EIO);
    EXPECT_NO_THROW(repository.SaveVersionsAsync(9, 9, 9, "en"));
    // The hook is static and would outlast this repository, so it is cleared before the next
    // steps, which have to fail for their own reasons.
    launcher::core::AtomicFile::SetWriteFailureForTesting(std::nullopt);
    EXPECT_TRUE(log.HasError("Failed to save updater.ini"));
    EXPECT_EQ(ReadText(path), before);

    // A value that cannot be stored is a failed save too, never a changed file.
    log.sink->Clear();
    // Written as it stands, this locale would open a second [proxy] section. The sink was emptied
    // first because the injected failure logged the same template and would satisfy the check.
    EXPECT_NO_THROW(repository.SaveLocaleAsync("ru\n[proxy]"));
    EXPECT_TRUE(log.HasError("Failed to save updater.ini"));
    EXPECT_EQ(ReadText(path), before);

    // A folder that cannot exist: the parent is a file.
    WriteText(dir / "plain", "x");
    // This second repository shares the logger, so the sink is emptied again before its own
    // failure is looked for.
    UpdaterIniRepository elsewhere(log.logger, dir / "plain" / "updater.ini");
    log.sink->Clear();
    EXPECT_NO_THROW(elsewhere.SetFullCheckRunningAsync(true));
    EXPECT_TRUE(log.HasError("Failed to save updater.ini"));
}

TEST_F(UpdaterIniRepositoryTest, FolderInPlaceOfTheFileIsLeftAlone) {
    std::filesystem::create_directory(path);
    EXPECT_EQ(repository.GetValueAsync("General", "locale"), std::nullopt);
    EXPECT_TRUE(log.HasError("Failed to load updater.ini"));
    EXPECT_NO_THROW(repository.SaveLocaleAsync("ru"));
    EXPECT_TRUE(log.HasError("Failed to save updater.ini"));
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(UpdaterIniRepositoryTest, CancelledTokenFailsBeforeTouchingTheFile) {
    launcher::core::CancellationTokenSource source;
    source.Cancel();
    // Unlike an I/O failure, cancellation reaches the caller as an exception, for saves and reads
    // alike.
    EXPECT_THROW(repository.SaveLocaleAsync("ru", source.Token()), launcher::core::OperationCanceled);
    EXPECT_THROW(repository.GetClientVersionsAsync(source.Token()), launcher::core::OperationCanceled);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
