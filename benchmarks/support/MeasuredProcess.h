// Measurements in child processes of their own, so that each peak resident memory is the
// work's own, and the reference tools they run.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace launcher::benchmarks {

struct Sample {
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

// Runs `work` in a forked child: wall time and the child's peak RSS, ok when it returned 0.
// The caller keeps its own memory small, as a forked child starts with the caller's pages.
Sample Measure(const std::function<int()>& work);

// The best of `runs` measurements (the first failure ends them).
Sample Best(const std::function<int()>& work, int runs = 3);

// The median time and peak of ok samples; not ok when any failed or there are none.
Sample Median(const std::vector<Sample>& samples);

// Inside a child: executes a program with stdout sent to `out` (or /dev/null) and stderr to
// /dev/null (the tools' progress lines). Returns only when that fails (127).
int Exec(const std::vector<std::string>& args, const std::string& out = "/dev/null");

// The program's path in PATH, or empty.
std::string FindTool(const char* name);

}  // namespace launcher::benchmarks
