#pragma once
// Time and memory as the benchmark programs print them.
#include <sys/resource.h>

#include <chrono>

namespace launcher::benchmarks {

inline double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Peak resident memory of this process so far.
inline double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace launcher::benchmarks
