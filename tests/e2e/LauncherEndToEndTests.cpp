// The whole launcher, end to end, on a display of its own (ctest runs it under xvfb-run -a):
// the launcher executable, installed in a game folder with installation settings that point
// every resolver at the local test mirror, is used as a player would use it, from outside the
// process: the pointer and keyboard through xdotool, what the page shows read from the screen.
// A first run asks for confirmation; the full update brings a generated game (every compression
// type, delta patches) up to date with progress on the page; an account is added through the
// page's form and the game started with it (the fake game client records its argument
// vector); the page shows the game running; the window's close button ends the launcher with
// 0. Each stage leaves a picture of the window in <build>/screenshots/.
//
// The page is found on the screen by its colours (the gold of a dialog's main button and of
// the Play button, the progress bar's fill, the green of the running badge and of the
// up-to-date stage, the blue of the download stage) and, for two buttons that share their
// colours with others, by their place in the fixed-size window. Every wait is for a condition
// (a log line, a window, a picture), bounded with room for a loaded machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ScreenDriver.h"
#include "game/TestGame.h"
#include "mirror/TestMirror.h"
#include "support/BackgroundProcess.h"
#include "support/FakeGameClient.h"
#include "support/LoopbackListener.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using launcher::tests::BackgroundProcess;
using launcher::tests::FakeGameRecord;
using launcher::tests::LoopbackListener;
using launcher::tests::e2e::Rgb;
using launcher::tests::e2e::ScreenDriver;
using launcher::tests::e2e::Screenshot;
using launcher::tests::e2e::ShownWindow;
using launcher::tests::game::TestGame;
using launcher::tests::mirror::TestMirror;

// Room for a loaded machine and the sanitizer build.
constexpr auto Patient = 120s;

// The window is 1450 x 815 and never resized. Two buttons are found by their place: the
// accounts panel's "Add" (its gold is the page's link gold) and the title bar's close button.
constexpr int WindowWidth = 1450;
constexpr int WindowHeight = 815;
constexpr int AddAccountX = 1403;
constexpr int AddAccountY = 127;
constexpr int CloseX = 1422;
constexpr int CloseY = 23;
// The update bar's length when full.
constexpr int BarLength = 840;

// The page's colours as they reach the screen.
bool BrightGold(Rgb p) { return p.R >= 200 && p.G >= 150 && p.G <= 215 && p.B <= 140 && p.R - p.B >= 80; }
bool BarGold(Rgb p) { return p.R >= 140 && p.G >= 95 && p.B <= 140 && p.R > p.G && p.G > p.B && p.R - p.B >= 80; }
bool Green(Rgb p) { return p.G >= 170 && p.R <= 160 && p.G - p.R >= 60 && p.G - p.B >= 40; }
bool Blue(Rgb p) { return p.B >= 150 && p.B - p.R >= 70 && p.B - p.G >= 25; }
bool Violet(Rgb p) { return p.B >= 180 && p.R >= 150 && p.R - p.G >= 25 && p.B - p.G >= 50; }

// Parts of the window, as fractions of its size.
struct Region {
    double Left, Top, Right, Bottom;
};
// Where a dialog's buttons stand (right of the hero's title, above the update bar).
constexpr Region DialogButtons{0.40, 0.35, 0.75, 0.83};
constexpr Region PlayButton{0.80, 0.84, 1.0, 1.0};
// The update bar's left part: stage, status, percent, the two bars, the details; its stage badge.
constexpr Region UpdateInfo{0.0, 0.84, 0.60, 0.97};
constexpr Region StageBadge{0.0, 0.86, 0.11, 0.91};
// The overall bar's row alone (the percent above it is of the same gold).
constexpr Region OverallBar{0.0, 0.905, 0.61, 0.925};
// The accounts panel below its head, and the account list below the result banner's place.
constexpr Region AccountsPanel{0.66, 0.06, 1.0, 0.83};
constexpr Region AccountList{0.66, 0.20, 1.0, 0.75};

template <typename Visit>
void ForEachPixel(const Screenshot& picture, Region region, Visit visit) {
    const int left = static_cast<int>(region.Left * picture.Width());
    const int right = static_cast<int>(region.Right * picture.Width());
    const int top = static_cast<int>(region.Top * picture.Height());
    const int bottom = static_cast<int>(region.Bottom * picture.Height());
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) visit(x, y, picture.At(x, y));
}

size_t Count(const Screenshot& picture, Region region, bool (*colour)(Rgb)) {
    size_t count = 0;
    ForEachPixel(picture, region, [&](int, int, Rgb p) { count += colour(p) ? 1 : 0; });
    return count;
}

// A solid area of that colour (a button), not text: rows of at least this many pixels in a row.
constexpr int SolidRun = 60;

// The middle of the solid areas of that colour, in window coordinates. Text of the same colour
// (a dialog's title) is left out, so that the middle stays on the button.
std::optional<std::pair<int, int>> Middle(const Screenshot& picture, Region region, bool (*colour)(Rgb)) {
    long sumX = 0;
    long sumY = 0;
    long count = 0;
    int run = 0;
    int row = -1;
    int lastX = 0;
    const auto endRun = [&] {
        if (run >= SolidRun) {
            sumX += lastX - run / 2;
            sumY += row;
            ++count;
        }
        run = 0;
    };
    ForEachPixel(picture, region, [&](int x, int y, Rgb p) {
        if (y != row) {
            endRun();
            row = y;
        }
        if (colour(p)) {
            ++run;
            lastX = x;
        } else {
            endRun();
        }
    });
    endRun();
    if (count == 0) return std::nullopt;
    return std::pair<int, int>{static_cast<int>(sumX / count), static_cast<int>(sumY / count)};
}

// The longest horizontal run of that colour: the progress bar's fill.
int LongestRun(const Screenshot& picture, Region region, bool (*colour)(Rgb)) {
    int longest = 0;
    int run = 0;
    int row = -1;
    ForEachPixel(picture, region, [&](int, int y, Rgb p) {
        if (y != row) {
            row = y;
            run = 0;
        }
        run = colour(p) ? run + 1 : 0;
        longest = std::max(longest, run);
    });
    return longest;
}

// A button as a dialog shows its main action: a solid gold area.
constexpr size_t ButtonPixels = 800;

std::string RandomHex(size_t digits) {
    std::random_device device;
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < digits; ++i) text.push_back(hex[device() % 16]);
    return text;
}

class LauncherEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"game", "mirror", "tmp", "home", "records"}) fs::create_directories(root / folder);
        game = TestGame::Standard(24, 7);
        // The client and the settings file it shares with the launcher are no game files a
        // full check should offer to delete.
        game.SoftCheckFiles = {"system\\game.exe", "system\\settings.ini"};
        game.Servers = {{1, "Aurora"}, {2, "Borealis"}};
        // The first login server refuses, so the launcher probes and takes the second.
        game.LoginServers = {refusingLogin.Entry(), login.Entry()};
        game.PublishTo(root / "mirror");
        // A player's folder before the update: older states of the files with delta
        // patches, a third of the rest current, the others missing.
        for (size_t i = 0; i < game.Files.size(); ++i) {
            const auto& file = game.Files[i];
            if (file.List == "ru") continue;
            game.Install(gameFolder, file,
                         file.OldContent ? TestGame::State::Old
                         : i % 3 == 0    ? TestGame::State::Current
                                         : TestGame::State::Missing);
        }
        clientProgram = launcher::tests::InstallFakeGameClient(gameFolder / "system" / "game.exe");
        launcherProgram = gameFolder / "launcher";
        fs::copy_file(LAUNCHER_EXECUTABLE, launcherProgram);

        mirror = std::make_unique<TestMirror>(TestMirror::Options{.Root = root / "mirror"});
        mirror->SetTxtRecords(UpdateDomain, {{mirror->BaseUrl(0)}});
        std::ofstream settings(gameFolder / "launcher-installation.ini");
        settings << "[Installation]\n"
                 << "UpdateServerDomain = " << UpdateDomain << "\n"
                 << "BlowfishKey = " << RandomHex(16) << "\n"
                 << "AccountCredentialsXorKey1 = 0x" << RandomHex(8) << "\n"
                 << "AccountCredentialsXorKey2 = 0x" << RandomHex(8) << "\n";
        for (const char* resolver : {"GoogleDnsUrl", "CloudflareDnsUrl", "Quad9DnsUrl", "AdGuardDnsUrl"})
            settings << resolver << " = " << mirror->BaseUrl(0) << "\n";
        settings << "ExtraCaFile = " << TestMirror::CaFile().string() << "\n";
    }

    void TearDown() override {
        if (launcher && launcher->Running()) {
            Picture("failure");
            launcher->Kill();
        }
        // The log goes beside the pictures, as the temporary folder goes.
        if (launcher) {
            std::error_code ec;
            fs::create_directories(LAUNCHER_SCREENSHOT_DIR, ec);
            fs::copy_file(launcher->OutputFile(), fs::path(LAUNCHER_SCREENSHOT_DIR) / "end-to-end-launcher.log",
                          fs::copy_options::overwrite_existing, ec);
        }
        if (gamePid > 0) launcher::tests::StopFakeGameClient(gamePid, clientProgram);
    }

    void StartLauncher() {
        launcher::tests::ProcessOptions options;
        options.WorkingDirectory = gameFolder;
        // A temporary folder of its own (it holds the machine-wide lock and must not hold the
        // launcher), per-user data in the test's home, English texts.
        options.Environment = {{"TMPDIR", (root / "tmp").string()},
                               {"HOME", (root / "home").string()},
                               {"XDG_DATA_HOME", std::nullopt},
                               {"XDG_RUNTIME_DIR", std::nullopt},
                               {"WAYLAND_DISPLAY", std::nullopt},
                               {"LC_ALL", "C"},
                               {"FAKE_GAME_CLIENT_RECORD_DIR", (root / "records").string()}};
        launcher = std::make_unique<BackgroundProcess>(std::vector<std::string>{launcherProgram.string()}, options,
                                                       root / "launcher.out");
    }

    // Waits for the launcher to write a line matching the pattern; its groups.
    std::vector<std::string> LogLine(const std::string& pattern, std::chrono::milliseconds timeout = Patient) {
        auto match = launcher->WaitForOutput(std::regex(pattern), timeout);
        if (!match) {
            ADD_FAILURE() << "the launcher did not log \"" << pattern << "\"";
            return {};
        }
        return *match;
    }

    Screenshot Window() { return screen.Capture(window.Area); }

    // Waits until the window shows what the condition looks for; the picture it found.
    std::optional<Screenshot> WaitForPicture(const std::string& what, const std::function<bool(const Screenshot&)>& shows,
                                             std::chrono::milliseconds timeout = Patient) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (launcher->Running()) {
            Screenshot picture = Window();
            if (shows(picture)) return picture;
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "the window did not show " << what;
        return std::nullopt;
    }

    // The same picture twice in a row, 300 ms apart: the page has finished drawing.
    Screenshot Settled() {
        Screenshot last = Window();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(300ms);
            Screenshot now = Window();
            if (now == last) break;
            last = std::move(now);
        }
        return last;
    }

    void Save(const Screenshot& picture, const std::string& stage) {
        const fs::path file = fs::path(LAUNCHER_SCREENSHOT_DIR) / ("end-to-end-" + std::to_string(++pictures) + "-" + stage + ".png");
        picture.SavePng(file);
        std::cout << "screenshot: " << file.string() << "\n";
    }
    void Picture(const std::string& stage) {
        if (window.Id != 0 && screen.AnyWindowOf(launcher->Pid())) Save(Window(), stage);
    }

    void ClickInWindow(int x, int y) { screen.Click(window.Area.X + x, window.Area.Y + y); }
    void ClickMiddleOf(const Screenshot& picture, Region region, bool (*colour)(Rgb)) {
        const auto middle = Middle(picture, region, colour);
        ASSERT_TRUE(middle.has_value());
        ClickInWindow(middle->first, middle->second);
    }

    static constexpr const char* UpdateDomain = "mirrors.e2e.test";

    launcher::tests::TempDir root;
    fs::path gameFolder = root / "game";
    fs::path launcherProgram;
    fs::path clientProgram;
    TestGame game;
    LoopbackListener login{LoopbackListener::Mode::Accepting};
    LoopbackListener refusingLogin{LoopbackListener::Mode::Refusing};
    std::unique_ptr<TestMirror> mirror;
    ScreenDriver screen;
    std::unique_ptr<BackgroundProcess> launcher;
    ShownWindow window;
    std::int64_t gamePid = 0;
    int pictures = 0;
};

TEST_F(LauncherEndToEnd, UpdatesTheGameAddsAnAccountStartsTheGameWithItAndClosesCleanly) {
    StartLauncher();

    // The window appears, as the launcher names it.
    const auto deadline = std::chrono::steady_clock::now() + Patient;
    std::optional<ShownWindow> shown;
    while (!(shown = screen.WindowOf(launcher->Pid())) && launcher->Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(shown.has_value()) << "no launcher window";
    window = *shown;
    EXPECT_EQ(window.Title, "Velmaride Launcher");
    ASSERT_EQ(window.Area.Width, WindowWidth);
    ASSERT_EQ(window.Area.Height, WindowHeight);

    // First run: the page asks whether to install here. The player takes the main button.
    ASSERT_FALSE(LogLine("First run detected").empty());
    auto question = WaitForPicture("the first-run question",
                                   [](const Screenshot& p) { return Count(p, DialogButtons, BrightGold) >= ButtonPixels; });
    ASSERT_TRUE(question);
    Save(Settled(), "first-run-question");
    // From here on every answer of the mirror comes slowly, so the update shows its progress
    // for a few seconds.
    mirror->SetFault("*", {.DripBytesPerSecond = 160 * 1024});
    ClickMiddleOf(*question, DialogButtons, BrightGold);
    ASSERT_FALSE(LogLine("User confirmed first run").empty());

    // The update runs, with its stage, bar and details on the page. Files are downloaded one
    // after the other while the ones before are unpacked: the stage shown is the download (blue)
    // while one runs, the unpacking (violet) between downloads.
    const auto downloading = WaitForPicture("the update running", [](const Screenshot& p) {
        const int bar = LongestRun(p, OverallBar, BarGold);
        return Count(p, StageBadge, Blue) + Count(p, StageBadge, Violet) >= 20 && bar >= 16 && bar <= BarLength * 9 / 10;
    });
    ASSERT_TRUE(downloading);
    Save(*downloading, "update-running");
    const int partFilled = LongestRun(*downloading, OverallBar, BarGold);

    ASSERT_FALSE(LogLine("Update completed successfully").empty()) << launcher->Output();
    mirror->ClearFaults();
    const auto done = WaitForPicture("the game up to date", [](const Screenshot& p) {
        return Count(p, StageBadge, Green) >= 20 && Count(p, DialogButtons, BrightGold) == 0;
    });
    ASSERT_TRUE(done);
    const Screenshot upToDate = Settled();
    Save(upToDate, "update-done");
    const int filled = LongestRun(upToDate, OverallBar, BarGold);
    EXPECT_GE(filled, BarLength * 95 / 100) << "the bar is full at the end";
    EXPECT_LT(partFilled, filled * 97 / 100) << "the bar showed the update part way";

    for (const auto& file : game.Files) {
        if (file.List == "ru") EXPECT_FALSE(fs::exists(TestGame::PathIn(gameFolder, file))) << file.Path;
        else EXPECT_TRUE(TestGame::IsCurrent(gameFolder, file)) << file.Path;
    }
    // The files that had an older state were patched, not downloaded whole.
    for (const auto& file : game.Files) {
        if (!file.OldContent) continue;
        std::string path = game.ListOf(file).Url + "/" + std::to_string(file.Version) + "/" + file.Path;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_FALSE(mirror->RequestsFor(path + ".d.zst").empty()) << path;
        EXPECT_TRUE(mirror->RequestsFor(path + (file.CompressionType == 2 ? ".zst" : ".a.zst")).empty()) << path;
    }
    EXPECT_FALSE(fs::exists(gameFolder / "extra_files.txt")) << "nothing but game files in the game's folders";

    // The player adds an account through the page's form.
    ClickInWindow(AddAccountX, AddAccountY);
    const auto form = WaitForPicture("the account form",
                                     [](const Screenshot& p) { return Count(p, DialogButtons, BrightGold) >= ButtonPixels; });
    ASSERT_TRUE(form);
    // The login field has the focus; the rest is reached with Tab, the lists with Down.
    screen.Type("player_one");
    screen.Key("Tab");
    screen.Type("Aldric");
    screen.Key("Tab");
    screen.Type("s3cret-Pass");
    screen.Key("Tab");  // the optional PIN
    screen.Key("Tab");  // the server
    screen.Key("Down");
    screen.Key("Down");  // Borealis
    screen.Key("Tab");   // the character
    screen.Key("Down");
    screen.Key("Down");  // slot 2
    const Screenshot filledIn = Settled();
    Save(filledIn, "account-form");
    ClickMiddleOf(filledIn, DialogButtons, BrightGold);
    ASSERT_FALSE(LogLine("Added new account player_one").empty());
    const auto added = WaitForPicture("the account in the list", [](const Screenshot& p) {
        return Count(p, DialogButtons, BrightGold) == 0 && Count(p, AccountList, BrightGold) >= 200;
    });
    ASSERT_TRUE(added);
    Save(Settled(), "account-added");

    // Play starts the game with the chosen account.
    ClickMiddleOf(*added, PlayButton, BrightGold);
    const auto launched = LogLine(R"(Game launched for account player_one, PID: (\d+))");
    ASSERT_EQ(launched.size(), 2u);
    gamePid = std::stoll(launched[1]);
    const std::optional<FakeGameRecord> record =
        launcher::tests::WaitForFakeGameRecord(root / "records", gamePid, Patient);
    ASSERT_TRUE(record.has_value()) << "the game client wrote no record";
    EXPECT_EQ(record->Exe, clientProgram.string());
    EXPECT_EQ(record->Cwd, (gameFolder / "system").string());
    ASSERT_EQ(record->Argv.size(), 7u) << testing::PrintToString(record->Argv);
    EXPECT_EQ(record->Argv[0], clientProgram.string());
    EXPECT_TRUE(record->Argv[1].starts_with("-auth:")) << record->Argv[1];
    EXPECT_EQ(record->Argv[2], "-lang:1") << "English";
    EXPECT_EQ(record->Argv[3], "-ip:127.0.0.1") << "the login server that accepts";
    EXPECT_EQ(record->Argv[4], "-portFrom:2106");
    EXPECT_EQ(record->Argv[5], "-portTo:" + std::to_string(login.Port()));
    EXPECT_EQ(record->Argv[6], "-project_name:Velmaride");
    ASSERT_TRUE(record->Token.has_value());
    EXPECT_EQ(record->Token->Account, "player_one");
    EXPECT_EQ(record->Token->ServerId, 2);
    EXPECT_EQ(record->Token->Character, 1) << "slot 2, counted from 0";
    EXPECT_EQ(record->Token->Ip, "127.0.0.1");
    EXPECT_EQ(record->Fds, (std::vector<int>{0, 1, 2})) << "no descriptor of the launcher reaches the game";
    EXPECT_TRUE(record->Block.has_value());

    // The launcher finds the running game by its block, and the page marks the account.
    const auto running = WaitForPicture("the account in game",
                                        [](const Screenshot& p) { return Count(p, AccountsPanel, Green) >= 30; });
    ASSERT_TRUE(running);
    Save(Settled(), "game-running");

    // The window's close button ends the launcher; the game goes on.
    ClickInWindow(CloseX, CloseY);
    ASSERT_TRUE(launcher->WaitForExit(Patient)) << "the launcher did not end";
    EXPECT_EQ(launcher->ExitCode(), 0);
    EXPECT_EQ(launcher->Signal(), 0);
    EXPECT_FALSE(screen.AnyWindowOf(launcher->Pid()));
    EXPECT_TRUE(kill(static_cast<pid_t>(gamePid), 0) == 0) << "the game still runs";
    std::ofstream(root / "records" / ("fake-game-client-" + std::to_string(gamePid) + ".exit"));
    EXPECT_TRUE(launcher::tests::WaitForProcessGone(gamePid, Patient));
    gamePid = 0;
}

}  // namespace
