// The launcher executable itself, started as a child process: a copy in a folder of the test's
// with installation settings of the test's (so none of the build folder apply, and every
// mirror lookup stays on this machine), a clean environment without a
// display, its own temporary folder (which holds the machine-wide single-instance lock), its
// own per-user data folder and game folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <gio/gdesktopappinfo.h>
#include <set>
#include <string>
#include <vector>

#include "launcher/platform/FileInstanceLock.h"
#include "mirror/TestMirror.h"
#include "support/DynamicSymbols.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using launcher::tests::ProcessOptions;
using launcher::tests::ProcessRun;
using launcher::tests::TempDir;

class LauncherProcess : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "game");
        fs::create_directories(dir / "tmp");
        fs::create_directories(dir / "home");
        copy = dir / "install" / "launcher";
        fs::create_directories(copy.parent_path());
        fs::copy_file(LAUNCHER_EXECUTABLE, copy);
        // Mirrors are looked up only on this machine: every resolver refuses on loopback.
        std::string settings = "[Installation]\nUpdateServerDomain = mirrors.test\n";
        for (const char* key : {"GoogleDnsUrl", "CloudflareDnsUrl", "Quad9DnsUrl", "AdGuardDnsUrl"})
            settings += std::string(key) + " = https://127.0.0.1:1\n";
        launcher::tests::WriteText(copy.parent_path() / "launcher-installation.ini", settings);
    }
    // timeout: publishing compresses the whole executable, which takes a minute in a sanitizer build.
    ProcessRun Start(const std::vector<std::string>& args, std::chrono::seconds timeout = std::chrono::seconds(60)) {
        std::vector<std::string> argv{copy.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessOptions options;
        options.WorkingDirectory = dir / "game";
        options.Environment = {{"DISPLAY", std::nullopt},         {"WAYLAND_DISPLAY", std::nullopt},
                               {"TMPDIR", (dir / "tmp").string()}, {"HOME", (dir / "home").string()},
                               {"XDG_DATA_HOME", std::nullopt},   {"XDG_RUNTIME_DIR", std::nullopt},
                               {"LC_ALL", "C"}};
        options.Timeout = timeout;
        return launcher::tests::RunProcess(argv, options);
    }
    std::string LogText() {
        std::string text;
        if (!fs::exists(dir / "game" / "Logs")) return text;
        for (const auto& entry : fs::directory_iterator(dir / "game" / "Logs"))
            text += launcher::tests::ReadText(entry.path());  // unscrambled: no table installed
        return text;
    }
    // Holds the single-instance lock as a running launcher would.
    std::unique_ptr<launcher::platform::IHeldInstanceLock> HoldInstanceLock() {
        return launcher::platform::FileInstanceLock(dir / "tmp").TryAcquire("Global\\Velmaride_SingleInstance");
    }

    TempDir dir;
    fs::path copy;  // the launcher as installed
};

TEST_F(LauncherProcess, HelpPrintsTheOptionsAndEndsWithZero) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, {"/?"}, {"--debug", "--help"},
                                                 {"--login-ip", "-?"}, {"/h", "--publish"}}) {
        const auto run = Start(args);
        EXPECT_EQ(run.ExitCode, 0) << args[0];
        EXPECT_NE(run.Output.find("Launcher UI"), std::string::npos) << args[0];
        EXPECT_NE(run.Output.find("--speed-test"), std::string::npos) << args[0];
        EXPECT_FALSE(fs::exists(dir / "game" / "Logs")) << "the help logs nothing";
    }
}

TEST_F(LauncherProcess, ParseErrorsAreReportedAndStartUpGoesOnWithTheDefaults) {
    const auto run = Start({"-H", "--skip-self-update"});
    EXPECT_NE(run.Errors.find("Unrecognized command or argument '-H'."), std::string::npos) << run.Errors;
    // The switches are all at their defaults: --skip-self-update did not count.
    EXPECT_EQ(LogText().find("Self-update check skipped"), std::string::npos);
    EXPECT_NE(LogText().find("Checking for launcher updates..."), std::string::npos);
    EXPECT_NE(LogText().find("Failed to download launcher.xml"), std::string::npos);
    EXPECT_EQ(run.ExitCode, 1);  // and then there is no display
}

TEST_F(LauncherProcess, WithoutADisplayItEndsWithAClearMessage) {
    const auto run = Start({"--skip-self-update"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Signal, 0);
    EXPECT_NE(run.Errors.find("The launcher cannot open a display"), std::string::npos) << run.Errors;
    const std::string log = LogText();
    for (const char* line : {"Self-update check skipped (--skip-self-update flag)",
                             "Visual C++ Runtime is installed. Version: glibc", "WebView2 Runtime detected: ",
                             "No display: the main window cannot be shown"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_TRUE(fs::is_directory(dir / "home" / ".local" / "share" / "Velmaride"));
}

TEST_F(LauncherProcess, ASecondInstanceHandsOverAndEndsWithZeroWithoutALog) {
    const auto held = HoldInstanceLock();
    ASSERT_NE(held, nullptr);
    const auto run = Start({});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_FALSE(fs::exists(dir / "game" / "Logs"));
}

TEST_F(LauncherProcess, TheRestartedLauncherRemovesTheOldCopyBeforeTakingTheLock) {
    launcher::tests::WriteText(copy.string() + ".old", "the previous launcher");
    const auto held = HoldInstanceLock();  // the lock is busy: the run ends right after the take-over
    const auto run = Start({"--from-update"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_FALSE(fs::exists(copy.string() + ".old"));
}

TEST_F(LauncherProcess, PublishWritesThePackageBesideTheExecutable) {
#ifdef LAUNCHER_SANITIZED_BUILD
    // Compressing a sanitizer build of the whole executable takes minutes; the publish mode's
    // own tests run under the sanitizers with a smaller file.
    GTEST_SKIP() << "sanitizer build";
#endif
    const auto run = Start({"--publish", "--speed-test"}, std::chrono::seconds(280));  // publish wins
    ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
    EXPECT_NE(run.Output.find("=== Publish Complete ==="), std::string::npos);
    EXPECT_EQ(run.Output.find("Mirror Speed Test"), std::string::npos);
    EXPECT_TRUE(fs::exists(copy.parent_path() / "launcher.xml"));
    EXPECT_TRUE(fs::exists(copy.parent_path() / "launcher.1.0.0.0.a.zst"));
    EXPECT_FALSE(fs::exists(dir / "game" / "Logs")) << "console modes log nothing";
}

TEST_F(LauncherProcess, APublishThatCannotWriteEndsWithOne) {
    fs::create_directory(copy.parent_path() / "launcher.1.0.0.0.a.zst");  // the archive's place is taken
    const auto failed = Start({"--publish"});
    EXPECT_EQ(failed.ExitCode, 1);
    EXPECT_NE(failed.Output.find("ERROR: Compression failed"), std::string::npos) << failed.Output;
    EXPECT_FALSE(fs::exists(copy.parent_path() / "launcher.xml"));
}

TEST_F(LauncherProcess, TheSpeedTestMeasuresTheMirrorsDnsNames) {
    launcher::tests::mirror::TestMirror server;
    server.AddFile("test.bin", std::string(1 << 20, 'x'));
    const std::string missing = server.BaseUrl(1) + "/missing/";
    server.SetTxtRecords("mirrors.test", {{server.BaseUrl(0) + ";" + missing}});
    std::string settings = "[Installation]\nUpdateServerDomain = mirrors.test\n";
    for (const char* key : {"GoogleDnsUrl", "CloudflareDnsUrl", "Quad9DnsUrl", "AdGuardDnsUrl"})
        settings += std::string(key) + " = " + server.BaseUrl(0) + "\n";
    settings += "ExtraCaFile = " + launcher::tests::mirror::TestMirror::CaFile().string() + "\n";
    launcher::tests::WriteText(copy.parent_path() / "launcher-installation.ini", settings);

    const auto run = Start({"--speed-test"});
    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
    for (const std::string& line :
         {std::string("DNS domain: mirrors.test\n"), std::string("Found 2 mirror(s):\n"),
          "[1/2] " + server.BaseUrl(0) + " ... ", "[2/2] " + missing + " ... SKIP (404 - test file not found)\n",
          std::string("=== Results (sorted by speed) ===\n"), "  Winner: " + server.BaseUrl(0) + " ("})
        EXPECT_NE(run.Output.find(line), std::string::npos) << line << "\n" << run.Output;
    // The ranking: the complete download first, the 404 below it with its status.
    const size_t first = run.Output.find("  1    " + server.BaseUrl(0));
    const size_t second = run.Output.find("  2    " + missing);
    EXPECT_NE(first, std::string::npos) << run.Output;
    EXPECT_NE(second, std::string::npos) << run.Output;
    EXPECT_LT(first, second);
    EXPECT_NE(run.Output.find("      404\n", second), std::string::npos) << run.Output;
    EXPECT_EQ(server.RequestsFor("test.bin").size(), 1u);
}

TEST_F(LauncherProcess, TheSpeedTestWithoutMirrorsEndsWithOne) {
    const auto run = Start({"--speed-test"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Output.find("=== Mirror Speed Test ==="), std::string::npos);
    EXPECT_NE(run.Output.find("ERROR: "), std::string::npos) << run.Output;
    EXPECT_FALSE(fs::exists(dir / "game" / "Logs"));
}

TEST_F(LauncherProcess, ALogThatCannotStartEndsWithOne) {
    launcher::tests::WriteText(dir / "game" / "Logs", "a file where the folder should be");
    const auto run = Start({});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Errors.find("The launcher cannot start its log"), std::string::npos) << run.Errors;
}

TEST_F(LauncherProcess, ExportsExactlyTheNativeEntryPoints) {
    EXPECT_EQ(launcher::tests::NativeDynamicSymbols(copy),
              (std::set<std::string>{"lzma_compress_file", "lzma_decompress_file", "lzma_get_uncompressed_size",
                                     "lzma_get_last_error", "zstd_compress_file", "zstd_decompress_file",
                                     "zstd_get_last_error", "xxhash32_file", "xxhash32_buffer", "hpatch_by_file",
                                     "hpatch_is_diff_file", "hpatch_get_last_error", "hdiff_create_diff"}));
}

// cmake --install as a user does it, into a prefix whose path has a space in it (a home folder
// like "My Games"): the desktop entry must still name the command as one argument.
TEST(LauncherInstall, PutsTheProgramItsSampleACommandAndADesktopEntryInThePrefix) {
    TempDir dir;
    const fs::path prefix = dir / "My Games";
    const auto run = launcher::tests::RunProcess(
        {LAUNCHER_CMAKE_COMMAND, "--install", LAUNCHER_BUILD_FOLDER, "--prefix", prefix.string()});
    ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;

    const fs::path folder = prefix / "lib" / "velmaride";
    EXPECT_EQ(fs::status(folder / "launcher").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_TRUE(fs::is_regular_file(folder / "launcher-installation.sample.ini"));
    const fs::path command = prefix / "bin" / "velmaride-launcher";
    EXPECT_EQ(fs::canonical(command), fs::canonical(folder / "launcher"));

    // Read as the desktop reads it: GLib refuses an entry whose Exec names no program it can
    // find, and splits the command line as a launch does.
    const fs::path entry = prefix / "share" / "applications" / "velmaride-launcher.desktop";
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info, nullptr) << launcher::tests::ReadText(entry);
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), nullptr, &argv, nullptr));
    EXPECT_EQ(std::vector<std::string>(argv, argv + g_strv_length(argv)), std::vector<std::string>{command.string()});
    g_strfreev(argv);
    gchar* path = g_desktop_app_info_get_string(info, "Path");
    EXPECT_EQ(std::string(path ? path : ""), folder.string());
    g_free(path);
    g_object_unref(info);
}

}  // namespace
