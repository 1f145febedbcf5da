/*
 * Drives GameLauncher from its options to a started process. Most tests launch a real fake client,
 * installed in a temporary game folder, which records its arguments, working folder and decoded
 * token for the test to read back. Others swap in described processes, a recording starter or
 * recorded windows for cases that real processes cannot easily produce. A positive result is a
 * process id and other values are outcome codes, so launches pass through Track where a process
 * may have to be stopped later. Options are read at the moment of launch, which lets a test change
 * them after creating the launcher.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/game/GameLauncher.h"
#include "launcher/infrastructure/ini/IniParser.h"
#include "launcher/platform/LinuxNetworkAdapters.h"
#include "launcher/platform/LinuxProcessInfo.h"
#include "launcher/platform/PosixSpawnProcessStarter.h"
#include "support/CapturedLog.h"
#include "support/FakeGameClient.h"
#include "support/RecordingProcessStarter.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace platform = launcher::platform;
using launcher::application::configuration::ProgramSwitches;
using launcher::core::CancellationToken;
using launcher::domain::Account;
using launcher::domain::OptionsFile;
using launcher::infrastructure::game::GameLauncher;
using launcher::infrastructure::game::LoginServerChecker;
using launcher::infrastructure::logging::LogLevel;
using launcher::infrastructure::logging::Logger;
using launcher::infrastructure::persistence::AccountCredentials;
using launcher::infrastructure::persistence::GameSettingsRepository;
using launcher::infrastructure::persistence::OptionsRepository;
using launcher::tests::FakeGameRecord;
using launcher::tests::TempDir;

// Plays the network: a connection succeeds only for an "address:port" marked true. Looking up an
// unknown entry in the map adds it as false, so anything not listed is refused.
class ReachableConnector : public platform::ITcpConnector {
public:
    std::map<std::string, bool> reachable;
    void ConnectAndClose(const std::string& address, std::uint16_t port, const CancellationToken&) override {
        if (!reachable[address + ":" + std::to_string(port)]) throw launcher::core::IoError("refused", 111);
    }
};

// Resolves nothing, so no test depends on a name server.
class NoResolver : public platform::INameResolver {
public:
    std::vector<std::string> Resolve(const std::string&, const CancellationToken&) override { return {}; }
};

// The default window system for launch tests: it fails to list windows, as on a machine without a
// display, and the launches must work regardless.
class NoWindows : public platform::IWindowSystem {
public:
    platform::PlatformOutcome EnumerateWindows(std::vector<platform::TopLevelWindow>&) override {
        return platform::PlatformOutcome::Failed("no display");
    }
    bool IsIconic(platform::WindowHandle) override { return false; }
    platform::PlatformOutcome Restore(platform::WindowHandle) override { return platform::PlatformOutcome::Ok(); }
    platform::PlatformOutcome SetForeground(platform::WindowHandle) override { return platform::PlatformOutcome::Ok(); }
    platform::PlatformOutcome BeginMoveDrag(platform::WindowHandle) override { return platform::PlatformOutcome::Ok(); }
};

// Launches against the fake game client installed as <game>/system/kv.exe.
class GameLauncherTest : public testing::Test {
public:
    // Runs even when a test stops at a fatal assertion, and before the members are destroyed, so
    // the clients end while their folder still exists.
    void TearDown() override {
        for (const auto pid : started) EXPECT_TRUE(launcher::tests::StopFakeGameClient(pid, client)) << pid;
    }

    std::unique_ptr<GameLauncher> NewLauncher(GameLauncher::Facilities facilities = {}) {
        if (!facilities.Processes) facilities.Processes = std::make_shared<platform::LinuxProcessInfo>();
        if (!facilities.Starter) facilities.Starter = std::make_shared<platform::PosixSpawnProcessStarter>();
        if (!facilities.Windows) facilities.Windows = std::make_shared<NoWindows>();
        if (!facilities.Adapters) facilities.Adapters = std::make_shared<platform::LinuxNetworkAdapters>();
        GameLauncher::Options launcherOptions;
        launcherOptions.Switches = switches;
        launcherOptions.GameFolder = game;
        launcherOptions.Credentials = credentials;
        // The options callback reads the fixture's pointer each time it is called, so later
        // changes and even a reset reach a launcher that already exists. It captures this, so the
        // launcher must not outlive the fixture.
        return std::make_unique<GameLauncher>(
            log.logger, settings, [this] { return std::shared_ptr<const OptionsFile>(options); }, checker,
            gameSettings, facilities, launcherOptions);
    }

    // Remembers the process so that it is stopped at the end.
    std::int32_t Track(std::int32_t result) {
        // Only positive results are process ids. Keeping the outcome codes out of the list stops
        // TearDown from treating them as processes.
        if (result > 0) started.push_back(result);
        return result;
    }

    // Waits for the file the client writes on starting. If none appears, the test is marked as
    // failed and an empty record is returned, so callers should check Argv before using its front.
    FakeGameRecord RecordOf(std::int32_t pid) {
        auto record = launcher::tests::WaitForFakeGameRecord(game / "system", pid);
        if (!record) ADD_FAILURE() << "no record from process " << pid;
        return record.value_or(FakeGameRecord{});
    }

    std::optional<std::string> StoredLanguage() {
        // A missing file gives no value, which keeps "never written" apart from any stored
        // language.
        if (!fs::exists(game / "system" / "settings.ini")) return std::nullopt;
        return launcher::infrastructure::ini::IniParser().ReadFile(game / "system" / "settings.ini").GetValue("main", "lang");
    }

    // Members are built in this order, and later ones use earlier ones: the game folder needs the
    // root, the client needs the game folder, and the checker needs the settings and the
    // connector. Moving them would use unbuilt objects.
    TempDir root;
    fs::path game = root / "game";
    // Installed while the fixture is built, so the executable is in place before a test or its
    // arrange step runs.
    fs::path client = launcher::tests::InstallFakeGameClient(game / "system" / "kv.exe");
    launcher::tests::CapturedLog log;
    std::shared_ptr<OptionsRepository> settings =
        std::make_shared<OptionsRepository>(Logger::Null(), root / "launcher-settings.json");
    std::shared_ptr<GameSettingsRepository> gameSettings =
        std::make_shared<GameSettingsRepository>(Logger::Null(), game / "system" / "settings.ini");
    std::shared_ptr<ReachableConnector> connector = std::make_shared<ReachableConnector>();
    std::shared_ptr<LoginServerChecker> checker = std::make_shared<LoginServerChecker>(
        Logger::Null(), settings, std::make_shared<NoResolver>(), connector);
    std::shared_ptr<OptionsFile> options = std::make_shared<OptionsFile>();
    std::shared_ptr<ProgramSwitches> switches = std::make_shared<ProgramSwitches>();
    // The launcher gets the same credentials with which the tests encrypt the account's password,
    // so it can decrypt it.
    AccountCredentials credentials{std::string("test-blowfish-key"), 0x15, 0x6C};
    std::vector<std::int32_t> started;
};

// One launch and what the client must see. In these cases a character number above zero appears in
// the token reduced by one, so 3 becomes 2, while 0 and -1 stay as they are.
struct ArgumentsCase {
    std::string name;
    bool withAccount = true;
    std::int32_t characterNumber = -1;
    std::optional<std::string> locale;
    std::vector<std::string> loginIps;
    std::string proxyIp;
    std::optional<std::string> forcedLoginIp;
    std::vector<std::string> commandLine;
    // After the executable's path; "-auth:" stands for the token argument.
    std::vector<std::string> expected;
    std::int32_t tokenCharacter = -1;
    std::string tokenIp;
};

// Takes the whole launch fixture and adds the table parameter.
class GameLauncherArguments : public GameLauncherTest, public testing::WithParamInterface<ArgumentsCase> {};

TEST_P(GameLauncherArguments, ClientGetsExactlyTheseArgumentsInItsOwnFolder) {
    const auto& c = GetParam();
    // Without a locale nothing is stored, which leaves the launcher to its default, checked below
    // as "en".
    if (c.locale) settings->SetAsync(OptionsRepository::LocaleKey, c.locale);
    options->LoginIpsList = c.loginIps;
    switches->LoginIp = c.forcedLoginIp;
    switches->CommandLineArgs = c.commandLine;
    // Only the second server in the tables' two-entry lists answers, so a probe that works must
    // pass over the first.
    connector->reachable["10.0.0.2:2106"] = true;
    // The password is encrypted as it would be in a stored account; the launcher is not given the
    // plain text.
    const Account account("Player_One", "Main", credentials.EncryptPassword("hunter2-secret"), "4321", 7,
                          c.characterNumber);

    auto launcher = NewLauncher();
    const std::int32_t pid = Track(c.withAccount ? launcher->LaunchGameAsync(account, c.proxyIp)
                                                 : launcher->LaunchGameAsync());
    // Stops here on an outcome code, since it is no process to wait for, and prints the log to
    // show why.
    ASSERT_GT(pid, 0) << testing::PrintToString(log.sink->Messages());
    const FakeGameRecord record = RecordOf(pid);

    ASSERT_FALSE(record.Argv.empty());
    EXPECT_EQ(record.Argv.front(), client.string());
    EXPECT_EQ(fs::path(record.Cwd), game / "system");
    std::vector<std::string> arguments(record.Argv.begin() + 1, record.Argv.end());
    std::string token;
    if (c.withAccount) {
        ASSERT_FALSE(arguments.empty());
        ASSERT_TRUE(arguments.front().starts_with("-auth:"));
        // The prefix "-auth:" is six characters long; the rest is the token.
        token = arguments.front().substr(6);
        // Two hundred upper-case hexadecimal digits, which stand for 100 bytes.
        EXPECT_EQ(token.size(), 200u);
        EXPECT_EQ(token.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        // The token's text is not part of the table, so it is cut back to the prefix and the whole
        // list can be compared in one go.
        arguments.front() = "-auth:";
        ASSERT_TRUE(record.Token);
        EXPECT_EQ(record.Token->Account, "Player_One");
        EXPECT_EQ(record.Token->ServerId, 7);
        EXPECT_EQ(record.Token->Character, c.tokenCharacter);
        EXPECT_EQ(record.Token->Ip, c.tokenIp);
    } else {
        // Without an account the client must not be given a token.
        EXPECT_FALSE(record.Token);
    }
    EXPECT_EQ(arguments, c.expected);
    // The locale is stored as it was written: "RU-ru" selects -lang:0 and still reaches the file
    // unchanged.
    EXPECT_EQ(StoredLanguage(), c.locale.value_or("en"));

    // Neither the token nor the command line reaches the log; only their lengths and counts.
    if (!token.empty()) {
        // Skipped without an account, since a search for an empty token would say nothing about
        // the log.
        EXPECT_FALSE(log.sink->Contains(token));
    }
    EXPECT_FALSE(log.sink->Contains("-auth:"));
    EXPECT_FALSE(log.sink->Contains("-project_name:"));
    EXPECT_TRUE(log.HasMessage("Launching game at " + client.string() + " with " + std::to_string(c.expected.size()) +
                       " arguments"));
}

// Comes last among the launcher's own arguments; those passed through from the command line follow
// it.
const std::string Project = "-project_name:Velmaride";

// Starts from the defaults of ArgumentsCase and lets the lambda set only what differs, so each
// table row shows just its own point.
ArgumentsCase Case(std::string name, const std::function<void(ArgumentsCase&)>& arrange) {
    ArgumentsCase c;
    c.name = std::move(name);
    arrange(c);
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Table, GameLauncherArguments,
    testing::Values(
        Case("NoAccount", [](ArgumentsCase& c) {
            // No account means no -auth: argument, and with no server listed or forced there is no
            // -ip: either.
            c.withAccount = false;
            c.expected = {"-lang:1", Project};
        }),
        Case("RussianWithPortPair", [](ArgumentsCase& c) {
            c.characterNumber = 3;
            c.locale = "ru";
            // Port 7777 differs from 2106, so the from and to pair is added. The server is used
            // although the connector does not list it as reachable, because it is the only one.
            c.loginIps = {"h:7777"};
            c.expected = {"-auth:", "-lang:0", "-ip:h", "-portFrom:2106", "-portTo:7777", Project};
            c.tokenCharacter = 2;
            c.tokenIp = "h";
        }),
        Case("DefaultPortHasNoPortArguments", [](ArgumentsCase& c) {
            c.characterNumber = 0;
            // Neither the case nor the region part matters for the language number.
            c.locale = "RU-ru";
            // Port 2106 is the default, so it adds no port arguments.
            c.loginIps = {"h:2106"};
            c.expected = {"-auth:", "-lang:0", "-ip:h", Project};
            c.tokenCharacter = 0;
            c.tokenIp = "h";
        }),
        Case("EntryWithoutPort", [](ArgumentsCase& c) {
            c.characterNumber = -1;
            c.locale = "en";
            // An entry without a port is treated like one on the default port.
            c.loginIps = {"h"};
            c.expected = {"-auth:", "-lang:1", "-ip:h", Project};
            c.tokenCharacter = -1;
            c.tokenIp = "h";
        }),
        Case("ProbedChoiceAmongSeveral", [](ArgumentsCase& c) {
            c.characterNumber = 1;
            // With two entries the launcher has to probe, and both the argument and the token must
            // carry the one that answered.
            c.loginIps = {"10.0.0.1:2106", "10.0.0.2:2106"};
            c.expected = {"-auth:", "-lang:1", "-ip:10.0.0.2", Project};
            c.tokenCharacter = 0;
            c.tokenIp = "10.0.0.2";
        }),
        Case("CallersServerWinsOverTheList", [](ArgumentsCase& c) {
            c.characterNumber = 2;
            c.loginIps = {"10.0.0.1:2106", "10.0.0.2:2106"};
            // The caller's server is used although the list holds a reachable one. The blank after
            // the colon is tolerated, and the port comes out as 2107.
            c.proxyIp = "10.0.0.5: 2107";
            c.expected = {"-auth:", "-lang:1", "-ip:10.0.0.5", "-portFrom:2106", "-portTo:2107", Project};
            c.tokenCharacter = 1;
            c.tokenIp = "10.0.0.5";
        }),
        Case("ForcedLoginIpAndItsValuePassedThrough", [](ArgumentsCase& c) {
            c.characterNumber = 1;
            c.loginIps = {"10.0.0.1:2106", "10.0.0.2:2106"};
            // A forced server gives its port as -l_port: and not as the from and to pair, and it
            // takes precedence over the list.
            c.forcedLoginIp = "h:7777";
            // The switch is dropped for its leading "--", but its value has no such mark and is
            // passed on, which is why "h:7777" ends the expected list.
            c.commandLine = {"--login-ip", "h:7777"};
            c.expected = {"-auth:", "-lang:1", "-ip:h", "-l_port:7777", Project, "h:7777"};
            c.tokenCharacter = 0;
            c.tokenIp = "h";
        }),
        Case("ForcedLoginIpEndingInColon", [](ArgumentsCase& c) {
            c.characterNumber = 5;
            // With no digits after the colon the -ip: argument keeps the text as given, while the
            // token holds just "h".
            c.forcedLoginIp = "h:";
            c.expected = {"-auth:", "-lang:1", "-ip:h:", Project};
            c.tokenCharacter = 4;
            c.tokenIp = "h";
        }),
        Case("ForcedLoginIpStartingWithColon", [](ArgumentsCase& c) {
            c.withAccount = false;
            // With no host before the colon the text is not split: it goes into -ip: whole and no
            // -l_port: is added.
            c.forcedLoginIp = ":7777";
            c.expected = {"-lang:1", "-ip::7777", Project};
        }),
        Case("OnlyArgumentsWithoutDashDashPassThrough", [](ArgumentsCase& c) {
            c.withAccount = false;
            // Only a double dash marks the launcher's own switches. "-windowed" has a single one
            // and passes, and "two words" must arrive as one argument, not two.
            c.commandLine = {"--debug", "x", "-windowed", "--skip-update", "two words"};
            c.expected = {"-lang:1", Project, "x", "-windowed", "two words"};
        })),
    [](const testing::TestParamInfo<ArgumentsCase>& info) { return info.param.name; });

TEST_F(GameLauncherTest, EndedGameIsNoLongerRunningAndIsCollected) {
    auto launcher = NewLauncher();
    const std::int32_t pid = Track(launcher->LaunchGameAsync());
    ASSERT_GT(pid, 0);
    // Waiting for the record makes sure the client is up before its running state is asked for.
    ASSERT_TRUE(RecordOf(pid).Pid == pid);
    EXPECT_TRUE(launcher->IsGameRunning(pid));

    // The fake client ends itself when a file with its process id in the name appears, so it exits
    // on its own and is not killed.
    launcher::tests::WriteText(game / "system" / ("fake-game-client-" + std::to_string(pid) + ".exit"), "");
    // Gone altogether, not left behind as a zombie that still answers signals.
    EXPECT_TRUE(launcher::tests::WaitForProcessGone(pid));
    EXPECT_FALSE(launcher->IsGameRunning(pid));

    // Zero and negative numbers are not process ids; the system's kill call would take them to
    // mean whole groups of processes, so they must be answered with false.
    EXPECT_FALSE(launcher->IsGameRunning(0));
    EXPECT_FALSE(launcher->IsGameRunning(-1));
    EXPECT_FALSE(launcher->IsGameRunning(0x7FFFFFF0));  // above any process id the system hands out
}

TEST_F(GameLauncherTest, SecondInstanceFromTheSameFolderIsRefusedUnlessAllowed) {
    auto launcher = NewLauncher();
    // Blank password and numbers of -1 are enough here, since only the running check matters.
    const Account account("alice", "", {}, "", -1, -1);
    const std::int32_t first = Track(launcher->LaunchGameAsync(account));
    ASSERT_GT(first, 0);
    // The first client must really be up before the second attempt, or the check might find
    // nothing to refuse.
    ASSERT_TRUE(RecordOf(first).Pid == first);

    // Both forms of the call, with and without an account, go through the same check.
    EXPECT_EQ(launcher->LaunchGameAsync(account), GameLauncher::AlreadyRunning);
    EXPECT_EQ(launcher->LaunchGameAsync(), GameLauncher::AlreadyRunning);
    EXPECT_TRUE(log.HasMessage("Game is already running from " + client.string() +
                       " and multiple instances are not allowed"));

    // Changes the shared options in place; the existing launcher picks this up at its next launch.
    options->AllowMultipleRun = true;
    const std::int32_t second = Track(launcher->LaunchGameAsync(account));
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
}

TEST_F(GameLauncherTest, SameNamedGameElsewhereDoesNotBlockButOneFromTheSameFolderInOtherCaseDoes) {
    auto launcher = NewLauncher();
    {
        // The same file name in another folder must not count as this game. The inner block limits
        // this process object to the first half of the test.
        const fs::path elsewhere = launcher::tests::InstallFakeGameClient(root / "other" / "system" / "kv.exe");
        launcher::tests::FakeGameClientProcess other(elsewhere, {});
        ASSERT_TRUE(other.WaitUntilReady());
        const std::int32_t pid = launcher->LaunchGameAsync();
        EXPECT_GT(pid, 0);
        // Stopped here and not through Track: if it were still running, the launch below would be
        // refused because of it and not because of the differently cased copy.
        EXPECT_TRUE(launcher::tests::StopFakeGameClient(pid, client));
    }
    // On a case-sensitive file system this is a different file from the installed client, yet its
    // path matches once case is ignored, and that must block the launch.
    const fs::path upper = launcher::tests::InstallFakeGameClient(root / "GAME" / "System" / "KV.EXE");
    launcher::tests::FakeGameClientProcess sameButCase(upper, {});
    ASSERT_TRUE(sameButCase.WaitUntilReady());
    // Tracked although a refusal is expected, so that a client started by mistake is still
    // stopped.
    EXPECT_EQ(Track(launcher->LaunchGameAsync()), GameLauncher::AlreadyRunning);
    EXPECT_TRUE(log.HasMessage("Game is already running from " + upper.string() + " and multiple instances are not allowed"));
}

// One way for a launch to fail. The arrange step gets the fixture to change files and a reference
// to the options pointer itself, so that it can also take the options away.
struct FailureCase {
    std::string name;
    std::function<void(GameLauncherTest&, std::shared_ptr<OptionsFile>&)> arrange;
    std::string proxyIp;
    std::int32_t expected;
    std::string logged;
};

// Takes the launch fixture and adds the failure table.
class GameLauncherFailures : public GameLauncherTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(GameLauncherFailures, EndWithTheirCodeAndStartNothing) {
    const auto& c = GetParam();
    // Runs before the launch, when the fake client and its folder already exist, so a step can
    // remove or add files there.
    c.arrange(*this, options);
    auto launcher = NewLauncher();
    const Account account("alice", "", {}, "", -1, -1);
    const std::int32_t result = Track(launcher->LaunchGameAsync(account, c.proxyIp));
    EXPECT_EQ(result, c.expected);
    EXPECT_TRUE(log.HasMessage(c.logged)) << testing::PrintToString(log.sink->Messages());
    // A client that had started would leave files with this prefix, so their absence shows that
    // nothing was run.
    for (const auto& entry : fs::directory_iterator(game / "system")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("fake-game-client-")) << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GameLauncherFailures,
    testing::Values(
        FailureCase{"NoOptionsYet", [](GameLauncherTest&, std::shared_ptr<OptionsFile>& o) { o.reset(); }, "",
                    GameLauncher::LaunchFailed, "Options not loaded from server. Cannot launch game"},
        FailureCase{"NamedProgramMissing",
                    [](GameLauncherTest&, std::shared_ptr<OptionsFile>& o) { o->Program = "system\\other.exe"; }, "",
                    GameLauncher::ExecutableNotFound, "Game executable not found for account alice"},
        FailureCase{"DefaultProgramMissing",
                    [](GameLauncherTest& t, std::shared_ptr<OptionsFile>&) { fs::remove(t.client); }, "",
                    GameLauncher::ExecutableNotFound, "Program path not found in options, using default: system\\kv.exe"},
        FailureCase{"ProgramIsAFolder",
                    [](GameLauncherTest& t, std::shared_ptr<OptionsFile>& o) {
                        // The path exists but is a folder, and that must count as no executable at
                        // all.
                        fs::create_directories(t.game / "bin" / "kv.exe");
                        // Program paths in the options use backslashes and have to be turned into
                        // local ones.
                        o->Program = "bin\\kv.exe";
                    },
                    "", GameLauncher::ExecutableNotFound, "Game executable not found for account alice"},
        FailureCase{"ProgramOutsideTheGameFolder",
                    [](GameLauncherTest& t, std::shared_ptr<OptionsFile>& o) {
                        // The file really exists outside, so the failure comes from leaving the
                        // game folder and not from a missing program. Hence LaunchFailed and not
                        // ExecutableNotFound.
                        launcher::tests::InstallFakeGameClient(t.root / "outside.exe");
                        o->Program = "..\\outside.exe";
                    },
                    "", GameLauncher::LaunchFailed, "Error launching game for account alice"},
        FailureCase{"ProgramNotExecutable",
                    [](GameLauncherTest& t, std::shared_ptr<OptionsFile>& o) {
                        // The file is found but written without permission to execute, so the
                        // attempt to start it is what fails.
                        launcher::tests::WriteText(t.game / "system" / "kv.bin", "#!/bin/sh\n");
                        o->Program = "system\\kv.bin";
                    },
                    "", GameLauncher::LaunchFailed, "Error launching game for account alice"},
        FailureCase{"ProgramOfAnotherSystem",
                    [](GameLauncherTest& t, std::shared_ptr<OptionsFile>& o) {
                        const fs::path file = t.game / "system" / "win.exe";
                        launcher::tests::WriteText(file, "MZ\x90 a program for another system");
                        // Permission to execute is granted, so only the contents can make the
                        // system refuse the program.
                        fs::permissions(file, fs::perms::owner_all);
                        o->Program = "system\\win.exe";
                    },
                    "", GameLauncher::LaunchFailed, "Error launching game for account alice"},
        FailureCase{"LoginServerPortNotANumber", [](GameLauncherTest&, std::shared_ptr<OptionsFile>&) {}, "h:abc",
                    GameLauncher::LaunchFailed, "Error launching game for account alice"},
        FailureCase{"GameSettingsNotWritable",
                    [](GameLauncherTest& t, std::shared_ptr<OptionsFile>&) {
                        // A folder occupies the settings file's name, so the language cannot be
                        // written, and that alone must stop the launch.
                        fs::create_directories(t.game / "system" / "settings.ini");
                    },
                    "", GameLauncher::LaunchFailed, "Error launching game for account alice"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The options are checked before the language is written, so a launch that fails for lack of them
// changes nothing on disk.
TEST_F(GameLauncherTest, NoOptionsLeavesTheGameSettingsFileUntouched) {
    options.reset();
    EXPECT_EQ(NewLauncher()->LaunchGameAsync(), GameLauncher::LaunchFailed);
    EXPECT_FALSE(fs::exists(game / "system" / "settings.ini"));
}

TEST_F(GameLauncherTest, CancelledBeforeTheLaunchBeginsRaisesAndStartsNothing) {
    launcher::core::CancellationTokenSource source;
    source.Cancel();
    auto launcher = NewLauncher();
    // A cancellation comes out as an exception and is not turned into the LaunchFailed code like
    // other errors.
    EXPECT_THROW(launcher->LaunchGameAsync(source.Token()), launcher::core::OperationCanceled);
    EXPECT_FALSE(fs::exists(game / "system" / "settings.ini"));
}

// Processes the test describes, and a starter that only records.
class FakeProcesses : public platform::IProcessInfo {
public:
    // What the launcher may learn about one process. An entry with running set to false still has
    // a name and a path, as for a process that has ended.
    struct Entry {
        std::string name;
        std::string path;  // "!" : may not be inspected
        bool running = true;
    };
    // Ordered by process id, so the processes are listed in the same order on each run.
    std::map<std::int64_t, Entry> entries;

    std::int64_t CurrentProcessId() const override { return 1; }
    std::optional<std::string> GetProcessName(std::int64_t id) const override {
        const auto it = entries.find(id);
        if (it == entries.end()) return std::nullopt;
        return it->second.name;
    }
    std::vector<std::int64_t> ListProcessIds() const override {
        std::vector<std::int64_t> ids;
        for (const auto& [id, entry] : entries) ids.push_back(id);
        return ids;
    }
    // An unknown id and an ended process both count as not running.
    bool IsRunning(std::int64_t id) const override {
        const auto it = entries.find(id);
        return it != entries.end() && it->second.running;
    }
    std::string GetExecutablePath(std::int64_t id) const override {
        // Asking for an id without an entry throws, so it cannot pass for an empty path.
        const auto& entry = entries.at(id);
        if (entry.path == "!") throw launcher::core::UnauthorizedAccessError("Permission denied", 13);
        return entry.path;
    }
};

using RecordingStarter = launcher::tests::RecordingProcessStarter;

// Three processes that could be mistaken for the game: one denies access to its path, one has an
// empty path and one lies in another folder. None may block the launch or make it fail.
TEST_F(GameLauncherTest, UninspectableOrPathlessSameNamedProcessesArePassedOver) {
    auto processes = std::make_shared<FakeProcesses>();
    processes->entries[300] = {"kv.exe", "!"};
    processes->entries[301] = {"KV.exe", ""};
    processes->entries[302] = {"kv", (root / "other" / "kv").string()};
    auto starter = std::make_shared<RecordingStarter>();
    // The order is processes, starter, windows, adapters; the null ones are filled in by
    // NewLauncher.
    auto launcher = NewLauncher({processes, starter, nullptr, nullptr});

    // The starter's result is handed back unchanged as the process id; nothing real is started.
    EXPECT_EQ(launcher->LaunchGameAsync(), starter->Result);
    ASSERT_EQ(starter->Starts.size(), 1u);
    EXPECT_EQ(starter->Starts[0].FileName, client.string());
    EXPECT_EQ(starter->Starts[0].WorkingDirectory, (game / "system").string());
    // The denied access is only noted at debug level, and the check goes on with the next process.
    EXPECT_TRUE(log.HasMessage(LogLevel::Debug, "Could not access process 300 for multiple run check"));

    // A starter that answers zero has produced no process, and this must become LaunchFailed and
    // not reach the caller as an id.
    starter->Result = 0;
    EXPECT_EQ(launcher->LaunchGameAsync(), GameLauncher::LaunchFailed);
    EXPECT_TRUE(log.HasMessage("Failed to start game process"));
}

// Writes down restore and foreground calls in order, with the window's number, and can play an
// unreachable display or one that fails midway.
class RecordingWindows : public platform::IWindowSystem {
public:
    std::vector<platform::TopLevelWindow> windows;
    bool reachable = true;
    bool iconic = false;
    bool failRestore = false;
    std::vector<std::string> calls;

    platform::PlatformOutcome EnumerateWindows(std::vector<platform::TopLevelWindow>& out) override {
        if (!reachable) return platform::PlatformOutcome::Failed("No X display could be opened");
        out = windows;
        return platform::PlatformOutcome::Ok();
    }
    bool IsIconic(platform::WindowHandle) override { return iconic; }
    platform::PlatformOutcome Restore(platform::WindowHandle w) override {
        // Throws before recording, so a failed restore leaves no entry among the calls.
        if (failRestore) throw launcher::core::IoError("the display went away");
        calls.push_back("restore " + std::to_string(w));
        return platform::PlatformOutcome::Ok();
    }
    platform::PlatformOutcome SetForeground(platform::WindowHandle w) override {
        calls.push_back("foreground " + std::to_string(w));
        return platform::PlatformOutcome::Ok();
    }
    platform::PlatformOutcome BeginMoveDrag(platform::WindowHandle) override { return platform::PlatformOutcome::Ok(); }
};

TEST_F(GameLauncherTest, ShowGameWindowRestoresAndRaisesTheProcessesFirstVisibleWindow) {
    auto processes = std::make_shared<FakeProcesses>();
    processes->entries[500] = {"kv.exe", client.string()};
    processes->entries[501] = {"kv.exe", client.string(), false};
    auto windows = std::make_shared<RecordingWindows>();
    // Each entry is a window, its process and whether it is visible. For process 500, window 10
    // belongs to another process, 11 is hidden and 12 is the first that fits, so 13 must be left
    // alone.
    windows->windows = {{10, 600, true}, {11, 500, false}, {12, 500, true}, {13, 500, true}};
    auto launcher = NewLauncher({processes, std::make_shared<RecordingStarter>(), windows, nullptr});

    windows->iconic = true;
    launcher->ShowGameWindowAsync(500);
    // The order counts: a minimised window is restored first and then brought to the front.
    EXPECT_EQ(windows->calls, (std::vector<std::string>{"restore 12", "foreground 12"}));

    windows->calls.clear();
    // A window that is not minimised is only raised; no restore is sent.
    windows->iconic = false;
    launcher->ShowGameWindowAsync(500);
    EXPECT_EQ(windows->calls, (std::vector<std::string>{"foreground 12"}));

    windows->calls.clear();
    // The process has ended, so its own message is logged instead of the one about a missing
    // window.
    launcher->ShowGameWindowAsync(501);
    EXPECT_TRUE(log.HasMessage("Cannot show window for exited process 501"));
    // Running, but none of the windows listed above belongs to it.
    processes->entries[502] = {"kv.exe", client.string()};
    launcher->ShowGameWindowAsync(502);
    EXPECT_TRUE(log.HasMessage("Cannot find main window for process 502"));
    // A display that cannot be reached is logged in the same words as a window that was not found.
    windows->reachable = false;
    launcher->ShowGameWindowAsync(500);
    EXPECT_TRUE(log.HasMessage("Cannot find main window for process 500"));
    // Covers the three attempts since the last clear: none of them may have touched a window.
    EXPECT_TRUE(windows->calls.empty());

    windows->reachable = true;
    windows->iconic = true;
    // The window is found and minimised, so the failure strikes in the middle of the work. It must
    // end in the log and not reach the caller.
    windows->failRestore = true;
    EXPECT_NO_THROW(launcher->ShowGameWindowAsync(500));
    EXPECT_TRUE(log.HasMessage("Error showing game window for process 500"));
}

}  // namespace
