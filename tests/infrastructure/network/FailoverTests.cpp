/*
 * Exercises downloads that move from one mirror to the next. A service gets a list of mirror bases
 * on a local server, the server is told to misbehave on chosen paths, and the tests check the
 * result, the file on disk, the requests received and which hosts count as failed. Blocking works
 * by host and lasts across calls on the same service, so the order of calls within a test matters.
 * Missing files, local disk errors and cancellation are kept apart from mirror failures and block
 * nothing.
 */
#include <atomic>
#include <set>
#include <thread>

#include "MirrorTestFixture.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/infrastructure/network/LocalFileError.h"

namespace launcher::tests::network {
namespace {
using core::CancellationTokenSource;
using infrastructure::network::LocalFileError;

// Three mirror bases: two on 127.0.0.1 (paths a/ and b/), one on 127.0.0.2 (c/).
class FailoverTest : public MirrorTest {
protected:
    void SetUp() override {
        content = Pattern(300000, 11);
        for (const char* base : {"a", "b", "c"}) server.AddFile(std::string(base) + "/f.bin", content);
        a = server.BaseUrl(0) + "/a";
        // This base ends in a slash and the others do not; the same file name must resolve under
        // both forms.
        b = server.BaseUrl(0) + "/b/";
        c = server.BaseUrl(1) + "/c";
    }
    std::string content;
    std::string a, b, c;
    std::filesystem::path target = dir / "f.bin";
};

TEST_F(FailoverTest, FailureBlocksTheHostForEveryLaterCandidate) {
    auto service = Service({a, b, c});
    server.SetFault("a/f.bin", {.Status = 500});
    EXPECT_EQ(service->DownloadFileAsync("f.bin", target), DownloadResult::Successful());
    EXPECT_TRUE(ReadText(target) == content);
    EXPECT_TRUE(server.RequestsFor("b/f.bin").empty()) << "same host as the failed mirror";
    EXPECT_EQ(server.RequestsFor("c/f.bin").size(), 1u);
    EXPECT_TRUE(log.Has("Mirror 1/3 failed: " + a + "/f.bin, trying next"));
    EXPECT_TRUE(service->IsMirrorFailed(b));

    // A later download skips the blocked host without a word.
    server.ClearRequests();
    // Empties the log so that the count below covers only the second download.
    log.sink->Clear();
    EXPECT_EQ(service->DownloadFileAsync("f.bin", dir / "second.bin"), DownloadResult::Successful());
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(log.CountOf("failed"), 0u);
    service->ResetBlockedMirrors();
    EXPECT_FALSE(service->IsMirrorFailed(a));
}

TEST_F(FailoverTest, NotFoundBlocksNothingAndIsTheLastStatus) {
    auto service = Service({a, c});
    server.SetFault("a/f.bin", {.Status = 404});
    server.SetFault("c/f.bin", {.Status = 404});
    EXPECT_EQ(service->DownloadFileAsync("f.bin", target), DownloadResult::Failed(404, true));
    EXPECT_FALSE(service->IsMirrorFailed(a));
    EXPECT_FALSE(service->IsMirrorFailed(c));
    EXPECT_EQ(log.CountOf("File not found (404) at"), 2u);

    server.SetFault("c/f.bin", {.Status = 503});
    // Now c fails with 503 and is blocked, but the result still carries the 404 that a gave before
    // it. A server error does not replace an earlier 404.
    EXPECT_EQ(service->DownloadFileAsync("f.bin", target), DownloadResult::Failed(404, true));
    EXPECT_TRUE(service->IsMirrorFailed(c));
    EXPECT_TRUE(log.Has("All mirrors exhausted for f.bin after 2 attempts"));
    // Every candidate blocked or failing without a 404: status 0.
    EXPECT_EQ(service->DownloadFileAsync("f.bin", target), DownloadResult::Failed(404, true));
    // Clearing the server's faults does not lift the block on c, which the service holds. Only a
    // is left, and its 500 is not passed on as a status, so the result is 0.
    server.ClearFaults();
    server.SetFault("a/f.bin", {.Status = 500});
    EXPECT_EQ(service->DownloadFileAsync("f.bin", target), DownloadResult::Failed(0, true));
}

TEST_F(FailoverTest, CutBodyIsResumedByTheNextMirror) {
    auto service = Service({a, c});
    server.SetFault("a/f.bin", {.CutAfter = 100000});
    EXPECT_EQ(service->DownloadFileAsync("f.bin", target), DownloadResult::Successful());
    // Comparing inside EXPECT_TRUE keeps two 300000-byte strings out of a failure message.
    EXPECT_TRUE(ReadText(target) == content);
    // The first 100000 bytes from a stay on disk and c is asked only for the rest. The comparison
    // of the content shows that the two parts join without a gap or overlap.
    EXPECT_EQ(server.RequestsFor("c/f.bin").at(0).Range, "bytes=100000-");
    EXPECT_TRUE(service->IsMirrorFailed(a));
}

TEST_F(FailoverTest, StalledMirrorIsLeftForTheNext) {
    auto service = Service({a, c});
    // The connection stays open but silent for 5 s, so the transfer has to be given up for lack of
    // data, not because of an error from the server.
    server.SetFault("a/f.bin", {.StallAfter = 50000, .StallFor = 5s});
    EXPECT_EQ(service->DownloadFileAsync("f.bin", target), DownloadResult::Successful());
    EXPECT_TRUE(ReadText(target) == content);
    EXPECT_TRUE(service->IsMirrorFailed(a));
}

TEST_F(FailoverTest, LocalFileLongerThanTheMirrorsCopyStartsOverWithoutBlocking) {
    auto service = Service({a, c});
    // The file is six bytes longer than the mirror's copy, so there is nothing to resume. The
    // request to c must come without a Range, and a is not blocked because the local file was the
    // cause.
    WriteText(target, content + "longer");
    EXPECT_EQ(service->DownloadFileAsync("f.bin", target), DownloadResult::Successful());
    EXPECT_TRUE(ReadText(target) == content);
    EXPECT_FALSE(service->IsMirrorFailed(a));
    EXPECT_TRUE(server.RequestsFor("c/f.bin").at(0).Range.empty());
}

TEST_F(FailoverTest, FullDiskIsNoMirrorFailure) {
    auto service = Service({a, c});
    try {
        // On Linux, writing to /dev/full fails with "no space left on device", which gives a full
        // disk without filling one.
        service->DownloadFileAsync("f.bin", "/dev/full");
        FAIL() << "no error";
    } catch (const LocalFileError& ex) {
        EXPECT_TRUE(ex.IsDiskFull());
    }
    EXPECT_FALSE(service->IsMirrorFailed(a));
    EXPECT_FALSE(service->IsMirrorFailed(c));
    // Another mirror could not help with a full disk, so the error leaves the loop as an exception
    // and c is not tried.
    EXPECT_TRUE(server.RequestsFor("c/f.bin").empty());
    EXPECT_TRUE(log.Has("Disk space error during download"));
}

TEST_F(FailoverTest, RedirectThatWouldCarryTheKeyElsewhereIsRefused) {
    auto service = Service({a});
    server.SetFault("a/f.bin", {.RedirectToOtherHost = true});
    EXPECT_EQ(service->DownloadFileAsync("f.bin", target), DownloadResult::Failed(0, true));
    // The other host must not see even one request, since following the redirect would hand it the
    // access key.
    for (const auto& r : server.Requests()) EXPECT_EQ(r.Host, 0);
    EXPECT_TRUE(service->IsMirrorFailed(a));
}

TEST_F(FailoverTest, UnsafeMirrorsFromDnsAreRefusedWithoutARequest) {
    const std::string http = "http://127.0.0.2:" + std::to_string(server.Port(1)) + "/c";
    // The first two entries are refused by their scheme before anything is sent, so the one
    // request counted below is the one to a. The http entry is also marked as failed.
    auto service = Service({http, "file://" + dir.path().string(), a});
    EXPECT_EQ(service->DownloadFileAsync("f.bin", target), DownloadResult::Successful());
    EXPECT_TRUE(server.RequestsFor("c/f.bin").empty());
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(service->IsMirrorFailed(http));
}

TEST_F(FailoverTest, CancellationStopsTheLoopAndBlocksNothing) {
    auto service = Service({a, c});
    {
        // First case: the cancellation comes at 200 ms, while the client still waits for headers.
        server.SetFault("a/f.bin", {.DelayHeaders = 5s});
        CancellationTokenSource cancel;
        cancel.CancelAfter(200ms);
        EXPECT_EQ(service->DownloadFileAsync("f.bin", target, nullptr, cancel.Token()), DownloadResult::Failed());
        EXPECT_TRUE(log.Has("Download task cancelled for f.bin"));
    }
    {
        // Second case: the body is already flowing. At 50000 bytes per second the file would take
        // 6 s, so 300 ms falls in the middle of it, and a different log line is expected.
        server.SetFault("a/f.bin", {.DripBytesPerSecond = 50000});
        CancellationTokenSource cancel;
        cancel.CancelAfter(300ms);
        EXPECT_EQ(service->DownloadFileAsync("f.bin", target, nullptr, cancel.Token()), DownloadResult::Failed());
        EXPECT_TRUE(log.Has("Download cancelled for f.bin"));
    }
    EXPECT_FALSE(service->IsMirrorFailed(a));
    EXPECT_TRUE(server.RequestsFor("c/f.bin").empty());
}

TEST_F(FailoverTest, TextsFailOverAndEmptyTextsCountAsFailures) {
    // An empty text is answered with success by the server, yet the service treats it as a failure
    // and blocks a.
    server.AddFile("a/o.xml", "");
    server.AddFile("c/o.xml", "<options/>");
    auto service = Service({a, c});
    EXPECT_EQ(service->DownloadStringAsync("o.xml"), "<options/>");
    EXPECT_TRUE(service->IsMirrorFailed(a));
    // With a blocked, only c is asked; its 404 gives no value.
    EXPECT_FALSE(service->DownloadStringAsync("missing.xml").has_value());
    EXPECT_FALSE(service->IsMirrorFailed(c)) << "a 404 blocks nothing";
}

TEST_F(FailoverTest, NoDownloadCacheStampsFilesOnly) {
    server.AddFile("c/o.xml", "<options/>");
    // The second argument turns the download cache off. Downloaded files then get a query starting
    // with t=, while texts are requested without one.
    auto service = Service({c}, true);
    EXPECT_EQ(service->DownloadFileAsync("f.bin", target), DownloadResult::Successful());
    EXPECT_EQ(service->DownloadStringAsync("o.xml"), "<options/>");
    const auto file = server.RequestsFor("c/f.bin");
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0].Query.rfind("t=", 0), 0u);
    EXPECT_TRUE(server.RequestsFor("c/o.xml").at(0).Query.empty());
}

TEST_F(FailoverTest, DownloadsInTurnReuseTheirConnectionAndConcurrentOnesHoldTheirOwn) {
    auto service = Service({c});
    EXPECT_EQ(service->DownloadFileAsync("f.bin", dir / "1.bin"), DownloadResult::Successful());
    EXPECT_EQ(service->DownloadFileAsync("f.bin", dir / "2.bin"), DownloadResult::Successful());
    const auto inTurn = server.RequestsFor("c/f.bin");
    ASSERT_EQ(inTurn.size(), 2u);
    // An equal client port means that both requests came over the same TCP connection.
    EXPECT_EQ(inTurn[0].ClientPort, inTurn[1].ClientPort) << "the connection is kept";

    // Several callers at once (an update run beside a page's request): each transfer has a
    // connection to itself, never one that another thread is using.
    server.ClearRequests();
    // Slows each transfer to about half a second (300000 bytes at 600000 per second), so that the
    // three downloads overlap. Without this they could run one after another and share a
    // connection.
    server.SetFault("c/f.bin", {.DripBytesPerSecond = 600000});
    std::vector<std::thread> callers;
    // Atomic because the three threads count into it; the check itself is made after they have
    // been joined.
    std::atomic<int> good{0};
    // Each thread copies i, because the loop changes it while the threads run, and writes to a
    // file of its own.
    for (int i = 0; i < 3; ++i)
        callers.emplace_back([&, i] {
            const auto path = dir / ("c" + std::to_string(i) + ".bin");
            if (service->DownloadFileAsync("f.bin", path) == DownloadResult::Successful() && ReadText(path) == content)
                ++good;
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(good, 3);
    std::set<int> ports;
    for (const auto& r : server.RequestsFor("c/f.bin")) ports.insert(r.ClientPort);
    // Three different ports prove three connections.
    EXPECT_EQ(ports.size(), 3u);
}

TEST_F(FailoverTest, OptimizeRanksSuccessesFirstAndKeepsTheRest) {
    // Only c has the test file, so a and b cannot succeed. They are kept behind c in their former
    // order.
    server.AddFile("c/test.bin", Pattern(100000, 3));
    auto service = Service({a, b, c});
    service->OptimizeMirrorsAsync("test.bin");
    EXPECT_EQ(service->GetCdnMirrorsAsync(), (std::vector<std::string>{c, a, b}));
    EXPECT_TRUE(log.Has("Mirror optimization complete. Winner: " + c));
    EXPECT_TRUE(log.Has("  Mirror: " + c + " \xE2\x80\x94 "));

    // With the file gone no mirror succeeds, and the ranking from the first run must stay as it is
    // instead of falling back to the original order.
    server.RemoveFile("c/test.bin");
    log.sink->Clear();
    service->OptimizeMirrorsAsync("test.bin");
    EXPECT_TRUE(log.Has("Mirror optimization failed: no mirrors replied successfully."));
    EXPECT_EQ(service->GetCdnMirrorsAsync(), (std::vector<std::string>{c, a, b}));
}

}  // namespace
}  // namespace launcher::tests::network
