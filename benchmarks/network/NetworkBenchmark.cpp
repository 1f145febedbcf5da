// Measures the download engine against the local test mirror (run as its own process):
// - single-stream throughput of a generated file (1 GiB by default) beside curl fetching the
//   same file in the same run (target: at least 0.8 x curl);
// - the rate held under the "Low" and "Medium" speed limits over 10 s (target: within 5 %);
// - the time from setting the pause switch to the transfer stopping (target: < 200 ms);
// - peak resident memory after a 64 MiB and after the large download (must not grow).
//
//   network_benchmark [work-folder] [size-MiB]
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "Measure.h"
#include "PseudoRandom.h"
#include "MirrorServerProcess.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Progress.h"
#include "launcher/infrastructure/network/DownloadService.h"
#include "launcher/infrastructure/network/PauseTokenSource.h"
#include "launcher/infrastructure/network/dns/DnsMirrorProvider.h"
#include "launcher/infrastructure/persistence/OptionsRepository.h"

// POSIX leaves this declaration to the program. It passes the current environment on to curl.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace launcher::infrastructure::network;
using launcher::core::CancellationTokenSource;

using launcher::benchmarks::PeakMiB;
using launcher::benchmarks::Seconds;

namespace {

// Writes one pseudo-random 1 MiB block over and over, so a large file needs no more memory here
// than a small one. That matters because this process's own peak memory is one of the results.
void MakeFile(const fs::path& path, int64_t mib) {
    std::vector<char> block = launcher::benchmarks::PseudoRandomBytes(1 << 20);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int64_t i = 0; i < mib; ++i) {
        // Neighbouring blocks differ in their first byte, which repeats after 256 blocks.
        block[0] = static_cast<char>(i);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// Returns the wall time of a whole curl process, its start included, or -1 if it could not be
// started or did not exit with 0.
double CurlSeconds(const launcher::benchmarks::MirrorServerProcess& server, const std::string& path, const fs::path& target) {
    const std::string url = server.Base() + "/" + path;
    std::vector<std::string> args{"curl", "-sS", "--http1.1", "--cacert", server.CaFile().string(), "-o", target.string(), url};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must be complete before this loop and
    // must not change until the process is spawned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Seconds(Clock::now() - start) : -1;
}

// The hook is a plain std::function, so it has to be set before the download starts; only the byte
// count is atomic.
struct Recorder : launcher::core::IProgress<DownloadProgress> {
    std::atomic<int64_t> bytes{0};
    std::function<void(const DownloadProgress&)> hook;
    void Report(const DownloadProgress& p) override {
        bytes = p.BytesDownloaded;
        if (hook) hook(p);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("network-benchmark-" + std::to_string(getpid()));
    // Values below 64 are raised to 64, so the big file is never smaller than the small one: an
    // argument of 10 gives 64.
    const int64_t mib = argc > 2 ? std::max(64L, std::atol(argv[2])) : 1024;
    fs::create_directories(work / "www");
    fs::create_directories(work / "out");
    std::cout << "generating " << mib << " MiB and 64 MiB files in " << work << "\n";
    MakeFile(work / "www" / "big.bin", mib);
    MakeFile(work / "www" / "small.bin", 64);
    launcher::benchmarks::MirrorServerProcess server;
    if (!server.Start(work / "www", work, 900)) {
        std::cerr << "the test mirror did not start\n";
        return 1;
    }

    HttpClientSettings settings;
    // The engine has to accept the mirror's certificate; curl is given the same file through
    // --cacert.
    settings.ExtraCaFile = server.CaFile();
    auto store = std::make_shared<launcher::infrastructure::persistence::OptionsRepository>(
        launcher::infrastructure::logging::Logger(), work / "launcher-settings.json");
    DownloadService service(std::make_shared<HttpClient>(settings),
                            std::make_shared<dns::DnsMirrorProvider>(std::vector<std::shared_ptr<dns::IDnsProvider>>{}),
                            store, {}, false, "mirrors.test");

    // Throughput and memory.
    fs::remove(work / "out" / "small.bin");
    // The small download must come first. A peak never falls again, so after the large file its
    // own figure could no longer be read.
    service.DownloadFromUrlAsync(server.Base() + "/small.bin", work / "out" / "small.bin", nullptr, {}, {});
    const double peakSmall = PeakMiB();
    const double bytes = static_cast<double>(mib) * 1024 * 1024;
    double ours = 1e9, theirs = 1e9;
    // Engine and curl take turns, so a slow spell of the machine is likely to touch both, and the
    // best time of each counts. The targets are removed first, so that each transfer starts
    // without an existing file.
    for (int run = 0; run < 3; ++run) {
        fs::remove(work / "out" / "big.bin");
        auto start = Clock::now();
        const DownloadResult result =
            service.DownloadFromUrlAsync(server.Base() + "/big.bin", work / "out" / "big.bin", nullptr, {}, {});
        // A failed engine download ends the benchmark, while a failed curl run is merely left out
        // of the minimum.
        if (!result.Success) {
            std::cerr << "download failed\n";
            return 1;
        }
        ours = std::min(ours, Seconds(Clock::now() - start));
        fs::remove(work / "out" / "curl.bin");
        const double c = CurlSeconds(server, "big.bin", work / "out" / "curl.bin");
        if (c > 0) theirs = std::min(theirs, c);
    }
    const double peakBig = PeakMiB();
    // Decimal megabytes per second: 1024 MiB, or 1073741824 bytes, in 2 s give 537 MB/s.
    const double oursMBs = bytes / 1e6 / ours;
    const double curlMBs = bytes / 1e6 / theirs;

    // Speed limits over 10 s.
    auto limited = [&](const std::string& setting) {
        // The service holds this same store, and the limit is set before the transfer begins.
        store->SetAsync(launcher::infrastructure::persistence::OptionsRepository::DownloadSpeedLimitKey, setting);
        fs::remove(work / "out" / "limited.bin");
        Recorder recorder;
        CancellationTokenSource cancel;
        Clock::time_point bodyStart{};
        recorder.hook = [&](const DownloadProgress&) {
            // The clock starts at the first progress report, so connecting does not lower the
            // measured rate. A default time point stands for "not started yet".
            if (bodyStart == Clock::time_point{}) bodyStart = Clock::now();
        };
        // Ends the transfer early. A 64 MiB file at the Medium rate of 10485760 B/s is done after
        // 6.4 s, before this fires; the rate still holds because the time actually taken is used.
        cancel.CancelAfter(10s);
        service.DownloadFromUrlAsync(server.Base() + "/big.bin", work / "out" / "limited.bin", &recorder, cancel.Token(), {});
        const double elapsed = Seconds(Clock::now() - bodyStart);
        std::error_code ec;
        // The rate comes from the bytes on disk, so it relies on the cancelled download leaving
        // its partial file under the target name.
        const auto size = static_cast<double>(fs::file_size(work / "out" / "limited.bin", ec));
        return size / elapsed;
    };
    const double low = limited("Low");
    const double medium = limited("Medium");
    store->SetAsync(launcher::infrastructure::persistence::OptionsRepository::DownloadSpeedLimitKey, std::string("Full"));

    // Pause-to-stop latency: from setting the switch to the transfer's pause report.
    double worstPauseMs = 0;
    // The target is an upper bound, so the slowest of the five runs is kept, not the best or the
    // mean.
    for (int run = 0; run < 5; ++run) {
        fs::remove(work / "out" / "paused.bin");
        PauseTokenSource pause;
        Recorder recorder;
        // Microseconds from the switch to the report; 0 means that no report has been seen yet.
        std::atomic<int64_t> pausedAt{0};
        Clock::time_point pauseSet{};
        std::atomic<bool> armed{false};
        recorder.hook = [&](const DownloadProgress&) {
            // Reports before arming are ignored, and after the first one that counts pausedAt is
            // no longer 0, so later ones cannot overwrite it.
            if (armed && pausedAt == 0) pausedAt = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - pauseSet).count();
        };
        CancellationTokenSource cancel;
        // Medium keeps the body flowing for seconds, as on a real line.
        store->SetAsync(launcher::infrastructure::persistence::OptionsRepository::DownloadSpeedLimitKey, std::string("Medium"));
        // The download call blocks, so it runs on a second thread while this one works the switch.
        // It uses the locals of this loop by reference, so it must have ended before they go out
        // of scope.
        auto running = std::async(std::launch::async, [&] {
            return service.DownloadFromUrlAsync(server.Base() + "/big.bin", work / "out" / "paused.bin", &recorder,
                                                cancel.Token(), pause.Token());
        });
        // Gives the transfer time to connect and get its body flowing before the pause.
        std::this_thread::sleep_for(700ms);
        // The order matters: pauseSet is not atomic, and the hook reads it only after seeing
        // armed. Setting armed first would let the hook read a time that is missing or half
        // written.
        pauseSet = Clock::now();
        armed = true;
        pause.SetIsPaused(true);
        // Waits at most 200 times 5 ms, about one second, for the report.
        for (int i = 0; i < 200 && pausedAt == 0; ++i) std::this_thread::sleep_for(5ms);
        // A run without a report counts as 1000 ms, far beyond the 200 ms target. A value of 85300
        // microseconds counts as 85.3 ms.
        worstPauseMs = std::max(worstPauseMs, pausedAt == 0 ? 1000.0 : static_cast<double>(pausedAt) / 1000.0);
        // Cancelled before the pause is lifted, so that the transfer does not carry on with the
        // rest of the file.
        cancel.Cancel();
        pause.SetIsPaused(false);
        running.get();
    }
    store->SetAsync(launcher::infrastructure::persistence::OptionsRepository::DownloadSpeedLimitKey, std::string("Full"));

    std::printf("\n| measurement | value | target |\n|---|---|---|\n");
    std::printf("| single stream, %lld MiB, engine | %.0f MB/s | |\n", static_cast<long long>(mib), oursMBs);
    std::printf("| same file, curl | %.0f MB/s | |\n", curlMBs);
    std::printf("| engine / curl | %.2f | >= 0.80 |\n", oursMBs / curlMBs);
    // The limit is 2 MiB/s, and the bracket shows the deviation from it: 2055209 B/s gives -2.0 %.
    std::printf("| \"Low\" over 10 s | %.0f B/s (%+.1f %%) | 2097152 +/- 5 %% |\n", low, (low / 2097152.0 - 1) * 100);
    std::printf("| \"Medium\" over 10 s | %.0f B/s (%+.1f %%) | 10485760 +/- 5 %% |\n", medium, (medium / 10485760.0 - 1) * 100);
    std::printf("| pause to stop, worst of 5 | %.1f ms | < 200 ms |\n", worstPauseMs);
    std::printf("| peak memory after 64 MiB | %.1f MiB | |\n", peakSmall);
    std::printf("| peak memory after %lld MiB | %.1f MiB | no growth |\n", static_cast<long long>(mib), peakBig);
    std::error_code ec;
    // Only the folder made under the default name is deleted; one given on the command line keeps
    // its files. With the error code a failed removal does not throw.
    if (argc <= 1) fs::remove_all(work, ec);
    return 0;
}
