/*
 * Connects the speed test to the download engine: one member finds the mirrors, and the HTTP
 * settings kept beside it go into each benchmark run.
 */
#include "launcher/application/MirrorSpeedTestMeasurement.h"

#include "launcher/infrastructure/network/NetworkUtils.h"

namespace launcher::application {

// Delegates to the other constructor, which takes settings directly, so both set up the members in
// one place.
MirrorSpeedTestMeasurement::MirrorSpeedTestMeasurement()
    : MirrorSpeedTestMeasurement(infrastructure::network::dns::DohSettings::FromInstallation(),
                                 infrastructure::network::HttpClientSettings::FromInstallation()) {}

// Both settings are taken by value and moved into the members, so the caller's objects need not
// outlive this one.
MirrorSpeedTestMeasurement::MirrorSpeedTestMeasurement(infrastructure::network::dns::DohSettings dohSettings,
                                                       infrastructure::network::HttpClientSettings httpSettings)
    : _mirrorProvider(infrastructure::logging::Logger(), std::move(dohSettings)), _httpSettings(std::move(httpSettings)) {}

// Despite the name of the method called, the finished list comes back directly, not a future.
std::vector<std::string> MirrorSpeedTestMeasurement::GetMirrors(const std::string& domain) {
    return _mirrorProvider.GetMirrorsAsync(domain);
}

std::vector<MirrorSpeedResult> MirrorSpeedTestMeasurement::BenchmarkMirrors(const std::vector<std::string>& mirrors,
                                                                            const std::string& testFileName,
                                                                            int timeoutSeconds,
                                                                            const MirrorStarted& onStart,
                                                                            const MirrorCompleted& onComplete) {
    // The callbacks and the timeout pass through unchanged; the two empty arguments leave their
    // parameters at default values.
    return infrastructure::network::NetworkUtils::BenchmarkMirrorsAsync(mirrors, testFileName, timeoutSeconds, onStart,
                                                                       onComplete, {}, {}, _httpSettings);
}

}  // namespace launcher::application
