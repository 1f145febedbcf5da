#pragma once
// What the speed-test mode measures with: the mirrors from DNS and the sequential mirror
// benchmark (MirrorSpeedTestMeasurement: DnsMirrorProvider and NetworkUtils).
#include <functional>
#include <string>
#include <vector>

#include "launcher/infrastructure/network/MirrorSpeedResult.h"

namespace launcher::application {

using infrastructure::network::MirrorSpeedResult;

class ISpeedTestMeasurement {
public:
    using MirrorStarted = std::function<void(int index, int total, const std::string& mirror)>;
    using MirrorCompleted = std::function<void(const MirrorSpeedResult& result)>;

    virtual ~ISpeedTestMeasurement() = default;
    // The mirror base addresses the DNS TXT records of `domain` list; empty when none.
    virtual std::vector<std::string> GetMirrors(const std::string& domain) = 0;
    // Downloads testFileName from each mirror in turn, at most timeoutSeconds each, calling
    // onStart (index from 1) before and onComplete after each one; one result per mirror,
    // in mirror order.
    virtual std::vector<MirrorSpeedResult> BenchmarkMirrors(const std::vector<std::string>& mirrors,
                                                            const std::string& testFileName, int timeoutSeconds,
                                                            const MirrorStarted& onStart,
                                                            const MirrorCompleted& onComplete) = 0;
};

}  // namespace launcher::application
