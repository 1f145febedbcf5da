#pragma once
// The mirror speed test: each mirror in turn fetches the test file over a connection cache of
// its own (connections live at most 10 s), counting and discarding the body. The time runs
// from before the request to the end of the body.
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/CancellationToken.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/network/HttpClientSettings.h"
#include "launcher/infrastructure/network/MirrorSpeedResult.h"

namespace launcher::infrastructure::network {

class NetworkUtils {
public:
    NetworkUtils() = delete;

    using MirrorStart = std::function<void(int index, int total, const std::string& mirror)>;
    using MirrorComplete = std::function<void(const MirrorSpeedResult& result)>;

    // One result per mirror, in input order. Raises OperationCanceled (and no list) when the
    // token fires. settings: the access key and CA file of the mirror requests.
    static std::vector<MirrorSpeedResult> BenchmarkMirrorsAsync(
        const std::vector<std::string>& mirrors, const std::string& testFileName, int timeoutSeconds = 30,
        const MirrorStart& onMirrorStart = {}, const MirrorComplete& onMirrorComplete = {},
        const logging::Logger& logger = {}, const core::CancellationToken& cancellationToken = {},
        const HttpClientSettings& settings = HttpClientSettings::FromInstallation());
};

}  // namespace launcher::infrastructure::network
