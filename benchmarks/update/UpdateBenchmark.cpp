// Measures the update engine (run as its own process, release build):
// - verification of a generated game folder (2,000 files, 2 GiB by default, warm) by the
//   engine's verification stage and by FileVerifier, beside `xxhsum -H0` over the same files
//   on the same number of cores in the same run (target: at least 0.8 x xxhsum);
// - a full update of an empty game folder from the local test mirror: archive MB/s, unpacked
//   MB/s, the share of the download phase spent waiting for the unpack worker after the last
//   download, and peak memory.
//
//   update_benchmark [work-folder] [verify-MiB] [update-MiB]
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Measure.h"
#include "PseudoRandom.h"
#include "MirrorServerProcess.h"
#include "game/TestGame.h"
#include "launcher/core/Progress.h"
#include "launcher/infrastructure/compression/CompressionProviderFactory.h"
#include "launcher/infrastructure/network/DownloadService.h"
#include "launcher/infrastructure/network/dns/DnsMirrorProvider.h"
#include "launcher/infrastructure/parsers/OptionsFileParser.h"
#include "launcher/infrastructure/parsers/PatchListParser.h"
#include "launcher/infrastructure/persistence/OptionsRepository.h"
#include "launcher/infrastructure/persistence/UpdaterIniRepository.h"
#include "launcher/infrastructure/update/UpdateService.h"
#include "launcher/infrastructure/verification/FileVerifier.h"
#include "launcher_native.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace launcher;
using namespace launcher::infrastructure;
using launcher::tests::game::GameFile;
using launcher::tests::game::TestGame;

using launcher::benchmarks::PeakMiB;
using launcher::benchmarks::Seconds;

namespace {

// Runs a program found through PATH and waits for it. Returns its exit code, or -1 when it could
// not be started or was ended by a signal. args is taken by value because argv needs pointers to
// writable characters. Without an output path the child inherits standard output.
int Run(std::vector<std::string> args, const fs::path& output = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The mirror entries of a folder of generated files (size and hash known).
struct Generated {
    // Entries and Paths run in parallel: index i means the same file in both, which main relies on
    // when it pairs paths with hashes.
    std::vector<parsers::PatchFile> Entries;
    std::vector<std::string> Paths;
    int64_t Bytes = 0;
};

// Every file is a prefix of one random block, with its first two bytes replaced by its number, so
// bytes are generated only once. With 2048 MiB and 2000 files, perFile is 2147483648 / 2000 =
// 1073741 bytes.
Generated MakeFolder(const fs::path& folder, int files, int64_t totalMiB) {
    Generated generated;
    const int64_t perFile = totalMiB * 1024 * 1024 / files;
    std::vector<char> block = launcher::benchmarks::PseudoRandomBytes(static_cast<size_t>(perFile) + 1024);
    for (int i = 0; i < files; ++i) {
        // The entry's name uses a backslash between folder and file, while the path on disk is
        // built from its parts.
        const std::string name = "data" + std::to_string(i % 20) + "\\file_" + std::to_string(i) + ".bin";
        const fs::path path = folder / ("data" + std::to_string(i % 20)) / ("file_" + std::to_string(i) + ".bin");
        fs::create_directories(path.parent_path());
        // Sizes vary by up to 996 bytes below perFile. At the 64 MiB minimum set in main, perFile
        // is 33554, so the subtraction cannot go below zero.
        const size_t size = static_cast<size_t>(perFile) - static_cast<size_t>(i % 997);
        // The low and high byte of the number make the contents differ: file 300 starts with 44
        // and 1, as 300 = 1 * 256 + 44.
        block[0] = static_cast<char>(i);
        block[1] = static_cast<char>(i >> 8);
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement.
        std::ofstream(path, std::ios::binary).write(block.data(), static_cast<std::streamsize>(size));
        parsers::PatchFile entry;
        entry.FileName = name;
        entry.Size = static_cast<int64_t>(size);
        // Hashed from memory over exactly the bytes written, so a file that reached the disk
        // damaged shows up as a mismatch in main.
        entry.Original = xxhash32_buffer(block.data(), size);
        entry.Version = 1;
        generated.Entries.push_back(entry);
        generated.Paths.push_back(path.string());
        generated.Bytes += static_cast<int64_t>(size);
    }
    return generated;
}

// Serves a fixed options file and nothing else: the verification stage reads one.
class OptionsOnly : public network::IDownloadService {
public:
    network::DownloadResult DownloadFileAsync(const std::string&, const fs::path&, core::IProgress<network::DownloadProgress>*,
                                              const core::CancellationToken&, const network::PauseToken&) override {
        // No file can be had from here, so the stage can only judge what is already on disk.
        return network::DownloadResult::Failed(404, true);
    }
    std::optional<std::string> DownloadStringAsync(const std::string& url, const core::CancellationToken&) override {
        // The single list has version 1, the same as the Version MakeFolder gives its entries.
        if (url == "options.v4.xml") return std::string("<options><patchlist version=\"1\">base</patchlist></options>");
        return std::nullopt;
    }
    void PrioritizeMirror(const std::string&) override {}
    void OptimizeMirrorsAsync(const std::string&, const core::CancellationToken&) override {}
    std::vector<std::string> GetCdnMirrorsAsync(const core::CancellationToken&) override { return {}; }
    void AddMirror(const std::string&) override {}
    void ResetBlockedMirrors() override {}
};

std::unique_ptr<update::UpdateService> MakeService(std::shared_ptr<network::IDownloadService> downloads,
                                                   const fs::path& game, const fs::path& data, int processors,
                                                   std::shared_ptr<persistence::OptionsRepository> settings = nullptr) {
    // Without a settings store from the caller, one is created over a file in the data folder. The
    // update run passes its own, because its download service has to share it.
    if (!settings) settings = std::make_shared<persistence::OptionsRepository>(logging::Logger(), data / "launcher-settings.json");
    update::UpdateService::Environment environment;
    environment.ProcessorCount = processors;
    // A fixed culture keeps the run independent of the machine's locale.
    environment.CultureName = [] { return std::string("en_US.UTF-8"); };
    return std::make_unique<update::UpdateService>(
        logging::Logger(), logging::Logger(), std::move(downloads), std::make_shared<verification::FileVerifier>(),
        settings, std::make_shared<persistence::UpdaterIniRepository>(logging::Logger(), data / "updater.ini"),
        std::make_shared<parsers::PatchListParser>(logging::Logger()),
        std::make_shared<parsers::OptionsFileParser>(logging::Logger()),
        std::make_shared<compression::CompressionProviderFactory>(), game, std::nullopt, environment);
}

// xxhsum -H0 over the files, split over `cores` processes at once.
double XxhsumSeconds(const std::vector<std::string>& paths, int cores) {
    // The clock covers starting the processes as well as hashing, and stops when the slowest has
    // ended.
    const auto start = Clock::now();
    std::vector<std::thread> runners;
    std::atomic<bool> failed{false};
    for (int c = 0; c < cores; ++c) {
        // c is captured by value because the loop changes it while the threads run; everything
        // else is by reference and outlives them, as they are joined before the function returns.
        runners.emplace_back([&, c] {
            std::vector<std::string> args{"xxhsum", "-H0", "-q"};
            // Files are dealt out in turn: with 4 cores, process 1 gets files 1, 5, 9 and so on,
            // which spreads the sizes evenly.
            for (size_t i = static_cast<size_t>(c); i < paths.size(); i += static_cast<size_t>(cores)) args.push_back(paths[i]);
            if (Run(args, "/dev/null") != 0) failed = true;
        });
    }
    for (auto& r : runners) r.join();
    // A negative time marks failure, as a real measurement cannot be below zero.
    return failed ? -1 : Seconds(Clock::now() - start);
}

// A game of files about 1 MiB large, mostly Zstandard, some LZMA, a few delta patches.
TestGame UpdateGame(int64_t totalMiB) {
    TestGame game;
    game.Lists = {{"", "base", 1}};
    game.TestFileSize = 0;
    // One file per MiB asked for. The total comes out somewhat lower because the LZMA files hold
    // only 128 KiB: of 256 files 26 are LZMA, giving about 230 + 3.25 = 233 MiB.
    const int files = static_cast<int>(std::max<int64_t>(8, totalMiB));
    for (int i = 0; i < files; ++i) {
        GameFile f;
        f.Path = "data" + std::to_string(i % 16) + "\\file_" + std::to_string(i) + ".pak";
        const bool lzma = i % 10 == 5;
        // The types repeat every ten files: number 5 gets 10, the even numbers get 0, and 1, 3, 7
        // and 9 get 2.
        f.CompressionType = lzma ? 10 : i % 2 == 0 ? 0 : 2;
        f.Content = TestGame::Content(lzma ? 128 * 1024 : 1024 * 1024 + static_cast<size_t>(i % 313), static_cast<uint32_t>(i + 11));
        game.Files.push_back(std::move(f));
    }
    return game;
}

}  // namespace

int main(int argc, char** argv) {
    // Only the temporary folder made here is deleted at the end. A folder named on the command
    // line stays, but whatever it already holds under verify, www and game is removed during the
    // run, so do not point it at a folder where those matter.
    const bool ownWork = argc <= 1;
    const fs::path work = ownWork ? fs::temp_directory_path() / ("update-benchmark-" + std::to_string(getpid())) : fs::path(argv[1]);
    // atol returns 0 for text that is not a number, so such an argument ends up at the minimum of
    // 64.
    const int64_t verifyMiB = argc > 2 ? std::max(64L, std::atol(argv[2])) : 2048;
    const int64_t updateMiB = argc > 3 ? std::max(16L, std::atol(argv[3])) : 256;
    // hardware_concurrency may return 0 when the count is unknown; the floor of 2 covers that.
    const int processors = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    // Half the processors, so 8 give 4. FileVerifier and xxhsum both get this number, which keeps
    // their rows comparable.
    const int degree = std::max(1, processors / 2);
    fs::create_directories(work);

    // Verification.
    std::cout << "generating " << verifyMiB << " MiB in 2000 files under " << work / "verify" << "\n";
    const Generated folder = MakeFolder(work / "verify" / "game", 2000, verifyMiB);
    // Rates are in units of 1e6 bytes, not MiB: 2048 MiB is about 2147 MB.
    const double mb = static_cast<double>(folder.Bytes) / 1e6;
    auto verifyService = MakeService(std::make_shared<OptionsOnly>(), work / "verify" / "game", work / "verify", processors);
    core::Progress<domain::UpdateProgress> ignore;
    double stage = 1e9, verifier = 1e9, xxhsum = 1e9;
    verification::FileVerifier fileVerifier;
    std::vector<std::pair<std::string, uint32_t>> pairs;
    for (size_t i = 0; i < folder.Paths.size(); ++i) pairs.emplace_back(folder.Paths[i], folder.Entries[i].Original);
    XxhsumSeconds(folder.Paths, degree);  // warm the page cache
    // The three ways take turns within each round, so a slow spell of the machine does not fall on
    // one alone, and each keeps its shortest time.
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        const auto due = verifyService->VerifyAndGetFilesToUpdateAsync(folder.Entries, domain::CheckType::FullCheck, ignore);
        stage = std::min(stage, Seconds(Clock::now() - start));
        // The files are intact, so any file reported as due means the stage did not accept correct
        // content and its time would be meaningless.
        if (!due.empty()) {
            std::cerr << due.size() << " generated files did not verify\n";
            return 1;
        }
        start = Clock::now();
        fileVerifier.VerifyFilesAsync(pairs, degree);
        verifier = std::min(verifier, Seconds(Clock::now() - start));
        const double x = XxhsumSeconds(folder.Paths, degree);
        if (x < 0) {
            std::cerr << "xxhsum failed (is it installed?)\n";
            return 1;
        }
        xxhsum = std::min(xxhsum, x);
    }
    // Frees the disk space before the update's own files are written.
    fs::remove_all(work / "verify");

    // A full update from the mirror, into an empty game folder.
    for (const char* left : {"www", "game", "launcher-settings.json", "updater.ini"}) fs::remove_all(work / left);
    std::cout << "publishing a game of about " << updateMiB << " MiB under " << work / "www" << "\n";
    {
        // In a process of its own, so that the game held in memory stays out of the peak below.
        const pid_t publisher = fork();
        if (publisher == 0) {
            UpdateGame(updateMiB).PublishTo(work / "www");
            _exit(0);
        }
        int status = 0;
        // Any abnormal end of the child counts as failure: an exception that escapes PublishTo
        // ends it by a signal, which WIFEXITED rejects before the exit code is looked at.
        if (publisher < 0 || waitpid(publisher, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::cerr << "publishing the game failed\n";
            return 1;
        }
    }
    launcher::benchmarks::MirrorServerProcess server;
    if (!server.Start(work / "www", work, 1800)) {
        std::cerr << "the test mirror did not start\n";
        return 1;
    }
    network::HttpClientSettings http;
    // The server writes this certificate file when it starts, so the client is set up only after
    // Start has succeeded.
    http.ExtraCaFile = server.CaFile();
    auto settings = std::make_shared<persistence::OptionsRepository>(logging::Logger(), work / "launcher-settings.json");
    auto downloads = std::make_shared<network::DownloadService>(
        std::make_shared<network::HttpClient>(http),
        std::make_shared<network::dns::DnsMirrorProvider>(std::vector<std::shared_ptr<network::dns::IDnsProvider>>{}),
        settings, logging::Logger(), false, "mirrors.test");
    downloads->AddMirror(server.Base());
    // The peak is a high-water mark that never falls, so it already includes the verification
    // part. The second figure tells something about the update only where it exceeds this one.
    const double peakBefore = PeakMiB();
    auto updateService = MakeService(downloads, work / "game", work, processors, settings);

    std::mutex lock;
    std::optional<Clock::time_point> phaseStart, lastDownload, lastUnpack;
    int64_t archiveBytes = 0;
    // Turns progress reports into three points in time. The first matching download report sets
    // phaseStart; lastDownload, lastUnpack and archiveBytes are overwritten by later reports, so
    // they end up holding the final values.
    core::Progress<domain::UpdateProgress> timing([&](const domain::UpdateProgress& p) {
        std::lock_guard guard(lock);
        const auto now = Clock::now();
        if (p.Status == "" && p.MessageType == domain::MessageType::General) {
            if (!phaseStart) phaseStart = now;
            if (p.CurrentFile > 0) lastDownload = now;
            archiveBytes = p.BytesDownloaded;
        }
        if (p.Status == "Progress_UnpackCompleted" || p.Status == "Progress_UnpackProgress") lastUnpack = now;
    });
    const auto start = Clock::now();
    const bool updated = updateService->StartUpdateAsync(domain::CheckType::FullCheck, timing);
    const double total = Seconds(Clock::now() - start);
    // All three times are dereferenced below, so an update that reported success without these
    // progress messages is also treated as failed.
    if (!updated || !phaseStart || !lastDownload || !lastUnpack) {
        std::cerr << "the update failed\n";
        return 1;
    }
    int64_t unpacked = 0;
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(work / "game")) {
        // pathlist.xml is left out of both the file count and the unpacked bytes.
        if (!entry.is_regular_file() || entry.path().filename() == "pathlist.xml") continue;
        unpacked += static_cast<int64_t>(entry.file_size());
        ++files;
    }
    // The same archives fetched by curl over one connection, for the mirror's own pace.
    std::vector<std::string> curlArgs{"curl", "-s", "--http1.1", "--cacert", server.CaFile().string()};
    int64_t curlBytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(work / "www")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".zst") continue;
        // curl matches each -o to a URL in order, so every archive needs its own, or its content
        // would go to standard output. A single curl process can reuse its connection for all of
        // them.
        curlArgs.insert(curlArgs.end(), {"-o", "/dev/null", server.Base() + "/" + fs::relative(entry.path(), work / "www").string()});
        curlBytes += static_cast<int64_t>(entry.file_size());
    }
    const auto curlStart = Clock::now();
    const bool curlDone = Run(curlArgs) == 0;
    const double curlSeconds = Seconds(Clock::now() - curlStart);

    // The phase runs from the first download report to the last unpack report, and waited is its
    // tail after the last download. If it starts at 0 s, downloads end at 8 s and unpacking at 10
    // s, the share is 2 / 10 = 20 %.
    const double phase = Seconds(*lastUnpack - *phaseStart);
    const double waited = Seconds(*lastUnpack - *lastDownload);

    std::printf("\n| measurement | value | target |\n|---|---|---|\n");
    std::printf("| verification stage, %d files, %.0f MB, %d threads | %.0f MB/s | |\n", 2000, mb, degree, mb / stage);
    std::printf("| FileVerifier.VerifyFilesAsync, %d at once | %.0f MB/s | |\n", degree, mb / verifier);
    std::printf("| xxhsum -H0, %d processes | %.0f MB/s | |\n", degree, mb / xxhsum);
    // The ratio of speeds is the inverse ratio of times, as mb cancels out: 0.50 s for the stage
    // against 0.45 s for xxhsum gives 0.90.
    std::printf("| verification stage / xxhsum | %.2f | >= 0.80 |\n", xxhsum / stage);
    std::printf("| full update, %zu files, %.0f MB archives, %.0f MB unpacked | %.1f s | |\n", files,
                static_cast<double>(archiveBytes) / 1e6, static_cast<double>(unpacked) / 1e6, total);
    std::printf("| download phase, archives | %.0f MB/s | |\n", static_cast<double>(archiveBytes) / 1e6 / phase);
    std::printf("| download phase, unpacked files | %.0f MB/s | |\n", static_cast<double>(unpacked) / 1e6 / phase);
    // curl serves only as a comparison, so its failure drops this row and does not fail the
    // benchmark.
    if (curlDone)
        std::printf("| the same archives by curl, one connection, no unpacking | %.0f MB/s | |\n",
                    static_cast<double>(curlBytes) / 1e6 / curlSeconds);
    std::printf("| phase spent waiting for the unpack worker after the last download | %.1f %% | |\n",
                phase > 0 ? waited / phase * 100 : 0.0);
    std::printf("| peak memory before the update / after | %.1f / %.1f MiB | |\n", peakBefore, PeakMiB());
    std::error_code ec;
    // The error_code overload does not throw on a file system error, so a failed clean-up cannot
    // spoil a run whose results are already printed.
    if (ownWork) fs::remove_all(work, ec);
    return 0;
}
