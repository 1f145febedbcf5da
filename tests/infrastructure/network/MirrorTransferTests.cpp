/*
 * Runs single-address downloads against the local mirror and checks the file on disk, the progress
 * reports, the requests received and the log. Each test sets a fault on the server, often leaves a
 * partial file at the target, and then calls Fetch, which bypasses the choice of mirrors. Outcomes
 * come in two forms that the tests keep apart: a returned DownloadResult, or an exception for
 * errors such as stalls and bad statuses. Faults and target files outlive a call, so tests with
 * several steps reset them in between. The last test covers text downloads, whose rules differ in
 * places.
 */
#include <cerrno>
#include <future>
#include <thread>

#include "MirrorTestFixture.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/network/DownloadStalledException.h"
#include "launcher/infrastructure/network/PauseTokenSource.h"
#include "launcher/infrastructure/network/TaskCanceled.h"
#include "launcher/infrastructure/network/dns/HttpRequestError.h"

namespace launcher::tests::network {
namespace {
using core::CancellationTokenSource;
using infrastructure::network::DownloadStalledException;
using infrastructure::network::PauseTokenSource;
using infrastructure::network::TaskCanceled;
using infrastructure::network::dns::HttpRequestError;

// Three full MiB and 123 bytes, 3145851 in all. The odd tail keeps the final progress report apart
// from the one at the third MiB.
constexpr size_t FileSize = 3 * 1024 * 1024 + 123;

class TransferTest : public MirrorTest {
protected:
    void SetUp() override {
        content = Pattern(FileSize);
        server.AddFile("f.bin", content);
        service = Service({server.BaseUrl(0)});
        std::filesystem::create_directories(target.parent_path());
    }
    // The host index picks one of the mirror's addresses; the tests use it to see which address a
    // request reached.
    std::string Url(int host = 0) const { return server.BaseUrl(host) + "/f.bin"; }
    DownloadResult Fetch(ProgressLog* progress = nullptr, const core::CancellationToken& token = {},
                         const infrastructure::network::PauseToken& pause = {}) {
        // Calls the one address directly, so a failure reaches the test as it is, with no other
        // mirror tried.
        return service->DownloadFromUrlAsync(Url(), target, progress, token, pause);
    }

    std::string content;
    std::unique_ptr<DownloadService> service;
    // Initialized from dir, which belongs to the base class and therefore already exists.
    std::filesystem::path target = dir / "sub" / "f.bin";
};

TEST_F(TransferTest, FreshDownloadReportsAtStartPerMebibyteAndAtTheEnd) {
    ProgressLog progress;
    EXPECT_EQ(Fetch(&progress), DownloadResult::Successful());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of binary data on a
    // mismatch.
    EXPECT_TRUE(ReadText(target) == content);
    const auto reports = progress.Reports();
    // One report at the start, one for each of the three full MiB, and one at the end.
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_EQ(reports.front().BytesDownloaded, 0);
    EXPECT_EQ(reports.front().TotalBytes, static_cast<int64_t>(FileSize));
    // The report with index 2 must show at least 2 << 20 = 2097152 bytes. It is a lower bound
    // because the block of data that crosses a mark may run past it.
    for (size_t i = 1; i + 1 < reports.size(); ++i) EXPECT_GE(reports[i].BytesDownloaded, static_cast<int64_t>(i) << 20);
    EXPECT_EQ(reports.back().BytesDownloaded, static_cast<int64_t>(FileSize));
    EXPECT_EQ(reports.back().BytesPerSecond, 0);
    const auto requests = server.RequestsFor("f.bin");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].Range.empty());
    EXPECT_TRUE(requests[0].AccessKeyMatches);
}

TEST_F(TransferTest, ResumeAsksForTheRestAndAppends) {
    WriteText(target, content.substr(0, 1000));
    ProgressLog progress;
    EXPECT_EQ(Fetch(&progress), DownloadResult::Successful());
    EXPECT_TRUE(ReadText(target) == content);
    // Bytes 0 to 999 are on disk, so the next one needed has offset 1000.
    EXPECT_EQ(server.RequestsFor("f.bin").at(0).Range, "bytes=1000-");
    // Progress counts the bytes already on disk, so a resumed download does not start again from
    // zero.
    EXPECT_EQ(progress.Reports().front().BytesDownloaded, 1000);
}

TEST_F(TransferTest, EmptyDestinationSendsNoRangeAndIsReplaced) {
    WriteText(target, "");
    EXPECT_EQ(Fetch(), DownloadResult::Successful());
    // A file of zero bytes leaves nothing to resume, so the request is the same as for a missing
    // file.
    EXPECT_TRUE(server.RequestsFor("f.bin").at(0).Range.empty());
    EXPECT_TRUE(ReadText(target) == content);
}

TEST_F(TransferTest, RangeNotSatisfiableOutcomes) {
    // Local file of the server's size: done, untouched, no report.
    WriteText(target, content);
    ProgressLog progress;
    EXPECT_EQ(Fetch(&progress), DownloadResult::Successful());
    // Nothing was transferred, so even the report at the start is left out.
    EXPECT_TRUE(progress.Reports().empty());
    EXPECT_TRUE(ReadText(target) == content);
    EXPECT_TRUE(log.Has("Assuming download complete."));
    // Longer than the server's copy: deleted, failure with 416.
    WriteText(target, content + "tail");
    // A local file longer than the server's cannot be a beginning of it. Deleting it keeps a later
    // attempt from asking for the same impossible range again.
    EXPECT_EQ(Fetch(), DownloadResult::Failed(416));
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(TransferTest, AnswerThatIgnoresTheRangeRestartsTheFile) {
    server.SetFault("f.bin", {.IgnoreRange = true});
    WriteText(target, "garbage that must go");
    ProgressLog progress;
    EXPECT_EQ(Fetch(&progress), DownloadResult::Successful());
    EXPECT_TRUE(ReadText(target) == content);
    // The server sent the whole body, so appending would leave the old text in front of it. The
    // first report shows that counting restarted at 0 instead of at the old size.
    EXPECT_EQ(progress.Reports().front().BytesDownloaded, 0);
}

TEST_F(TransferTest, RangeStartingElsewhereIsRefusedNotSpliced) {
    server.SetFault("f.bin", {.RangeStartShift = 10});
    WriteText(target, content.substr(0, 500));
    // The answer covers a range that starts 10 bytes away from the requested offset 500. Appending
    // it would damage the file, so the call fails before writing and the 500 bytes stay as they
    // were.
    EXPECT_THROW(Fetch(), HttpRequestError);
    EXPECT_TRUE(ReadText(target) == content.substr(0, 500));
}

TEST_F(TransferTest, TotalsWhenTheServerOmitsLengths) {
    server.SetFault("f.bin", {.OmitCompleteLength = true});
    WriteText(target, content.substr(0, 4096));
    ProgressLog resumed;
    EXPECT_EQ(Fetch(&resumed), DownloadResult::Successful());
    // The total is still that of the whole file: 4096 bytes on disk plus 3141755 to come make
    // 3145851, not just the remainder.
    EXPECT_EQ(resumed.Reports().front().TotalBytes, static_cast<int64_t>(FileSize));

    // Without this the next call would resume the finished file instead of making a fresh
    // download.
    std::filesystem::remove(target);
    server.SetFault("f.bin", {.OmitContentLength = true});
    ProgressLog unknown;
    EXPECT_EQ(Fetch(&unknown), DownloadResult::Successful());
    EXPECT_TRUE(ReadText(target) == content);
    // -1 stands for an unknown total; the byte count is still exact.
    EXPECT_EQ(unknown.Reports().back().TotalBytes, -1);
    EXPECT_EQ(unknown.Reports().back().BytesDownloaded, static_cast<int64_t>(FileSize));
}

TEST_F(TransferTest, BodyOfUnknownLengthCutShortIsNoSuccess) {
    // Without a length only the chunked encoding's end tells a whole body from a lost connection.
    server.SetFault("f.bin", {.OmitContentLength = true, .CutAfter = 100000});
    EXPECT_THROW(Fetch(), HttpRequestError);
    // With a known length the completion line does appear before the error, as the next test
    // shows; here it must not.
    EXPECT_FALSE(log.Has("Download completed:"));
    EXPECT_EQ(std::filesystem::file_size(target), 100000u) << "the partial file stays";
}

TEST_F(TransferTest, BodyOneByteShortIsIncompleteAfterTheCompletionLine) {
    server.SetFault("f.bin", {.CutAfter = static_cast<int64_t>(FileSize) - 1});
    // Caught by hand because the message text is checked too, which EXPECT_THROW cannot do.
    try {
        Fetch();
        FAIL() << "no error";
    } catch (const core::IoError& ex) {
        EXPECT_EQ(std::string(ex.what()), "Download incomplete: received " + std::to_string(FileSize - 1) +
                                              " bytes, expected " + std::to_string(FileSize) + " bytes");
    }
    EXPECT_EQ(std::filesystem::file_size(target), FileSize - 1) << "the partial file stays";
    const auto messages = log.sink->Messages();
    auto at = [&](const std::string& text) {
        return std::find_if(messages.begin(), messages.end(), [&](const std::string& m) { return m.find(text) != std::string::npos; });
    };
    ASSERT_NE(at("Download completed:"), messages.end());
    // Iterators into one vector compare by position, so the smaller one belongs to the line logged
    // earlier.
    EXPECT_LT(at("Download completed:"), at("Download incomplete: downloaded"));
}

TEST_F(TransferTest, LongerBodyThanDeclaredNeverLandsInTheFile) {
    server.SetFault("f.bin", {.ExtraBytes = 5000});
    // The declared length decides: the surplus 5000 bytes are dropped and the download still
    // counts as a success.
    EXPECT_EQ(Fetch(), DownloadResult::Successful());
    EXPECT_TRUE(ReadText(target) == content);
}

TEST_F(TransferTest, StallsAfterHeadersAndMidBody) {
    for (const int64_t after : {int64_t{0}, int64_t{200000}}) {
        // Each round needs a fresh download, since bytes left by an earlier one would be resumed
        // and counted in BytesDownloaded. Removing a file that does not exist is no error.
        std::filesystem::remove(target);
        server.SetFault("f.bin", {.StallAfter = after, .StallFor = 5s});
        try {
            Fetch();
            FAIL() << "no stall at " << after;
        } catch (const DownloadStalledException& ex) {
            // The wording names 5 seconds although the fixture sets the stall time to 600 ms, so
            // the text does not follow the setting.
            EXPECT_EQ(std::string(ex.what()), "Download stalled - no data received for 5 seconds. Possible DPI throttling.");
            EXPECT_EQ(ex.Url(), Url());
            EXPECT_EQ(ex.BytesDownloaded(), after);
            EXPECT_EQ(ex.TotalBytes(), static_cast<int64_t>(FileSize));
        }
    }
}

TEST_F(TransferTest, HeadersThatNeverComeEndLikeAStall) {
    server.SetFault("f.bin", {.DelayHeaders = 10s});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(Fetch(), DownloadStalledException);
    // The bound lies between the 1500 ms header time and the 10 s delay, so passing it shows that
    // the client's own limit ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(TransferTest, PauseLongerThanTheStallTimeIsNoStall) {
    // At 4 MiB per second the file takes about 0.75 s, so the pause set after 150 ms falls in the
    // middle of the body.
    server.SetFault("f.bin", {.DripBytesPerSecond = 4 * 1024 * 1024});
    PauseTokenSource pause;
    ProgressLog progress;
    auto running = std::async(std::launch::async, [&] { return Fetch(&progress, {}, pause.Token()); });
    std::this_thread::sleep_for(150ms);
    pause.SetIsPaused(true);
    std::this_thread::sleep_for(1500ms);  // well past the 600 ms stall time
    const auto size = std::filesystem::file_size(target);
    std::this_thread::sleep_for(200ms);
    // The slack of 81920 bytes allows for data already on its way to the file when the size was
    // taken.
    EXPECT_LE(std::filesystem::file_size(target), size + 81920) << "nothing more is written while paused";
    // Must come before get(), which would otherwise wait for a download that is still paused.
    // get() also rethrows whatever the download threw.
    pause.SetIsPaused(false);
    EXPECT_EQ(running.get(), DownloadResult::Successful());
    EXPECT_TRUE(ReadText(target) == content);
}

TEST_F(TransferTest, CancellationBeforeHeadersRaisesAndDuringTheBodyFails) {
    {
        server.SetFault("f.bin", {.DelayHeaders = 5s, .Times = 1});
        CancellationTokenSource cancel;
        cancel.CancelAfter(200ms);
        // The headers are held back for 5 s, so the cancel at 200 ms comes before any answer and
        // is raised as an exception.
        EXPECT_THROW(Fetch(nullptr, cancel.Token()), TaskCanceled);
    }
    {
        server.SetFault("f.bin", {.DripBytesPerSecond = 1024 * 1024});
        CancellationTokenSource cancel;
        cancel.CancelAfter(300ms);
        const auto start = std::chrono::steady_clock::now();
        // The file needs about 3 s at 1 MiB per second, so the cancel at 300 ms arrives during the
        // body. From then on it is a returned failure, not an exception.
        EXPECT_EQ(Fetch(nullptr, cancel.Token()), DownloadResult::Failed());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_TRUE(log.Has("Download task cancelled - Url: " + Url()));
    }
    {
        // Cancelled while paused.
        server.SetFault("f.bin", {.DripBytesPerSecond = 1024 * 1024});
        PauseTokenSource pause;
        pause.SetIsPaused(true);
        CancellationTokenSource cancel;
        cancel.CancelAfter(300ms);
        // Nobody lifts the pause, so the cancellation itself has to end the wait. The log wording
        // here differs from that of a cancel during the transfer.
        EXPECT_EQ(Fetch(nullptr, cancel.Token(), pause.Token()), DownloadResult::Failed());
        EXPECT_TRUE(log.Has("Download cancelled - Url: " + Url()));
    }
}

TEST_F(TransferTest, ErrorStatusesKeepThePartialFileAsItWas) {
    struct Case {
        int status;
        // Empty for a status that comes back as a result; otherwise the code expected in the
        // exception. Only 404 is of the first kind here.
        std::optional<int> raised;
    } cases[] = {{404, std::nullopt}, {500, 500}, {503, 503}, {302, 302}};
    for (const auto& c : cases) {
        // Written anew for each status, so every round starts from the same partial file.
        WriteText(target, "partial");
        server.SetFault("f.bin", {.Status = c.status});
        if (c.raised) {
            try {
                Fetch();
                ADD_FAILURE() << c.status;
            } catch (const HttpRequestError& ex) {
                EXPECT_EQ(ex.StatusCode(), c.raised);
            }
        } else {
            EXPECT_EQ(Fetch(), DownloadResult::Failed(404));
        }
        EXPECT_EQ(ReadText(target), "partial") << c.status;
    }
}

TEST_F(TransferTest, ErrorAnswerWhoseBodyStallsEndsWithinTheStallTime) {
    // The status is known at the headers; its body is only read to keep the connection.
    server.SetFault("f.bin", {.StallAfter = 0, .StallFor = 10s, .Status = 404});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(), DownloadResult::Failed(404));
    // The limit of 3 s leaves room for the 600 ms stall time but not for the 10 s during which the
    // server is silent.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(TransferTest, AccessKeyIsSentOnlyWhenConfiguredAndCheckedByTheMirror) {
    struct Case {
        std::string key;
        int status;
    } cases[] = {{"", 401}, {"ffffffff-0000-1111-2222abcd3333-4444-5555", 403}};
    for (const auto& c : cases) {
        // A second service with its own key; the fixture's service keeps the valid one. The mirror
        // answers 401 to a missing key and 403 to a wrong one.
        auto other = Service({server.BaseUrl(0)}, false, ShortSettings(c.key));
        try {
            other->DownloadFromUrlAsync(Url(), target, nullptr, {}, {});
            ADD_FAILURE() << c.status;
        } catch (const HttpRequestError& ex) {
            EXPECT_EQ(ex.StatusCode(), c.status);
        }
        // An empty key must leave the key out of the request altogether, not send it with an empty
        // value.
        EXPECT_EQ(server.Requests().back().HasAccessKey, !c.key.empty());
    }
}

TEST_F(TransferTest, OnlyHttpsIsSpokenAndNoRedirectIsFollowed) {
    server.SetFault("f.bin", {.RedirectToOtherHost = true});
    EXPECT_THROW(Fetch(), HttpRequestError);
    // Following the redirect would hand the key to another host, so the request must not appear at
    // any address but the first.
    for (const auto& r : server.Requests()) EXPECT_EQ(r.Host, 0) << "the key went to the other address";
    for (const std::string& address : {"http://127.0.0.1:" + std::to_string(server.Port(0)) + "/f.bin",
                                      "file://" + (dir / "x").string()}) {
        // Forgets earlier requests, so that the emptiness check below speaks only for this
        // address.
        server.ClearRequests();
        EXPECT_THROW(service->DownloadFromUrlAsync(address, target, nullptr, {}, {}), HttpRequestError) << address;
        EXPECT_TRUE(server.Requests().empty());
    }
}

TEST_F(TransferTest, SpeedLimitIsReadPerAttemptAndExact) {
    SetSpeedLimit("low");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(), DownloadResult::Successful());
    // The file would take about 1.5 s at the limited rate, so finishing within 1.2 s shows that no
    // limit was applied.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1200ms) << "\"low\" is no limit";

    std::filesystem::remove(target);
    // The same service object is used again, so the new value counts only if the setting is read
    // at each download.
    SetSpeedLimit("Low");  // 2 MiB/s: about 1.5 s for the file
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(), DownloadResult::Successful());
    // 3145851 bytes at 2097152 per second take 1.5 s; the bound of 1.3 s leaves some tolerance.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1300ms);
    EXPECT_TRUE(ReadText(target) == content);
}

TEST_F(TransferTest, NamesWithSpacesAndNonAsciiLettersArriveEncoded) {
    const std::string name = "game/\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5 1.bin";  // "Данные 1.bin"
    server.AddFile(name, "payload");
    // The address is passed unescaped. The mirror finds the file under its plain name only if the
    // client encodes the name correctly.
    EXPECT_EQ(service->DownloadFromUrlAsync(server.BaseUrl(0) + "/" + name, target, nullptr, {}, {}),
              DownloadResult::Successful());
    EXPECT_EQ(ReadText(target), "payload");
    // An existing "%20" is kept and does not become "%2520", so an address that is already escaped
    // can be passed again.
    EXPECT_EQ(HttpClient::EscapeUrl("https://h/a b%20\"x\".bin?q=1"), "https://h/a%20b%20%22x%22.bin?q=1");
    // A "%" that starts no escape is the name's own character.
    EXPECT_EQ(HttpClient::EscapeUrl("https://h/100%.bin?a=%2f%zz%4"), "https://h/100%25.bin?a=%2f%25zz%254");
}

TEST_F(TransferTest, TextDownloadOutcomes) {
    // The first three bytes are a UTF-8 byte order mark. It is stripped, since callers expect the
    // text to begin with its markup.
    server.AddFile("t.xml", "\xEF\xBB\xBF<a/>");
    const std::string url = server.BaseUrl(0) + "/t.xml";
    EXPECT_EQ(service->DownloadStringFromUrlAsync(url, {}), "<a/>");
    server.AddFile("empty.xml", "");
    // An empty document is a present but empty string, distinct from the missing value returned
    // when no text could be fetched.
    EXPECT_EQ(service->DownloadStringFromUrlAsync(server.BaseUrl(0) + "/empty.xml", {}), "");
    // For text a 404 is thrown, whereas a file download returns it as Failed(404).
    try {
        service->DownloadStringFromUrlAsync(server.BaseUrl(0) + "/missing.xml", {});
        ADD_FAILURE();
    } catch (const HttpRequestError& ex) {
        EXPECT_EQ(ex.StatusCode(), 404);
        EXPECT_EQ(std::string(ex.what()), "Resource not found: " + server.BaseUrl(0) + "/missing.xml");
    }
    server.SetFault("t.xml", {.Status = 500, .Times = 1});
    EXPECT_THROW(service->DownloadStringFromUrlAsync(url, {}), HttpRequestError);
    // An error status whose body is slow is still that error: a 404 blocks no mirror, a stall would.
    server.SetFault("t.xml", {.StallAfter = 0, .StallFor = 10s, .Status = 404, .Times = 1});
    try {
        service->DownloadStringFromUrlAsync(url, {});
        ADD_FAILURE() << "no error";
    } catch (const HttpRequestError& ex) {
        EXPECT_EQ(ex.StatusCode(), 404);
    }
    // Bytes keep coming, but the whole exchange is over its time.
    server.SetFault("t.xml", {.DripBytesPerSecond = 2, .Times = 1});
    // The body has 7 bytes including the byte order mark. At 2 per second it needs about 3.5 s,
    // well over the 1 s text limit.
    EXPECT_THROW(service->DownloadStringFromUrlAsync(url, {}), DownloadStalledException);
    EXPECT_TRUE(log.Has("String download stalled for 5s from " + url));
    // No server at all, or a cancelled call: no text.
    EXPECT_FALSE(service->DownloadStringFromUrlAsync("https://127.0.0.1:1/t.xml", {}).has_value());
    CancellationTokenSource cancel;
    cancel.Cancel();
    // A text call that is already cancelled returns no value, while a file download cancelled
    // before its headers throws TaskCanceled.
    EXPECT_FALSE(service->DownloadStringFromUrlAsync(url, cancel.Token()).has_value());
    EXPECT_TRUE(log.Has("Failed to download string from"));
}

}  // namespace
}  // namespace launcher::tests::network
