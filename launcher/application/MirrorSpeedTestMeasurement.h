#pragma once
#include "launcher/application/ISpeedTestMeasurement.h"
#include "launcher/infrastructure/network/HttpClientSettings.h"
#include "launcher/infrastructure/network/dns/DnsMirrorProvider.h"

namespace launcher::application {

// The speed test's measurement over the download engine: a DnsMirrorProvider without a logger
// and NetworkUtils' benchmark, neither logging nor cancellable (the mode runs before logging).
class MirrorSpeedTestMeasurement final : public ISpeedTestMeasurement {
public:
    // The installation's resolvers, access key and CA file.
    MirrorSpeedTestMeasurement();
    MirrorSpeedTestMeasurement(infrastructure::network::dns::DohSettings dohSettings,
                               infrastructure::network::HttpClientSettings httpSettings);

    std::vector<std::string> GetMirrors(const std::string& domain) override;
    std::vector<MirrorSpeedResult> BenchmarkMirrors(const std::vector<std::string>& mirrors,
                                                    const std::string& testFileName, int timeoutSeconds,
                                                    const MirrorStarted& onStart,
                                                    const MirrorCompleted& onComplete) override;

private:
    infrastructure::network::dns::DnsMirrorProvider _mirrorProvider;
    infrastructure::network::HttpClientSettings _httpSettings;
};

}  // namespace launcher::application
