#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace launcher::infrastructure::network {

// One mirror's measurement by NetworkUtils::BenchmarkMirrorsAsync.
struct MirrorSpeedResult {
    std::string Mirror;
    double SpeedMbps = 0;  // megabits (10^6 bits) per second over ElapsedMs
    int64_t Bytes = 0;
    int64_t ElapsedMs = 0;
    bool Success = false;  // the whole test file arrived within the time limit
    std::optional<std::string> Error;  // "404", "timeout", or the failure's message

    // Bytes × 8 / 10^6 per second of elapsedMs; 0 when no time passed.
    static double SpeedOf(int64_t bytes, int64_t elapsedMs);
};

}  // namespace launcher::infrastructure::network
