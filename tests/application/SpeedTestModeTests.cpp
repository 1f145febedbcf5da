/*
 * Runs the mirror speed test against a fake measurement and compares the printed text and the
 * returned exit code. SpeedTestMode::Run asks the measurement for mirrors, passes them to the
 * benchmark and prints progress from its two callbacks, then the ranked table and the winner.
 * Failing mirrors are part of a normal run that returns 0; having no mirrors, no measurement or an
 * exception returns 1. The layout is compared character by character, so a change of column widths
 * shows up here.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/application/SpeedTestMode.h"

using launcher::application::ISpeedTestMeasurement;
using launcher::application::SpeedTestMode;
using launcher::application::MirrorSpeedResult;

namespace {

// Longer than the 50 characters of the table's mirror column, so the table shows its first 47 and
// three dots, while the progress lines print it whole.
const std::string LongMirror = "https://a-mirror-with-a-rather-long-host-name.example.net/x/";  // 60 characters

// Answers with fixed mirrors and results, calling the callbacks as the benchmark does.
class FixedMeasurement final : public ISpeedTestMeasurement {
public:
    // Mirrors and Results belong together by index: the benchmark reads a mirror for each result,
    // so Mirrors must be at least as long as Results.
    std::vector<std::string> Mirrors;
    std::vector<MirrorSpeedResult> Results;
    bool Fail = false;
    std::string AskedDomain;
    std::string AskedFile;
    int AskedTimeout = 0;

    std::vector<std::string> GetMirrors(const std::string& domain) override {
        AskedDomain = domain;
        return Mirrors;
    }
    std::vector<MirrorSpeedResult> BenchmarkMirrors(const std::vector<std::string>& mirrors, const std::string& testFileName,
                                                  int timeoutSeconds, const MirrorStarted& onStart,
                                                  const MirrorCompleted& onComplete) override {
        AskedFile = testFileName;
        AskedTimeout = timeoutSeconds;
        // Thrown before any callback, so such a run prints no progress line.
        if (Fail) throw std::runtime_error("network stack gone");
        for (size_t i = 0; i < Results.size(); ++i) {
            // The number is counted from 1 and the total comes from the list passed in, which
            // gives prefixes like [1/5]. Each start is followed by its own completion, because
            // both write to the same output line.
            onStart(static_cast<int>(i + 1), static_cast<int>(mirrors.size()), mirrors[i]);
            onComplete(Results[i]);
        }
        return Results;
    }
};

MirrorSpeedResult Result(std::string mirror, double mbps, std::int64_t bytes, std::int64_t ms, bool success,
                       std::optional<std::string> error) {
    return {std::move(mirror), mbps, bytes, ms, success, std::move(error)};
}

// One result for each way of printing an outcome: success, a timeout with a partial measurement, a
// 404, another error text and a failure without text.
FixedMeasurement FiveMirrors() {
    FixedMeasurement measurement;
    measurement.Results = {
        Result("https://fast.example/", 123.456, 10485760, 680, true, std::nullopt),
        Result(LongMirror, 200.0, 5242880, 30000, false, "timeout"),
        Result("http://m2.example/", 0, 0, 50, false, "404"),
        Result("https://broken.example/", 0, 1024, 1250, false, "Response status code 503"),
        Result("https://quiet.example/", 0, 0, 0, false, std::nullopt),
    };
    // Derived from the results, so both lists keep the same length and order.
    for (const auto& result : measurement.Results) measurement.Mirrors.push_back(result.Mirror);
    return measurement;
}

const SpeedTestMode::Settings Settings{"Velmaride", "mirrors.example.com", '.'};

// The order follows speed alone: the timed-out mirror with 200 Mbps is ranked above the successful
// one with 123.46, yet the winner is the fastest that succeeded. The three at 0 Mbps keep their
// original order. Sizes divide by 1048576, so 10485760 bytes print as 10.00 MB; 1024 bytes round
// to 0.00 MB, while 0 bytes print as a dash.
TEST(SpeedTestMode, PrintsTheRunAndTheRankedTable) {
    auto measurement = FiveMirrors();
    std::ostringstream out;
    EXPECT_EQ(SpeedTestMode::Run(out, &measurement, Settings), 0);
    EXPECT_EQ(measurement.AskedDomain, "mirrors.example.com");
    EXPECT_EQ(measurement.AskedFile, "test.bin");
    EXPECT_EQ(measurement.AskedTimeout, 30);
    EXPECT_EQ(out.str(),
              "=== Mirror Speed Test ===\n"
              "Project: Velmaride\n"
              "DNS domain: mirrors.example.com\n"
              "Test file: test.bin\n"
              "\n"
              "Found 5 mirror(s):\n"
              "  - https://fast.example/\n"
              "  - " + LongMirror + "\n"
              "  - http://m2.example/\n"
              "  - https://broken.example/\n"
              "  - https://quiet.example/\n"
              "\n"
              "[1/5] https://fast.example/ ... 123.46 Mbps (10.00 MB in 0.68s)\n"
              "[2/5] " + LongMirror + " ... TIMEOUT (200.00 Mbps, 5.00 MB in 30.00s)\n"
              "[3/5] http://m2.example/ ... SKIP (404 - test file not found)\n"
              "[4/5] https://broken.example/ ... FAILED (Response status code 503)\n"
              "[5/5] https://quiet.example/ ... FAILED ()\n"
              "\n"
              "=== Results (sorted by speed) ===\n"
              "\n"
              "  #    Mirror                                                    Speed       Size     Time   Status\n"
              "  ---- -------------------------------------------------- ------------ ---------- -------- --------\n"
              "  1    https://a-mirror-with-a-rather-long-host-name.e...  200.00 Mbps    5.00 MB   30.00s  timeout\n"
              "  2    https://fast.example/                               123.46 Mbps   10.00 MB    0.68s       OK\n"
              "  3    http://m2.example/                                            -          -    0.05s      404\n"
              "  4    https://broken.example/                                       -    0.00 MB    1.25s Response status code 503\n"
              "  5    https://quiet.example/                                        -          -    0.00s     FAIL\n"
              "\n"
              "  Winner: https://fast.example/ (123.46 Mbps)\n"
              "\n");
}

TEST(SpeedTestMode, WithEveryMirrorFailingThereIsNoWinnerAndTheRunStillSucceeds) {
    auto measurement = FiveMirrors();
    // Turns the only success into a timeout, leaving no candidate for the winner line.
    measurement.Results[0].Success = false;
    measurement.Results[0].Error = "timeout";
    std::ostringstream out;
    EXPECT_EQ(SpeedTestMode::Run(out, &measurement, Settings), 0);
    EXPECT_EQ(out.str().find("Winner"), std::string::npos);
    // The last row is the mirror without an error text, and after it comes just the blank line, so
    // nothing replaces the missing winner.
    EXPECT_TRUE(out.str().ends_with("     FAIL\n\n"));
}

// 1234567890 / 1048576 is about 1177.376, printed as 1177,38 with no separator after the first 1.
// The table must use the same separator as the progress line.
TEST(SpeedTestMode, NumbersUseTheCulturesSeparatorWithoutGrouping) {
    MirrorSpeedResult result = Result("https://m.example/", 12.3456, 1234567890, 1500, true, std::nullopt);
    EXPECT_EQ(SpeedTestMode::FormatOutcome(result, ','), "12,35 Mbps (1177,38 MB in 1,50s)");
    EXPECT_NE(SpeedTestMode::FormatResults({result}, ',').find("  Winner: https://m.example/ (12,35 Mbps)"),
              std::string::npos);
}

TEST(SpeedTestMode, FailuresEndWithOne) {
    struct Case {
        FixedMeasurement measurement;
        // Passes a null pointer instead of the measurement, which Run must report as an error and
        // not dereference.
        bool none;
        std::string expected;
    };
    FixedMeasurement noMirrors;
    FixedMeasurement failing = FiveMirrors();
    failing.Fail = true;
    std::vector<Case> cases;
    // The default fake returns an empty mirror list; the expected text also fixes that the header
    // has been printed before the error.
    cases.push_back({noMirrors, false, "Test file: test.bin\n\nERROR: No mirrors found via DNS\n"});
    cases.push_back({failing, false, "\nERROR: network stack gone\n   at std::runtime_error: network stack gone\n"});
    cases.push_back({FixedMeasurement{}, true, "\nERROR: The mirror benchmark is not part of this build\n"});
    for (auto& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(SpeedTestMode::Run(out, c.none ? nullptr : &c.measurement, Settings), 1);
        // Only a part is compared, since the header lines come first; the full output is printed
        // when the part is not found.
        EXPECT_NE(out.str().find(c.expected), std::string::npos) << out.str();
    }
}

}  // namespace
