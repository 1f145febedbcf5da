/*
 * Checks the process-wide configuration: how the data folder is chosen from the environment or an
 * injected path, how the folders are created, which constants are fixed, and how installation
 * settings and program switches are published. All of this is static state shared by the whole
 * test process, so each test stores a known value first and puts the defaults back afterwards. The
 * folder tests leave that to a fixture, while the installation and switches tests do it themselves
 * in their first and last lines.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/application/configuration/ProgramSwitches.h"
#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/Errors.h"
#include "support/TempDir.h"

namespace launcher::application::configuration {
namespace {

namespace fs = std::filesystem;
using launcher::tests::TempDir;

// Keeps the environment and the process-wide folders of one test to itself.
class ProjectConfigPaths : public ::testing::Test {
protected:
    // The test framework builds a new fixture object for each test, so the slots are empty here
    // and a variable that is not set simply leaves its slot empty.
    void SetUp() override {
        Save("XDG_DATA_HOME", _xdg);
        Save("HOME", _home);
        _cwd = fs::current_path();
    }
    // Runs before the members are destroyed, so the process has left the temporary folder before
    // dir goes away. The environment goes back before the folder is reset, so that a folder
    // computed after the reset comes from the real values.
    void TearDown() override {
        Restore("XDG_DATA_HOME", _xdg);
        Restore("HOME", _home);
        fs::current_path(_cwd);
        ProjectConfig::SetLocalApplicationDataFolder(std::nullopt);
    }
    // Copies the text, because the pointer from getenv may become invalid once the test calls
    // setenv.
    static void Save(const char* name, std::optional<std::string>& slot) {
        const char* v = std::getenv(name);
        if (v) slot = v;
    }
    // An empty slot removes the variable instead of setting it to an empty text, since "not set"
    // and "set but empty" are different states.
    static void Restore(const char* name, const std::optional<std::string>& slot) {
        if (slot)
            setenv(name, slot->c_str(), 1);
        else
            unsetenv(name);
    }

    TempDir dir;

private:
    // No value means that the variable was not set before the test.
    std::optional<std::string> _xdg, _home;
    fs::path _cwd;
};

TEST_F(ProjectConfigPaths, DataFolderFollowsXdgThenHome) {
    setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    setenv("HOME", (dir / "home").c_str(), 1);
    // Drops the folder held so far, so the next read follows the environment. It has to be
    // repeated after each change of a variable, otherwise the earlier result would still be
    // returned.
    ProjectConfig::SetLocalApplicationDataFolder(std::nullopt);
    // With both variables set, XDG_DATA_HOME wins over HOME.
    EXPECT_EQ(ProjectConfig::AppDataPath(), dir / "xdg" / "Velmaride");
    EXPECT_EQ(ProjectConfig::AccountCredentialsPath(), dir / "xdg" / "Velmaride" / "launcher.bin");

    // A relative XDG_DATA_HOME is ignored, as the base-directory rules say.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    ProjectConfig::SetLocalApplicationDataFolder(std::nullopt);
    EXPECT_EQ(ProjectConfig::AppDataPath(), dir / "home" / ".local" / "share" / "Velmaride");

    unsetenv("XDG_DATA_HOME");
    ProjectConfig::SetLocalApplicationDataFolder(std::nullopt);
    // A missing XDG_DATA_HOME takes the same way through HOME as a relative one.
    EXPECT_EQ(ProjectConfig::LocalApplicationDataFolder(), dir / "home" / ".local" / "share");

    // Computed once: a later change of the environment does not move the folder.
    setenv("XDG_DATA_HOME", (dir / "other").c_str(), 1);
    EXPECT_EQ(ProjectConfig::LocalApplicationDataFolder(), dir / "home" / ".local" / "share");

    // An injected folder beats the environment, where XDG_DATA_HOME still names dir/other. The
    // project name is still appended to it.
    ProjectConfig::SetLocalApplicationDataFolder(dir / "injected");
    EXPECT_EQ(ProjectConfig::AppDataPath(), dir / "injected" / "Velmaride");
    EXPECT_TRUE(ProjectConfig::OldLauncherAccountCredentialsPath().empty());
}

TEST_F(ProjectConfigPaths, EnsureAppDataFolderExistsCreatesOwnerOnlyDataFolderAndLogs) {
    // Neither share nor deeper exists yet, so the call has to create the missing parents as well.
    ProjectConfig::SetLocalApplicationDataFolder(dir / "share" / "deeper");
    fs::create_directories(dir / "game");
    // Logs is created under the working directory, not under the data folder, so the test moves
    // into a folder of its own first. That folder must exist before the move.
    fs::current_path(dir / "game");
    ProjectConfig::EnsureAppDataFolderExists();
    struct stat st {};
    // Stops the test on failure, because st holds no usable mode when stat fails.
    ASSERT_EQ(stat(ProjectConfig::AppDataPath().c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions. A folder made with default
    // rights under a umask of 022 would show 0755 here.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((dir / "share" / "deeper").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // missing parents too, as the base-directory rules ask
    EXPECT_TRUE(fs::is_directory(dir / "game" / "Logs"));

    // Existing folders are left as they are.
    chmod(ProjectConfig::AppDataPath().c_str(), 0750);
    launcher::tests::WriteText(dir / "game" / "Logs" / "old.dlog", "x");
    ProjectConfig::EnsureAppDataFolderExists();
    ASSERT_EQ(stat(ProjectConfig::AppDataPath().c_str(), &st), 0);
    // The second call must not set the mode back to 0700, so rights changed by the user survive.
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_TRUE(fs::exists(dir / "game" / "Logs" / "old.dlog"));

    // A file where a folder should be is raised to the caller.
    launcher::tests::WriteText(dir / "blocked", "x");
    // The data folder itself is now a regular file, so nothing can be created below it.
    ProjectConfig::SetLocalApplicationDataFolder(dir / "blocked");
    EXPECT_THROW(ProjectConfig::EnsureAppDataFolderExists(), core::IoError);
}

// Compares with literals, so that changing a constant by accident fails here.
TEST(ProjectConfigConstants, FixedValues) {
    EXPECT_EQ(ProjectConfig::AccountCredentialsFile, "launcher.bin");
    EXPECT_EQ(ProjectConfig::AccountCredentialsFormatVersion, 3);
    EXPECT_EQ(ProjectConfig::OptionsFileName, "options.v4.xml");
    EXPECT_EQ(ProjectConfig::ProjectName, "Velmaride");
    EXPECT_EQ(ProjectConfig::AccountShareName, "VELMARIDE_UPDATER_SHARE");
    EXPECT_EQ(ProjectConfig::UpdaterIniFileName, "updater.ini");
    EXPECT_EQ(ProjectConfig::OfflineMode, OfflineMode::Disabled);
    EXPECT_EQ(static_cast<int32_t>(OfflineMode::AlwaysEnabled), 2);
    // Checked while compiling: switching on either debug flag breaks the build of the tests.
    static_assert(!ProjectConfig::Debug::LogNet2WebviewMessages && !ProjectConfig::Debug::LogNet2WebviewConsole);
}

TEST(ProjectConfigInstallation, CredentialGettersAreEmptyUntilConfigured) {
    // Starts from empty settings, so the result does not depend on what ran before. A missing key
    // reads as no value, a missing text as an empty one.
    ProjectConfig::SetInstallation(InstallationSettings());
    EXPECT_FALSE(ProjectConfig::BlowfishKey().has_value());
    EXPECT_FALSE(ProjectConfig::AccountCredentialsXorKey1().has_value());
    EXPECT_FALSE(ProjectConfig::AccountCredentialsXorKey2().has_value());
    EXPECT_TRUE(ProjectConfig::BunnyCdnAccessKey().empty());
    EXPECT_TRUE(ProjectConfig::UpdateServerDomain().empty());
    EXPECT_TRUE(ProjectConfig::LauncherStartUrl().empty());

    InstallationSettings settings;
    // Leaves the second key out on purpose, to show below that each key is reported on its own.
    settings.SetBlowfishKey("0123456789ABCDEF").SetAccountCredentialsXorKey1(-7).SetUpdateServerDomain("upd.example.org");
    ProjectConfig::SetInstallation(settings);
    EXPECT_EQ(ProjectConfig::BlowfishKey(), "0123456789ABCDEF");
    EXPECT_EQ(ProjectConfig::AccountCredentialsXorKey1(), -7);
    EXPECT_FALSE(ProjectConfig::AccountCredentialsXorKey2().has_value());
    EXPECT_EQ(ProjectConfig::UpdateServerDomain(), "upd.example.org");
    // There is no fixture here to clean up, so the test empties the shared settings itself.
    ProjectConfig::SetInstallation(InstallationSettings());
}

TEST(ProgramSwitchesTest, DefaultsUntilSetAndOverridesIgnoreCase) {
    ProgramSwitches::Set(ProgramSwitches{});
    // This snapshot is kept across the next Set and looked at again at the end.
    auto defaults = ProgramSwitches::Current();
    EXPECT_TRUE(defaults->CommandLineArgs.empty());
    EXPECT_FALSE(defaults->IsOfflineMode || defaults->IsDebugMode || defaults->IsPublishMode || defaults->IsFromUpdate ||
                 defaults->SkipSelfUpdate || defaults->SkipGameUpdate || defaults->NoDownloadCache ||
                 defaults->IsDevToolsEnabled || defaults->IsSpeedTestMode);
    EXPECT_FALSE(defaults->LoginIp.has_value());
    EXPECT_FALSE(defaults->PatchVersionOverrides.has_value());

    ProgramSwitches switches;
    switches.CommandLineArgs = {"--debug", "--patch-version", "x"};
    switches.IsDebugMode = true;
    switches.PatchVersionOverrides = PatchVersionOverrideMap{{"https://Mirror.example/Патч/list.txt", 12}};
    ProgramSwitches::Set(switches);
    auto current = ProgramSwitches::Current();
    EXPECT_TRUE(current->IsDebugMode);
    EXPECT_EQ(current->CommandLineArgs.size(), 3u);
    ASSERT_TRUE(current->PatchVersionOverrides.has_value());
    // The lookup differs from the stored key in the case of both Latin and Cyrillic letters, so
    // folding only ASCII would not find it.
    auto it = current->PatchVersionOverrides->find("HTTPS://mirror.EXAMPLE/пАТЧ/LIST.txt");
    // Stops before the iterator is dereferenced, which would be undefined at the end of the map.
    ASSERT_NE(it, current->PatchVersionOverrides->end());
    EXPECT_EQ(it->second, 12);
    EXPECT_FALSE(defaults->IsDebugMode);  // a reader's snapshot never changes under it
    ProgramSwitches::Set(ProgramSwitches{});
}

}  // namespace
}  // namespace launcher::application::configuration
