/*
 * Runs work in forked children and reads each child's time and peak memory from the kernel when it
 * is reaped. Best and Median reduce several such samples to one and pass a failure on as a sample
 * that is not ok. Exec and FindTool let the work be an external program: Exec replaces the calling
 * process, so it belongs inside the work given to Measure.
 */
#include "MeasuredProcess.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace launcher::benchmarks {

Sample Measure(const std::function<int()>& work) {
    std::fflush(stdout);  // the child must not repeat buffered output
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    // _exit skips the exit handlers and stream buffers copied from the parent.
    if (pid == 0) _exit(work() == 0 ? 0 : 1);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would mix in earlier
    // ones.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return {};
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux gives ru_maxrss in KiB, hence the division.
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, seconds, usage.ru_maxrss / 1024.0};
}

Sample Best(const std::function<int()>& work, int runs) {
    Sample best;
    for (int i = 0; i < runs; ++i) {
        const Sample s = Measure(work);
        if (!s.ok) return s;
        if (!best.ok || s.seconds < best.seconds) best = s;
    }
    return best;
}

Sample Median(const std::vector<Sample>& samples) {
    if (samples.empty()) return {};
    std::vector<double> seconds, peaks;
    for (const Sample& s : samples) {
        if (!s.ok) return {};
        seconds.push_back(s.seconds);
        peaks.push_back(s.peakMiB);
    }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        // Seconds 3, 1, 2 give 2; 4, 1, 2, 3 give (2 + 3) / 2 = 2.5.
        return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    return {true, median(seconds), median(peaks)};
}

int Exec(const std::vector<std::string>& args, const std::string& out) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    if (fd < 0 || null < 0) return 1;
    dup2(fd, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    close(fd);
    close(null);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    return 127;
}

std::string FindTool(const char* name) {
    namespace fs = std::filesystem;
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t at = 0;
    // With <=, an empty last entry is still tried; it yields the bare name, meaning the current
    // folder.
    while (at <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(at, end - at)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        at = end + 1;
    }
    return {};
}

}  // namespace launcher::benchmarks
