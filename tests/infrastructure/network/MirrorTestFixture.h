/*
 * Provides the common ground for tests that move real bytes over HTTPS. A test puts files and
 * faults on the server, then calls Service with the base URLs it wants; these travel through a
 * fake DNS record into a new DownloadService. Services built by one test share its log and
 * settings store, so a changed setting reaches a service that already exists. ProgressLog collects
 * what a transfer reports for checking afterwards.
 */
#pragma once
// A download service wired to the local test mirror with short time limits, a temporary
// folder and a settings store of its own. Every test ends by checking that the access key
// reached no log line.
#include <gtest/gtest.h>

#include <iostream>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NetworkTestSupport.h"
#include "launcher/core/Progress.h"
#include "launcher/infrastructure/network/DownloadService.h"
#include "launcher/infrastructure/persistence/OptionsRepository.h"
#include "mirror/TestMirror.h"
#include "support/TempDir.h"

namespace launcher::tests::network {

using namespace std::chrono_literals;
using infrastructure::network::DownloadProgress;
using infrastructure::network::DownloadResult;
using infrastructure::network::DownloadService;
using infrastructure::network::HttpClient;
using infrastructure::network::HttpClientSettings;
using mirror::MirrorFault;
using mirror::TestMirror;

// Keeps every progress report.
class ProgressLog : public core::IProgress<DownloadProgress> {
public:
    // Locked because a transfer may run on another thread than the test, as the pause test does
    // with std::async.
    void Report(const DownloadProgress& value) override {
        std::lock_guard lock(_lock);
        _reports.push_back(value);
    }
    // Returns a copy taken under the lock, so the caller can walk through it while further reports
    // arrive.
    std::vector<DownloadProgress> Reports() const {
        std::lock_guard lock(_lock);
        return _reports;
    }

private:
    mutable std::mutex _lock;
    std::vector<DownloadProgress> _reports;
};

// Builds binary content as a string, so that it can be given to AddFile and compared directly with
// the text read back from disk.
inline std::string Pattern(size_t size, uint32_t seed = 7) {
    const auto bytes = RandomBytes(size, seed);
    return std::string(bytes.begin(), bytes.end());
}

class MirrorTest : public ::testing::Test {
protected:
    // Tests depend on these limits. For example, a pause of 1500 ms must exceed the 600 ms stall
    // time, and a header delay of 10 s must exceed the 1500 ms header time. Check the sleeps and
    // time bounds in the tests before changing a value here.
    static HttpClientSettings ShortSettings(std::string key = TestAccessKey) {
        HttpClientSettings s;
        s.AccessKey = std::move(key);
        s.ExtraCaFile = TestMirror::CaFile();
        s.ConnectTimeout = 2s;
        s.HeaderTimeout = 1500ms;
        s.StallTimeout = 600ms;
        s.TextTimeout = 1s;
        s.PollInterval = 20ms;
        return s;
    }

    void TearDown() override {
        EXPECT_FALSE(log.sink->Contains(TestAccessKey)) << "the access key reached the log";
        // The captured log is printed only for a failed test, including one that failed on the key
        // check just above.
        if (HasFailure())
            for (const auto& line : log.sink->Messages()) std::cerr << "  log: " << line << "\n";
    }

    // A service whose DNS answers the given mirror bases (";"-joined into one record).
    std::unique_ptr<DownloadService> Service(const std::vector<std::string>& mirrors, bool noDownloadCache = false,
                                             HttpClientSettings settings = ShortSettings()) {
        // Two mirrors A and B become the single record "A;B"; the separator is added only once
        // something precedes it.
        std::string record;
        for (const auto& m : mirrors) record += (record.empty() ? "" : ";") + m;
        // No mirrors means no record at all, not one empty record. The member is replaced on each
        // call, so it belongs to the service built last and is null before the first call.
        dns = std::make_shared<FakeDnsProvider>(mirrors.empty() ? std::vector<std::string>{} : std::vector<std::string>{record});
        return std::make_unique<DownloadService>(
            std::make_shared<HttpClient>(std::move(settings)),
            std::make_shared<infrastructure::network::dns::DnsMirrorProvider>(
                std::vector<std::shared_ptr<infrastructure::network::dns::IDnsProvider>>{dns}),
            store, log.logger, noDownloadCache, "mirrors.test");
    }

    // The value is matched exactly by the service: "Low" limits the speed, "low" does not.
    void SetSpeedLimit(const std::string& value) {
        store->SetAsync(infrastructure::persistence::OptionsRepository::DownloadSpeedLimitKey, value);
    }

    TestMirror server{TestMirror::Options{.AccessKey = TestAccessKey}};
    TempDir dir;
    CapturedLog log;
    std::shared_ptr<FakeDnsProvider> dns;
    // Its initializer uses dir, so it must stay declared after it.
    std::shared_ptr<infrastructure::persistence::OptionsRepository> store =
        std::make_shared<infrastructure::persistence::OptionsRepository>(infrastructure::logging::Logger(),
                                                                         dir / "launcher-settings.json");
};

}  // namespace launcher::tests::network
