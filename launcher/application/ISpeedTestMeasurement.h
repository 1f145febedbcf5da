#pragma once
// What the speed-test mode measures with: the mirrors from DNS and the sequential mirror
// benchmark. The mirror provider (GetMirrorsAsync) and NetworkUtils.BenchmarkMirrorsAsync
// answer these calls; their results map one to one onto SpeedTestResult.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace launcher::application {

// One mirror's measurement.
struct SpeedTestResult {
    std::string Mirror;
    double SpeedMbps = 0;  // megabits (10^6 bits) per second
    std::int64_t Bytes = 0;
    std::int64_t ElapsedMs = 0;
    bool Success = false;                // the whole test file arrived within the time limit
    std::optional<std::string> Error;    // "404", "timeout" or the failure's message
};

class ISpeedTestMeasurement {
public:
    using MirrorStarted = std::function<void(int index, int total, const std::string& mirror)>;
    using MirrorCompleted = std::function<void(const SpeedTestResult& result)>;

    virtual ~ISpeedTestMeasurement() = default;
    // The mirror base addresses the DNS TXT records of `domain` list; empty when none.
    virtual std::vector<std::string> GetMirrors(const std::string& domain) = 0;
    // Downloads testFileName from each mirror in turn, at most timeoutSeconds each, calling
    // onStart (index from 1) before and onComplete after each one; one result per mirror,
    // in mirror order.
    virtual std::vector<SpeedTestResult> BenchmarkMirrors(const std::vector<std::string>& mirrors,
                                                          const std::string& testFileName, int timeoutSeconds,
                                                          const MirrorStarted& onStart,
                                                          const MirrorCompleted& onComplete) = 0;
};

}  // namespace launcher::application
