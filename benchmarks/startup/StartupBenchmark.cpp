// Measures the main window's start, over several runs of startup_host (the main window
// composed as the launcher composes it; run under a display, for example xvfb-run -a, or a
// Wayland compositor such as weston's headless back end):
// - the time from starting the process to the first page's "frontend-ready" (target: < 1 s
//   warm, that is from the second run on, with the data folder and the system's caches in use);
// - the resident memory of the process with its web processes once the page has settled
//   (target: < 200 MB in total), counted three ways: every resident page of the process group
//   once ("resident", the figure the target is judged on: each physical page frame the group
//   maps, so a library's pages and the memory the processes share count once; counted from
//   /proc/<pid>/pagemap as root, else estimated from smaps), the proportional share (shared
//   pages divided among every process that maps them, outside the group too), and the plain sum
//   of each process's resident set (shared libraries counted in every process); after the runs,
//   the last run's resident pages by what they belong to;
// - the time from asking the window to close to the process's end.
//
//   startup_benchmark [runs (default 6)] [--online]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "support/ProcessTree.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Memory {
    double ResidentMiB = 0;
    bool ResidentExact = false;  // counted from the page frames, not estimated from smaps
    double RssMiB = 0;
    double PssMiB = 0;
    std::map<std::string, double> RssByKind;
    // Resident MiB by what is mapped (a file's name, "anonymous", "shared memory"), each page once.
    std::map<std::string, double> ByMapping;
    int Processes = 0;
};

// The kB value of a "Name:   123 kB" line of a /proc file.
double KiloBytes(const fs::path& file, const std::string& name) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return std::atof(line.c_str() + name.size() + 1);
    return 0;
}

struct Mapping {
    uint64_t Start = 0, End = 0;
    std::string Name;  // file name, or the kind of memory
    double SharedKb = 0, PrivateKb = 0;
};

std::string MappingName(const std::string& path) {
    if (path.empty() || path == "[heap]" || path.rfind("[stack", 0) == 0 || path.rfind("[anon", 0) == 0)
        return "anonymous";
    if (path[0] == '[') return path;
    if (path.rfind("/memfd:", 0) == 0 || path.rfind("/SYSV", 0) == 0 || path.rfind("/dev/shm/", 0) == 0)
        return "shared memory (" + path.substr(1, path.find_first_of(" :0123456789", 1) - 1) + ")";
    return fs::path(path).filename().string();
}

// The resident mappings of a process, from /proc/<pid>/smaps.
std::vector<Mapping> Mappings(int pid) {
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / "smaps");
    std::vector<Mapping> mappings;
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos && line.find(' ') > colon) {
            if (mappings.empty()) continue;
            const std::string key = line.substr(0, colon);
            const double kb = std::atof(line.c_str() + colon + 1);
            if (key == "Private_Clean" || key == "Private_Dirty") mappings.back().PrivateKb += kb;
            if (key == "Shared_Clean" || key == "Shared_Dirty") mappings.back().SharedKb += kb;
            continue;
        }
        // A mapping's first line: range, permissions, offset, device, inode, path.
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        Mapping mapping;
        mapping.Start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        mapping.End = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        mapping.Name = MappingName(path);
        mappings.push_back(std::move(mapping));
    }
    return mappings;
}

// Every resident page of the processes once, by the physical frame it is in (/proc/<pid>/pagemap,
// which names frames to root only): a library's pages that several processes map, and the
// memory they share, count once. False when the frames cannot be read.
bool CountFrames(const std::vector<std::pair<int, std::vector<Mapping>>>& processes, Memory& memory) {
    std::unordered_map<uint64_t, const std::string*> frames;
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    std::vector<uint64_t> entries(65536);
    for (const auto& [pid, mappings] : processes) {
        const int fd = open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        for (const Mapping& mapping : mappings) {
            if (mapping.SharedKb + mapping.PrivateKb <= 0) continue;  // nothing resident: skip the range
            for (uint64_t first = mapping.Start / page; first < mapping.End / page;) {
                const uint64_t count = std::min<uint64_t>(entries.size(), mapping.End / page - first);
                const ssize_t got = pread(fd, entries.data(), count * 8, static_cast<off_t>(first * 8));
                if (got <= 0) break;
                for (ssize_t i = 0; i < got / 8; ++i) {
                    const uint64_t entry = entries[static_cast<size_t>(i)];
                    if (!(entry >> 63)) continue;  // not present
                    const uint64_t frame = entry & ((uint64_t{1} << 55) - 1);
                    if (frame == 0) {
                        close(fd);
                        return false;  // frames hidden from this user
                    }
                    frames.emplace(frame, &mapping.Name);
                }
                first += static_cast<uint64_t>(got / 8);
            }
        }
        close(fd);
    }
    for (const auto& [frame, name] : frames) memory.ByMapping[*name] += static_cast<double>(page) / (1024.0 * 1024.0);
    memory.ResidentMiB = static_cast<double>(frames.size() * page) / (1024.0 * 1024.0);
    return true;
}

// Without the frames: private pages, plus each mapped file's shared pages once at the most any
// process of the group has of them (never more than the true figure's shared part).
void EstimateFromSmaps(const std::vector<std::pair<int, std::vector<Mapping>>>& processes, Memory& memory) {
    std::map<std::string, double> sharedByFile;
    double privateKb = 0;
    for (const auto& [pid, mappings] : processes) {
        std::map<std::string, double> shared;
        for (const Mapping& mapping : mappings) {
            privateKb += mapping.PrivateKb;
            memory.ByMapping[mapping.Name] += mapping.PrivateKb / 1024.0;
            shared[mapping.Name == "anonymous" ? "anonymous:" + std::to_string(pid) : mapping.Name] += mapping.SharedKb;
        }
        for (const auto& [name, kb] : shared) sharedByFile[name] = std::max(sharedByFile[name], kb);
    }
    double sharedKb = 0;
    for (const auto& [name, kb] : sharedByFile) {
        sharedKb += kb;
        memory.ByMapping[name.rfind("anonymous:", 0) == 0 ? "anonymous" : name] += kb / 1024.0;
    }
    memory.ResidentMiB = (privateKb + sharedKb) / 1024.0;
}

Memory Measure(int root) {
    Memory memory;
    std::vector<std::pair<int, std::vector<Mapping>>> processes;
    for (const auto& [pid, name] : launcher::tests::ProcessTree(root)) {
        processes.emplace_back(pid, Mappings(pid));
        const fs::path proc = fs::path("/proc") / std::to_string(pid);
        const double rss = KiloBytes(proc / "status", "VmRSS") / 1024.0;
        memory.RssMiB += rss;
        memory.PssMiB += KiloBytes(proc / "smaps_rollup", "Pss") / 1024.0;
        const std::string kind = name.rfind("WebKitWebProces", 0) == 0   ? "web"
                                 : name.rfind("WebKitNetworkPr", 0) == 0 ? "network"
                                 : pid == root                           ? "launcher"
                                                                         : "other";
        memory.RssByKind[kind] += rss;
        ++memory.Processes;
    }
    memory.ResidentExact = CountFrames(processes, memory);
    if (!memory.ResidentExact) {
        memory.ByMapping.clear();
        EstimateFromSmaps(processes, memory);
    }
    return memory;
}

struct Run {
    double ReadyMs = 0;
    Memory Resident;
    double CloseMs = 0;
    int ExitStatus = -1;
};

bool ReadLine(int fd, std::string& buffer, std::string& line, Clock::time_point deadline) {
    while (true) {
        const size_t end = buffer.find('\n');
        if (end != std::string::npos) {
            line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char chunk[256];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

bool RunOnce(const fs::path& host, const fs::path& data, bool online, Run& run) {
    int toHost[2], fromHost[2];
    if (pipe(toHost) != 0 || pipe(fromHost) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toHost[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromHost[1], 1);
    for (int fd : {toHost[0], toHost[1], fromHost[0], fromHost[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> args = {host.string(), data.string()};
    if (online) args.push_back("--online");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toHost[0]);
    close(fromHost[1]);
    if (spawned != 0) return false;

    std::string buffer, line;
    bool ready = false;
    while (ReadLine(fromHost[0], buffer, line, start + 60s))
        if (line == "frontend-ready") {
            ready = true;
            break;
        }
    if (ready) {
        run.ReadyMs = Milliseconds(Clock::now() - start);
        std::this_thread::sleep_for(1500ms);  // the page finishes its start; memory settles
        run.Resident = Measure(pid);
    }
    const auto closing = Clock::now();
    (void)!write(toHost[1], "quit\n", 5);
    close(toHost[1]);
    int status = 0;
    for (auto deadline = closing + 20s; waitpid(pid, &status, WNOHANG) == 0;) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    run.CloseMs = Milliseconds(Clock::now() - closing);
    run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    close(fromHost[0]);
    return ready;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 6;
    const bool online = argc > 2 && std::string(argv[2]) == "--online";
    const auto set = [](const char* name) { const char* value = std::getenv(name); return value && *value; };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "startup_benchmark needs a display: run it under xvfb-run -a (or a Wayland compositor)\n");
        return 2;
    }
    const fs::path host = fs::path(STARTUP_HOST_PROGRAM);
    const fs::path data = fs::temp_directory_path() / ("startup-benchmark-" + std::to_string(getpid()));
    fs::create_directories(data);

    std::printf("Main window start, %d runs, %s page (data folder %s)\n\n", runs, online ? "service" : "carried",
                data.c_str());
    std::printf("%4s %11s %15s %10s %11s %9s %9s %9s %6s %11s %5s\n", "run", "ready (ms)", "resident (MiB)",
                "PSS (MiB)", "RSS sum", "launcher", "web", "network", "procs", "close (ms)", "exit");
    std::vector<Run> results;
    bool failed = false;
    for (int i = 1; i <= runs; ++i) {
        Run run;
        if (!RunOnce(host, data, online, run)) {
            std::printf("%4d  no frontend-ready within 60 s\n", i);
            failed = true;
            continue;
        }
        std::printf("%4d %11.0f %15.1f %10.1f %11.1f %9.1f %9.1f %9.1f %6d %11.0f %5d\n", i, run.ReadyMs,
                    run.Resident.ResidentMiB, run.Resident.PssMiB, run.Resident.RssMiB, run.Resident.RssByKind["launcher"],
                    run.Resident.RssByKind["web"], run.Resident.RssByKind["network"], run.Resident.Processes, run.CloseMs,
                    run.ExitStatus);
        results.push_back(run);
    }
    fs::remove_all(data);
    if (results.size() < 2) return 1;

    const Memory& last = results.back().Resident;
    std::vector<std::pair<double, std::string>> parts;
    for (const auto& [name, mib] : last.ByMapping) parts.emplace_back(mib, name);
    std::sort(parts.rbegin(), parts.rend());
    std::printf("\nlast run, resident %.1f MiB (%s) by mapping:\n", last.ResidentMiB,
                last.ResidentExact ? "page frames counted" : "estimated from smaps; run as root to count frames");
    double rest = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i < 14) std::printf("%9.1f  %s\n", parts[i].first, parts[i].second.c_str());
        else rest += parts[i].first;
    }
    std::printf("%9.1f  %zu others\n", rest, parts.size() > 14 ? parts.size() - 14 : 0);

    std::vector<double> ready, resident, rss, pss, closeMs;
    for (size_t i = 1; i < results.size(); ++i) {
        ready.push_back(results[i].ReadyMs);
        resident.push_back(results[i].Resident.ResidentMiB);
        rss.push_back(results[i].Resident.RssMiB);
        pss.push_back(results[i].Resident.PssMiB);
        closeMs.push_back(results[i].CloseMs);
    }
    const double warmReady = Median(ready);
    const double maxResident = *std::max_element(resident.begin(), resident.end());
    std::printf("\nfirst run: ready %.0f ms; warm runs (2..%zu): ready median %.0f ms (min %.0f, max %.0f); "
                "resident median %.1f MiB (max %.1f), PSS median %.1f MiB, RSS sum median %.1f MiB; "
                "close median %.0f ms\n",
                results[0].ReadyMs, results.size(), warmReady, *std::min_element(ready.begin(), ready.end()),
                *std::max_element(ready.begin(), ready.end()), Median(resident), maxResident, Median(pss), Median(rss),
                Median(closeMs));
    const bool readyOk = warmReady < 1000;
    const bool memoryOk = maxResident * 1.048576 < 200;
    std::printf("target first page ready < 1000 ms warm: %s\n", readyOk ? "met" : "NOT met");
    std::printf("target total resident memory < 200 MB: %s\n", memoryOk ? "met" : "NOT met");
    return failed || !readyOk || !memoryOk ? 1 : 0;
}
