/*
 * Runs the self-update service against a folder that plays the mirror, with a recording window and
 * process starter in place of the real ones. Publish writes a package, signature and descriptor
 * into the folder; Check builds a service and takes it from descriptor to version comparison,
 * download, hash and signature checks, replacement and restart. The tests then read the launcher
 * file, the recorded requests and starts, and the log. The fixture holds the recorders by shared
 * pointer, so they can be inspected after the service is gone. State that changes the outcome,
 * such as the current version, has to be set before Check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "launcher/core/AtomicFile.h"
#include "launcher/infrastructure/compression/LzmaNative.h"
#include "launcher/infrastructure/compression/ZstdNative.h"
#include "launcher/infrastructure/selfupdate/SelfUpdateService.h"
#include "launcher/infrastructure/selfupdate/XxHashChecksumCalculator.h"
#include "launcher/resources/Strings.h"
#include "support/Ed25519TestKey.h"
#include "support/CapturedLog.h"
#include "support/RecordingProcessStarter.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace launcher::infrastructure::selfupdate;
using launcher::core::CancellationToken;
using launcher::core::VersionNumber;
using launcher::infrastructure::compression::CompressionProviderFactory;
using launcher::infrastructure::compression::LzmaNative;
using launcher::infrastructure::compression::ZstdNative;
namespace network = launcher::infrastructure::network;
using launcher::tests::Ed25519TestKey;
using launcher::tests::RecordingProcessStarter;
using launcher::tests::TempDir;
namespace resources = launcher::resources;

// Files of a mirror folder, served by name; every request is recorded.
class FolderMirror final : public network::IDownloadService {
public:
    explicit FolderMirror(fs::path folder) : _folder(std::move(folder)) {}

    std::optional<std::string> DownloadStringAsync(const std::string& url, const CancellationToken&) override {
        // Recording comes before the existence check, so requests for missing files are listed
        // too, with the URL exactly as the service sent it.
        Record(url);
        // The service adds a time parameter to the descriptor address. It is cut off for the file
        // lookup only: "launcher.xml?t=1767312000" reads launcher.xml, while other names are used
        // as they are.
        const std::string name = url.starts_with("launcher.xml?t=") ? "launcher.xml" : url;
        if (!fs::exists(_folder / name)) return std::nullopt;
        return launcher::tests::ReadText(_folder / name);
    }

    network::DownloadResult DownloadFileAsync(const std::string& url, const fs::path& destinationPath,
                                              launcher::core::IProgress<network::DownloadProgress>* progress,
                                              const CancellationToken&, const network::PauseToken&) override {
        Record(url);
        if (!fs::exists(_folder / url)) return network::DownloadResult::Failed(404, true);
        const auto bytes = launcher::tests::ReadBytes(_folder / url);
        const auto total = static_cast<std::int64_t>(bytes.size());
        // Progress is reported before the file is written, and the steps are independent of its
        // real size. That lets a test script odd counts such as 315 of 300 while the full package
        // still arrives.
        if (progress) {
            if (ProgressSteps.empty()) progress->Report({total, total, 1000});
            for (const auto& [done, of] : ProgressSteps) progress->Report({done, of, 1000});
        }
        // The destination folder may not exist yet: the fixture creates the game folder but not
        // the "tmp" folder inside it.
        fs::create_directories(destinationPath.parent_path());
        launcher::tests::WriteBytes(destinationPath, bytes);
        return network::DownloadResult::Successful();
    }

    void PrioritizeMirror(const std::string&) override {}
    void OptimizeMirrorsAsync(const std::string&, const CancellationToken&) override {}
    std::vector<std::string> GetCdnMirrorsAsync(const CancellationToken&) override { return {"folder"}; }
    void AddMirror(const std::string&) override {}
    void ResetBlockedMirrors() override {}

    std::vector<std::string> Requests() const {
        // Returns a copy made under the lock, so the caller can go through the list while further
        // requests are recorded.
        std::lock_guard guard(_lock);
        return _requests;
    }
    bool Requested(const std::string& url) const {
        // Goes through Requests instead of taking the lock itself; std::mutex is not recursive, so
        // locking here as well would deadlock.
        const auto all = Requests();
        return std::find(all.begin(), all.end(), url) != all.end();
    }

    // The (bytes so far, total) reports of a file download; none: one report of the whole file.
    std::vector<std::pair<std::int64_t, std::int64_t>> ProgressSteps;

private:
    void Record(const std::string& url) {
        std::lock_guard guard(_lock);
        _requests.push_back(url);
    }
    fs::path _folder;
    mutable std::mutex _lock;
    std::vector<std::string> _requests;
};

// Keeps the values in the order they arrive, so a test can compare whole sequences and not just
// the last state. Open starts as true and turns false on Close, and a test may also set it to act
// as a window that is already closed.
class RecordingWindow final : public ISelfUpdateWindow {
public:
    void SetProgressBarValue(int value) override { Bars.push_back(value); }
    void SetProgressLabel(const std::string& text) override { Labels.push_back(text); }
    void SetStatusLabel(const std::string& text) override { Statuses.push_back(text); }
    void ProcessPendingMessages() override {}
    void Close() override { Open = false; }
    bool IsOpen() const override { return Open; }
    std::vector<int> Bars;
    std::vector<std::string> Labels;
    std::vector<std::string> Statuses;
    bool Open = true;
};

class RecordingWindowHost final : public ISelfUpdateWindowHost {
public:
    // Hands out the same window on each call, which is how a test still reaches its records after
    // the service has finished.
    std::shared_ptr<ISelfUpdateWindow> Show(const CancellationToken&) override { return Window; }
    // Notes the timeout and returns at once, so the pause before a restart costs the tests no
    // time.
    void WaitForEnd(std::chrono::milliseconds timeout) override { Waited = timeout; }
    std::shared_ptr<RecordingWindow> Window = std::make_shared<RecordingWindow>();
    std::optional<std::chrono::milliseconds> Waited;
};

const std::string PackageName = "launcher.1.0.9.0.a.zst";
// A fixed clock makes the descriptor request predictable: the seconds here reappear as
// "t=1767312000" in the expected URL.
const auto Now = std::chrono::system_clock::time_point(std::chrono::seconds(1767312000));

// An installation at 1.0.8.0 whose mirror publishes 1.0.9.0, signed with the publisher key.
class SelfUpdate : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    // A fresh installation, mirror and recorders (also between the cases of one test).
    void Reset() {
        // A new mirror also drops any ProgressSteps set earlier, and the new starter and window
        // host begin with empty records. The log is a plain member that services write through, so
        // only its sink is emptied. currentVersion is not restored here; a test that changes it
        // has to set it again for each case.
        mirror = std::make_shared<FolderMirror>(dir / "mirror");
        starter = std::make_shared<RecordingProcessStarter>();
        windowHost = std::make_shared<RecordingWindowHost>();
        log.sink->Clear();
        running = dir / "install" / "launcher";
        // A successful case leaves this backup behind. Without the removal, a later check that no
        // backup exists would fail for the wrong reason.
        fs::remove(running.string() + ".old");
        fs::create_directories(dir / "mirror");
        fs::create_directories(dir / "install");
        fs::create_directories(dir / "game");
        // Written again each time because a successful update has replaced it. The mode set below
        // matters as well, since tests check that the launcher stays executable.
        launcher::tests::WriteText(running, "old launcher");
        fs::permissions(running, fs::perms(0755));
        newProgram = launcher::tests::RandomBytes(100000, 7);
        // The default publication is valid in every part, so a test only has to spoil the one
        // thing it is about.
        Publish("1.0.9.0", PackageName, newProgram, publisher.Sign(newProgram));
        // Window texts are compared with English strings, so the culture is fixed here.
        resources::Strings::SetCulture("en");
    }
    // GoogleTest runs this even after a fatal failure in the test body. Cleared here, an injected
    // write failure cannot leak into the next test through the static hook.
    void TearDown() override { launcher::core::AtomicFile::SetWriteFailureForTesting(std::nullopt); }

    // Writes the package, its signature (none: no .sig) and the descriptor to the mirror.
    void Publish(const std::string& version, const std::string& name, const std::vector<unsigned char>& program,
                 std::optional<std::vector<std::uint8_t>> signature, std::optional<std::uint32_t> hash = {},
                 std::optional<std::int64_t> size = {}) {
        const fs::path plain = dir / "program.bin";
        launcher::tests::WriteBytes(plain, program);
        // A failed ASSERT leaves only this function, not the calling test, and the descriptor
        // would then still be the previous one. The macro also requires the function to return
        // void.
        ASSERT_EQ(LzmaNative::lzma_compress_file(plain.string(), (dir / "mirror" / "package").string(), program.size(),
                                                 9, {}),
                  0);
        // A name that is empty or has a separator in it cannot be used inside the mirror folder,
        // so the archive stays there as "package". The descriptor below still carries the odd
        // name, which is all those tests need.
        if (!name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos) {
            fs::rename(dir / "mirror" / "package", dir / "mirror" / name);
            // Publishing without a signature has to delete the old one, because Reset has already
            // stored a valid file under the same name.
            if (signature) launcher::tests::WriteBytes(dir / "mirror" / (name + ".sig"), *signature);
            else fs::remove(dir / "mirror" / (name + ".sig"));
        }
        LauncherXml xml;
        xml.Version = version;
        // Without an override, hash and size are taken from the unpacked program, which is what
        // the service compares after unpacking. Passing a value makes a descriptor that disagrees
        // with the package.
        xml.Hash = hash.value_or(ZstdNative::xxhash32_buffer(program.data(), program.size()));
        xml.Size = size.value_or(static_cast<std::int64_t>(program.size()));
        xml.Name = name;
        xml.Date = "2026-01-02 00:00:00";
        launcher::tests::WriteText(dir / "mirror" / "launcher.xml", xml.ToXml());
    }

    // Pass nullopt for an installation with no publisher key. The path lambda captures the fixture
    // and reads "running" when it is called, so the service must not outlive the test. The version
    // is copied now; changing currentVersion later does not reach a service that already exists.
    SelfUpdateService Service(std::optional<SelfUpdateService::PublicKey> key) {
        SelfUpdateService::Options options;
        options.ExecutablePath = [this] { return std::optional<fs::path>(running); };
        options.CurrentVersion = currentVersion;
        options.PublisherKey = key;
        options.GameFolder = dir / "game";
        options.Starter = starter;
        options.WindowHost = windowHost;
        options.Clock = [] { return Now; };
        return SelfUpdateService(log.logger, mirror, std::make_shared<CompressionProviderFactory>(),
                                 std::make_shared<XxHashChecksumCalculator>(), options);
    }
    // Makes a new service for each call, so results can depend only on the files and the shared
    // recorders. A test that needs several steps on one service has to call Service itself.
    bool Check() { return Service(publisher.PublicKey()).CheckAndUpdateAsync(); }
    // Needs both signs of an untouched installation: the old content in place and no process
    // started.
    bool RunningIsOld() const { return launcher::tests::ReadText(running) == "old launcher" && starter->Starts.empty(); }

    // Has to stay the first member, because the initializer of mirror below already uses it.
    TempDir dir;
    fs::path running;
    std::vector<unsigned char> newProgram;
    Ed25519TestKey publisher;
    // Set to nullopt, this stands for a launcher whose own version cannot be determined.
    std::optional<VersionNumber> currentVersion = VersionNumber(1, 0, 8, 0);
    launcher::tests::CapturedLog log;
    std::shared_ptr<FolderMirror> mirror = std::make_shared<FolderMirror>(dir / "mirror");
    std::shared_ptr<RecordingProcessStarter> starter = std::make_shared<RecordingProcessStarter>();
    std::shared_ptr<RecordingWindowHost> windowHost = std::make_shared<RecordingWindowHost>();
};

TEST_F(SelfUpdate, ASignedPackageReplacesTheLauncherAndRestartsIt) {
    EXPECT_TRUE(Check());

    EXPECT_EQ(launcher::tests::ReadBytes(running), newProgram);
    // The new program was unpacked from an archive that carries no file mode for it, so the
    // execute bit has to be put on the installed file separately or the restart would fail.
    EXPECT_EQ(fs::status(running).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // The previous launcher is kept next to the new one under the name with ".old" added.
    EXPECT_EQ(launcher::tests::ReadText(running.string() + ".old"), "old launcher");
    ASSERT_EQ(starter->Starts.size(), 1u);
    EXPECT_EQ(starter->Starts[0].FileName, running.string());
    EXPECT_EQ(starter->LastArguments(), std::vector<std::string>{"--from-update"});
    // The order is part of the contract: the descriptor first, then the package, and its signature
    // last.
    EXPECT_EQ(mirror->Requests(),
              (std::vector<std::string>{"launcher.xml?t=1767312000", PackageName, PackageName + ".sig"}));
    // The package and the unpacked program stay in the game folder's "tmp".
    EXPECT_TRUE(fs::exists(dir / "game" / "tmp" / PackageName));
    // The unpacked name is the package name without ".a.zst".
    EXPECT_EQ(launcher::tests::ReadBytes(dir / "game" / "tmp" / "launcher.1.0.9.0"), newProgram);
    for (const char* line : {"Checking for launcher updates...", "Current version: 1.0.8.0, Remote version: 1.0.9.0",
                             "Version mismatch detected. Updating to: 1.0.9.0", "Update verified successfully",
                             "Update signature verified", "Applying update...", "Update applied successfully. Restarting..."})
        EXPECT_TRUE(log.HasMessage(line)) << line;
    // Once the update is applied the window must be closed, and the host is asked to wait at most
    // 1000 ms.
    EXPECT_FALSE(windowHost->Window->Open);
    EXPECT_EQ(windowHost->Waited, std::chrono::milliseconds(1000));
}

TEST_F(SelfUpdate, AnythingButTheRightSignatureOrHashLeavesTheLauncherAsItIs) {
    Ed25519TestKey stranger;
    auto otherProgram = newProgram;
    // One changed bit is enough: the signature made over these bytes is genuine, but it belongs to
    // another program.
    otherProgram[0] ^= 1;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* logged;
    };
    // The cases run without a Reset between them, so a case that wrongly installed something would
    // also break those after it. The wrong hash comes last because its log lines are examined
    // after the loop, and each new round empties the sink. Its own entry is nullptr as the message
    // holds a computed number.
    const std::vector<Case> cases = {
        {"signed by another key", [&] { Publish("1.0.9.0", PackageName, newProgram, stranger.Sign(newProgram)); },
         "Update signature check failed: launcher.1.0.9.0.a.zst is not signed with the publisher key"},
        {"signature of other bytes", [&] { Publish("1.0.9.0", PackageName, newProgram, publisher.Sign(otherProgram)); },
         "Update signature check failed: launcher.1.0.9.0.a.zst is not signed with the publisher key"},
        {"no signature file", [&] { Publish("1.0.9.0", PackageName, newProgram, std::nullopt); },
         "Failed to download the update signature launcher.1.0.9.0.a.zst.sig"},
        {"truncated signature",
         [&] {
             // One byte short, this is no longer a 64-byte Ed25519 signature. It must end in the
             // same refusal as a signature that does not match, not in an exception.
             auto signature = publisher.Sign(newProgram);
             signature.pop_back();
             Publish("1.0.9.0", PackageName, newProgram, signature);
         },
         "Update signature check failed: launcher.1.0.9.0.a.zst is not signed with the publisher key"},
        {"wrong hash",
         [&] {
             // The signature is correct here, so only the hash, one too high, can cause the
             // refusal.
             const auto hash = ZstdNative::xxhash32_buffer(newProgram.data(), newProgram.size());
             Publish("1.0.9.0", PackageName, newProgram, publisher.Sign(newProgram), hash + 1);
         },
         nullptr},
    };
    for (const auto& c : cases) {
        log.sink->Clear();
        c.arrange();
        EXPECT_FALSE(Check()) << c.what;
        EXPECT_TRUE(RunningIsOld()) << c.what;
        // No backup file means that the replacement step was not even begun.
        EXPECT_FALSE(fs::exists(running.string() + ".old")) << c.what;
        EXPECT_TRUE(log.HasMessage("Failed to download or verify update")) << c.what;
        if (c.logged) {
            EXPECT_TRUE(log.HasMessage(c.logged)) << c.what;
        }
    }
    // Recomputes the real hash to build the expected line, with the published value first and the
    // computed one second.
    const auto hash = ZstdNative::xxhash32_buffer(newProgram.data(), newProgram.size());
    EXPECT_TRUE(log.HasMessage("Update integrity check failed. Expected: " + std::to_string(hash + 1) +
                       ", Got: " + std::to_string(hash)));
}

TEST_F(SelfUpdate, TheDescriptorsSizeDecidesNothing) {
    // The descriptor claims 100001 bytes for a program of 100000. Hash and signature match, so the
    // update still goes through.
    Publish("1.0.9.0", PackageName, newProgram, publisher.Sign(newProgram), std::nullopt,
            static_cast<std::int64_t>(newProgram.size()) + 1);
    EXPECT_TRUE(Check());
    EXPECT_EQ(launcher::tests::ReadBytes(running), newProgram);
}

TEST_F(SelfUpdate, WithoutAPublisherKeyNothingIsDownloaded) {
    EXPECT_FALSE(Service(std::nullopt).CheckAndUpdateAsync());
    EXPECT_TRUE(RunningIsOld());
    // The version comparison needs the descriptor, so that request is made; the refusal then comes
    // before package and signature.
    EXPECT_EQ(mirror->Requests().size(), 1u);  // the descriptor only
    EXPECT_TRUE(log.HasMessage("Self-update refused: the installation setting SelfUpdatePublisherKey is not set"));
    // Asked directly, the verification refuses too.
    LauncherXml xml;
    xml.Name = PackageName;
    // The hash is right, so the missing key is the only reason left for the refusal.
    xml.Hash = ZstdNative::xxhash32_buffer(newProgram.data(), newProgram.size());
    EXPECT_FALSE(Service(std::nullopt).DownloadAndVerifyUpdateAsync(xml, nullptr).has_value());
}

TEST_F(SelfUpdate, AnyDifferentVersionUpdatesAndOnlyTheSameOneDoesNot) {
    struct Case {
        const char* remote;
        std::optional<VersionNumber> current;
        bool updates;
        const char* logged;
    };
    const Case cases[] = {
        {"1.0.8.0", VersionNumber(1, 0, 8, 0), false, "Launcher is up to date"},
        {"1.0.8", VersionNumber(1, 0, 8, 0), true, "Version mismatch detected. Updating to: 1.0.8"},
        {"1.0.7.9", VersionNumber(1, 0, 8, 0), true, "Version mismatch detected. Updating to: 1.0.7.9"},
        {"one.two", VersionNumber(1, 0, 8, 0), false, "Failed to check for launcher updates"},
        {"1.0.9.0", std::nullopt, false, "Failed to get current launcher version"},
    };
    for (const auto& c : cases) {
        // Must come first in each round: it undoes the previous installation and publishes the
        // default version, which the Publish call below then overwrites.
        Reset();
        currentVersion = c.current;
        Publish(c.remote, PackageName, newProgram, publisher.Sign(newProgram));
        EXPECT_EQ(Check(), c.updates) << c.remote;
        // The package may be requested only when the versions call for an update.
        EXPECT_EQ(mirror->Requested(PackageName), c.updates) << c.remote;
        EXPECT_TRUE(log.HasMessage(c.logged)) << c.remote;
    }
}

TEST_F(SelfUpdate, ABrokenOrMissingDescriptorIsNoUpdate) {
    struct Case {
        std::optional<std::string> descriptor;
        std::vector<const char*> logged;
    };
    // Empty text is handled like a failed download. A well-formed document with another root gives
    // two messages, since parsing yields nothing without throwing. The last two make the parser
    // throw, one through a hash that is no number and one through broken XML, and share a message
    // of their own.
    const Case cases[] = {
        {std::nullopt, {"Failed to download launcher.xml"}},
        {"", {"Failed to download launcher.xml"}},
        {"<update version=\"2.0\"/>", {"Invalid launcher.xml format", "Failed to download launcher.xml"}},
        {"<launcher version=\"2.0\" hash=\"x\"/>", {"Failed to download or parse launcher.xml"}},
        {"not xml at all <", {"Failed to download or parse launcher.xml"}},
    };
    for (const auto& c : cases) {
        log.sink->Clear();
        // The file of the previous round has to go, or the case without a descriptor would read
        // it. Package and signature from the fixture stay valid, so the descriptor alone prevents
        // the update.
        fs::remove(dir / "mirror" / "launcher.xml");
        if (c.descriptor) launcher::tests::WriteText(dir / "mirror" / "launcher.xml", *c.descriptor);
        EXPECT_FALSE(Check());
        EXPECT_TRUE(RunningIsOld());
        for (const char* line : c.logged) EXPECT_TRUE(log.HasMessage(line)) << line;
    }
}

TEST_F(SelfUpdate, ThePackageNameMustBeAPlainFileName) {
    struct Case {
        std::string name;
        const char* logged;
    };
    // Backslashes are refused like slashes, whatever the platform, and so are absolute paths and
    // whole URLs. An empty name gets no message of its own and ends as an ordinary download
    // failure.
    const Case cases[] = {
        {"", "Failed to download update file"},
        {"../launcher.1.0.9.0.a.zst", "Update package name ../launcher.1.0.9.0.a.zst is not a plain file name; the update is refused"},
        {"..\\..\\launcher", "Update package name ..\\..\\launcher is not a plain file name; the update is refused"},
        {"/etc/launcher.a.zst", "Update package name /etc/launcher.a.zst is not a plain file name; the update is refused"},
        {"https://elsewhere.example/x.a.zst", "Update package name https://elsewhere.example/x.a.zst is not a plain file name; the update is refused"},
    };
    for (const auto& c : cases) {
        log.sink->Clear();
        Publish("1.0.9.0", c.name, newProgram, publisher.Sign(newProgram));
        EXPECT_FALSE(Check()) << c.name;
        EXPECT_TRUE(RunningIsOld()) << c.name;
        // The name is turned down before anything is fetched, so the mirror must not see it as a
        // request.
        EXPECT_FALSE(mirror->Requested(c.name)) << c.name;
        EXPECT_TRUE(log.HasMessage(c.logged)) << c.name;
    }
}

TEST_F(SelfUpdate, ProgressGoesToTheWindowAndEveryTenthPercentToTheLog) {
    // These reports become 0, 33, 40, 100 and 105 percent. The sixth entry expected below does not
    // come from the mirror: the service adds a closing 100 itself.
    mirror->ProgressSteps = {{0, 300}, {100, 300}, {120, 300}, {300, 300}, {315, 300}};
    EXPECT_TRUE(Check());
    const auto& window = *windowHost->Window;
    // 1/3 is 33 (truncated); a count past the total shows past 100 on the label only.
    EXPECT_EQ(window.Bars, (std::vector<int>{0, 33, 40, 100, 100, 100}));
    EXPECT_EQ(window.Labels, (std::vector<std::string>{"0%", "33%", "40%", "100%", "105%", "100%"}));
    EXPECT_EQ(window.Statuses.front(), "Downloading update...");
    EXPECT_EQ(window.Statuses.back(), "Verifying update integrity...");
    EXPECT_NE(std::find(window.Statuses.begin(), window.Statuses.end(), "Decompressing update..."),
              window.Statuses.end());
    // Only multiples of ten are logged, so 33 is left out. 100 appears once in the log, though the
    // window shows that label twice.
    EXPECT_EQ(log.CountMessage("Download progress: 0%"), 1u);
    EXPECT_EQ(log.CountMessage("Download progress: 40%"), 1u);
    EXPECT_EQ(log.CountMessage("Download progress: 100%"), 1u);
    EXPECT_EQ(log.CountMessage("Download progress: 33%"), 0u);
}

TEST_F(SelfUpdate, WhatIsInstalledIsWhatTheSignatureCheckRead) {
    // One service is kept for all the steps, because ApplyUpdateAndRestart accepts only a path
    // that the same service has verified; Check would hide the moment between the two calls.
    auto service = Service(publisher.PublicKey());
    const auto xml = service.DownloadLauncherXmlAsync();
    ASSERT_TRUE(xml.has_value());
    const auto verified = service.DownloadAndVerifyUpdateAsync(*xml, nullptr);
    ASSERT_TRUE(verified.has_value());
    // Anyone else who can write the game folder's "tmp" swaps the file after the check.
    launcher::tests::WriteText(*verified, "an unsigned program");
    // The path now leads to other content, yet the verified program must be installed. The
    // replacement therefore cannot simply read the file again after the check.
    service.ApplyUpdateAndRestart(*verified);
    EXPECT_EQ(launcher::tests::ReadBytes(running), newProgram);
    EXPECT_EQ(starter->Starts.size(), 1u);

    // A file the service never verified is not installed at all.
    const fs::path stranger = dir / "game" / "tmp" / "stranger";
    launcher::tests::WriteText(stranger, "an unsigned program");
    log.sink->Clear();
    // The path was not returned by the verification, so the call only logs an error. The launcher
    // from the first step stays in place and the count of starts remains 1.
    service.ApplyUpdateAndRestart(stranger);
    EXPECT_EQ(launcher::tests::ReadBytes(running), newProgram);
    EXPECT_EQ(starter->Starts.size(), 1u);
    EXPECT_TRUE(log.HasMessage("Failed to apply update"));
}

TEST_F(SelfUpdate, AFailedReplacementKeepsTheOldLauncherStartable) {
    // Set after the fixture has written its files; TearDown removes it again.
    launcher::core::AtomicFile::SetWriteFailureForTesting(std::size_t{1000});
    EXPECT_TRUE(Check());  // the replacement step was reached: start-up ends
    EXPECT_TRUE(RunningIsOld());
    // Content and execute bit are checked together, because an old launcher without the bit could
    // not be started any more.
    EXPECT_EQ(fs::status(running).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // A replacement that failed must not leave a backup behind.
    EXPECT_FALSE(fs::exists(running.string() + ".old"));
    EXPECT_TRUE(log.HasMessage("Failed to apply update"));
    EXPECT_FALSE(log.HasMessage("Update applied successfully. Restarting..."));
}

TEST(SelfUpdateNames, UnpackedNamesNeverMeetTheArchive) {
    // Archive and unpacked program share one folder, so equal names would let one overwrite the
    // other. ".a.zst" is removed as a whole; otherwise the last extension goes, turning
    // "launcher.1.0.8.0" into "launcher.1.0.8". A name without an extension gains ".unpacked",
    // since there is nothing to remove.
    const std::pair<const char*, const char*> cases[] = {
        {"launcher.1.0.8.0.a.zst", "launcher.1.0.8.0"},
        {"stem.a.zst", "stem"},
        {"package", "package.unpacked"},
        {"launcher.1.0.8.0", "launcher.1.0.8"},
    };
    for (const auto& [archive, unpacked] : cases) EXPECT_EQ(SelfUpdateService::UnpackedFileName(archive), unpacked);
}

TEST(SelfUpdateFormLogic, TheBarIsHeldToItsRangeAndTheLabelIsNot) {
    auto window = std::make_shared<RecordingWindow>();
    SelfUpdateForm form(window);
    // 105 and -5 lie just outside the bar's range of 0 to 100 and are moved to its ends, while the
    // label shows the number as given.
    form.UpdateProgress(105, "a");
    form.UpdateProgress(-5, "b");
    EXPECT_EQ(window->Bars, (std::vector<int>{100, 0}));
    EXPECT_EQ(window->Labels, (std::vector<std::string>{"105%", "-5%"}));
    EXPECT_EQ(window->Statuses, (std::vector<std::string>{"a", "b"}));
    // The two calls that follow have no expectation of their own; they pass by returning normally
    // for a closed window and for a null form.
    window->Open = false;
    SelfUpdateService::SafeCloseForm(&form);  // already closed: nothing happens
    SelfUpdateService::SafeCloseForm(nullptr);
}

}  // namespace
