/*
 * Measures mirrors with NetworkUtils::BenchmarkMirrorsAsync and checks the result made for each.
 * Mirrors are tested one after another in list order, with a callback before and after each test,
 * and a failing mirror yields a result with an error text instead of ending the run. Only
 * cancellation ends it early, by an exception. The fixture supplies the local server and short
 * time limits, and the last test checks the speed formula alone.
 */
#include "MirrorTestFixture.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/network/NetworkUtils.h"

namespace launcher::tests::network {
namespace {
using infrastructure::network::MirrorSpeedResult;
using infrastructure::network::NetworkUtils;

class BenchmarkTest : public MirrorTest {};

TEST_F(BenchmarkTest, OneResultPerMirrorInOrder) {
    server.AddFile("ok/test.bin", Pattern(200000));
    server.AddFile("slow/test.bin", Pattern(200000));
    server.AddFile("busy/test.bin", Pattern(10));
    // 200000 bytes at 20000 per second would take 10 s, far beyond the limit of 1 second given to
    // the call, so this mirror times out with part of the file read.
    server.SetFault("slow/test.bin", {.DripBytesPerSecond = 20000});
    server.SetFault("busy/test.bin", {.Status = 503});
    // The bases end in one slash, two or none, and the file name starts with one; each pair must
    // still be joined by a single slash.
    const std::vector<std::string> mirrors{server.BaseUrl(0) + "/missing/", server.BaseUrl(1) + "/ok//",
                                           server.BaseUrl(0) + "/slow", server.BaseUrl(0) + "/busy"};
    std::vector<std::string> started;
    std::vector<std::string> completed;
    const auto results = NetworkUtils::BenchmarkMirrorsAsync(
        mirrors, "/test.bin", 1, [&](int i, int n, const std::string& m) { started.push_back(std::to_string(i) + "/" + std::to_string(n) + " " + m); },
        [&](const MirrorSpeedResult& r) { completed.push_back(r.Mirror); }, log.logger, {}, ShortSettings());
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].Error, "404");
    EXPECT_EQ(results[0].Bytes, 0);
    EXPECT_EQ(results[0].SpeedMbps, 0);
    EXPECT_TRUE(results[1].Success);
    EXPECT_EQ(results[1].Bytes, 200000);
    EXPECT_GT(results[1].SpeedMbps, 0);
    EXPECT_EQ(results[2].Error, "timeout");
    EXPECT_GT(results[2].Bytes, 0);
    EXPECT_LT(results[2].Bytes, 200000);
    // A timed-out mirror still gets a speed, worked out from the bytes that did arrive and the
    // time spent.
    EXPECT_NEAR(results[2].SpeedMbps, MirrorSpeedResult::SpeedOf(results[2].Bytes, results[2].ElapsedMs), 1e-9);
    EXPECT_FALSE(results[3].Success);
    EXPECT_EQ(results[3].Error, "Response status code does not indicate success: 503 (Service Unavailable).");
    // The position passed to the callback counts from 1, and the mirror is given as it was listed,
    // with its trailing slash.
    EXPECT_EQ(started.front(), "1/4 " + mirrors[0]);
    EXPECT_EQ(completed, mirrors);
    EXPECT_EQ(server.RequestsFor("ok/test.bin").size(), 1u) << "one slash between base and name";
    EXPECT_TRUE(server.RequestsFor("ok/test.bin").at(0).AccessKeyMatches);
}

TEST_F(BenchmarkTest, EmptyListMakesNoRequestAndCancellationGivesNoList) {
    EXPECT_TRUE(NetworkUtils::BenchmarkMirrorsAsync({}, "test.bin", 30, {}, {}, {}, {}, ShortSettings()).empty());
    EXPECT_TRUE(server.Requests().empty());
    server.AddFile("test.bin", Pattern(100000));
    server.SetFault("test.bin", {.DripBytesPerSecond = 10000});
    core::CancellationTokenSource cancel;
    cancel.CancelAfter(200ms);
    // The first mirror would need 10 s for 100000 bytes, so the cancel at 200 ms strikes during
    // its test. The exception replaces the whole list; no partial results are returned.
    EXPECT_THROW(NetworkUtils::BenchmarkMirrorsAsync({server.BaseUrl(0), server.BaseUrl(1)}, "test.bin", 30, {}, {}, {},
                                                     cancel.Token(), ShortSettings()),
                 core::OperationCanceled);
    EXPECT_TRUE(server.RequestsFor("test.bin").size() == 1u) << "the second mirror is not tested";
}

TEST(MirrorSpeedResultTest, SpeedIsMegabitsPerSecondAndZeroWithoutTime) {
    // 1,000,000 bytes are 8,000,000 bits; sent in 1000 ms, that makes 8 megabits per second.
    EXPECT_DOUBLE_EQ(MirrorSpeedResult::SpeedOf(1'000'000, 1000), 8.0);
    // An elapsed time of zero gives a speed of 0 rather than an infinite one from the division.
    EXPECT_DOUBLE_EQ(MirrorSpeedResult::SpeedOf(1'000'000, 0), 0.0);
}

}  // namespace
}  // namespace launcher::tests::network
