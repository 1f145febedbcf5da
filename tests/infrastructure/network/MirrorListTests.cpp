/*
 * Checks how a download service gathers, orders, blocks and joins its mirrors, with no HTTP server
 * behind it. Static helpers are called directly, while the stateful cases go through a Service
 * that takes its mirrors from a scripted DNS provider. A mirror list is loaded on the first
 * request for it and then kept, so the order of calls within a test matters. Results are judged by
 * the returned lists, the number of DNS questions and the captured log lines.
 */
#include <gtest/gtest.h>

#include <thread>

#include "NetworkTestSupport.h"
#include "launcher/infrastructure/network/DownloadService.h"

namespace {
using namespace std::chrono_literals;
using launcher::infrastructure::network::DownloadResult;
using launcher::infrastructure::network::DownloadService;
using launcher::infrastructure::network::HttpClient;
using launcher::infrastructure::network::HttpClientSettings;
using launcher::infrastructure::network::dns::DnsMirrorProvider;
using launcher::tests::network::CapturedLog;
using launcher::tests::network::FakeDnsProvider;
using Texts = std::vector<std::string>;

// Member order matters: members are built from top to bottom, and the service takes both dns and
// log.logger in its constructor. The test keeps its own pointer to the provider so that it can
// count questions and change the answers later.
struct Service {
    std::shared_ptr<FakeDnsProvider> dns;
    CapturedLog log;
    DownloadService service;
    // One record may carry several mirrors separated by ";". An empty list of records stands for a
    // lookup that finds no mirror.
    explicit Service(Texts records, std::chrono::milliseconds delay = {})
        : dns(std::make_shared<FakeDnsProvider>(std::move(records), "FakeDnsProvider", delay)),
          service(std::make_shared<HttpClient>(HttpClientSettings{}),
                  std::make_shared<DnsMirrorProvider>(std::vector<std::shared_ptr<launcher::infrastructure::network::dns::IDnsProvider>>{dns}),
                  nullptr, log.logger, false, "mirrors.test") {}
};

TEST(MirrorListTest, MirrorKeyIsLowerCaseSchemeAndHost) {
    struct Case {
        const char* in;
        const char* key;
    } cases[] = {
        {"https://Mirror.Example:8443/game/", "https://mirror.example"},
        {"HTTPS://a.test/x?y=1", "https://a.test"},
        {"http://a.test", "http://a.test"},
        // A candidate for a file whose name holds spaces or non-ASCII letters keys on its host too.
        {"https://127.0.0.1:4000/a/My File.bin", "https://127.0.0.1"},
        {"https://Mirror.Example/\xD0\x94\xD0\xB0 \"x\".bin?t=1", "https://mirror.example"},
        {"options.v4.xml", "options.v4.xml"},
        {"not a url", "not a url"},
    };
    for (const auto& c : cases) EXPECT_EQ(DownloadService::GetBaseMirrorUrl(c.in), c.key) << c.in;
}

TEST(MirrorListTest, CandidatesJoinWithExactlyOneSlash) {
    const Texts mirrors{"https://a.test/", "https://b.test//prefix//", "https://c.test"};
    EXPECT_EQ(DownloadService::Candidates(mirrors, "//x/y.bin"),
              (Texts{"https://a.test/x/y.bin", "https://b.test//prefix/x/y.bin", "https://c.test/x/y.bin"}));
    // A name that is already an absolute URL is its own single candidate, and the mirrors are
    // ignored, with or without a path.
    EXPECT_EQ(DownloadService::Candidates(mirrors, "https://other.test/z"), (Texts{"https://other.test/z"}));
    EXPECT_EQ(DownloadService::Candidates(mirrors, "https://other.test"), (Texts{"https://other.test"}));
}

TEST(MirrorListTest, CacheBusterPicksTheSeparator) {
    EXPECT_EQ(DownloadService::WithCacheBuster("a/b.zst", 1700000000), "a/b.zst?t=1700000000");
    // The name already has a query, so the stamp is appended with "&"; a second "?" would become
    // part of the value of v.
    EXPECT_EQ(DownloadService::WithCacheBuster("a/b.zst?v=2", 5), "a/b.zst?v=2&t=5");
}

TEST(MirrorListTest, FirstNonEmptyAnswerIsKeptAndAnEmptyOneIsAskedAgain) {
    Service s({});
    EXPECT_TRUE(s.service.GetCdnMirrorsAsync().empty());
    EXPECT_TRUE(s.service.GetCdnMirrorsAsync().empty());
    // Two calls made two questions, so an empty answer is not remembered.
    EXPECT_EQ(s.dns->Calls(), 2);
    s.dns->SetRecords({"https://a.test;https://b.test"});
    EXPECT_EQ(s.service.GetCdnMirrorsAsync(), (Texts{"https://a.test", "https://b.test"}));
    s.dns->SetRecords({"https://z.test"});
    // The provider now answers z.test, but the list found by the third question is kept and no
    // fourth one is sent.
    EXPECT_EQ(s.service.GetCdnMirrorsAsync(), (Texts{"https://a.test", "https://b.test"}));
    EXPECT_EQ(s.dns->Calls(), 3);
}

TEST(MirrorListTest, AddMirrorFillsAnEmptyListSoDnsIsNeverAskedAgain) {
    Service s({});
    EXPECT_TRUE(s.service.GetCdnMirrorsAsync().empty());
    s.service.AddMirror("https://a.test");
    s.service.AddMirror("https://a.test");
    // Listed mirrors are compared by exact text, so a different letter case counts as another
    // mirror, unlike the lower-cased key from GetBaseMirrorUrl.
    s.service.AddMirror("https://A.test");
    EXPECT_EQ(s.service.GetCdnMirrorsAsync(), (Texts{"https://a.test", "https://A.test"}));
    EXPECT_EQ(s.dns->Calls(), 1);
}

TEST(MirrorListTest, ConcurrentFirstCallersShareOneLookup) {
    // The delay keeps the first lookup open for 200 ms, long enough for the other threads to
    // arrive while it is still running.
    Service s({"https://a.test"}, 200ms);
    std::vector<std::thread> callers;
    // Atomic because four threads add to it. A caller that returned early with an empty list would
    // leave the sum below 4.
    std::atomic<int> filled{0};
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] { filled += s.service.GetCdnMirrorsAsync().size() == 1 ? 1 : 0; });
    for (auto& t : callers) t.join();
    EXPECT_EQ(filled, 4);
    EXPECT_EQ(s.dns->Calls(), 1);
}

TEST(MirrorListTest, PrioritizeMovesAListedMirrorOnly) {
    Service s({"https://a.test;https://b.test;https://c.test"});
    // Loads the list first, so that c.test is a listed mirror when it is moved.
    s.service.GetCdnMirrorsAsync();
    s.service.PrioritizeMirror("https://c.test");
    // An unlisted mirror is neither inserted nor logged, which is why the log count below stays at
    // one.
    s.service.PrioritizeMirror("https://x.test");
    EXPECT_EQ(s.service.GetCdnMirrorsAsync(), (Texts{"https://c.test", "https://a.test", "https://b.test"}));
    EXPECT_EQ(s.log.CountOf("Prioritized mirror:"), 1u);
}

TEST(MirrorListTest, BlockingIsPerHostAndResetClearsIt) {
    Service s({});
    s.service.ResetBlockedMirrors();
    EXPECT_TRUE(s.log.Has("Cleared 0 blocked mirrors"));
    s.service.MarkMirrorAsFailed("https://127.0.0.1:4000/a/b");
    s.service.MarkMirrorAsFailed("https://127.0.0.1:5000/other");
    EXPECT_TRUE(s.service.IsMirrorFailed("https://127.0.0.1:6000/prefix/x"));
    EXPECT_FALSE(s.service.IsMirrorFailed("https://127.0.0.2:4000/a/b"));
    EXPECT_EQ(s.log.CountOf("Mirror permanently disabled for this session: https://127.0.0.1"), 1u);
    s.service.ResetBlockedMirrors();
    EXPECT_TRUE(s.log.Has("Cleared 1 blocked mirrors"));
    EXPECT_FALSE(s.service.IsMirrorFailed("https://127.0.0.1:4000/a/b"));
}

TEST(MirrorListTest, EmptyListMakesNoAttempt) {
    Service s({});
    // With no mirror there is no HTTP answer to pass on. The file call returns a failed result
    // marked as exhausted, and the text call returns no value; neither throws.
    EXPECT_EQ(s.service.DownloadFileAsync("a.bin", "/nonexistent/never/written"), DownloadResult::Failed(0, true));
    EXPECT_FALSE(s.service.DownloadStringAsync("options.v4.xml").has_value());
    EXPECT_EQ(s.log.CountOf("All mirrors exhausted for a.bin after 0 attempts"), 1u);
    EXPECT_EQ(s.log.CountOf("All mirrors exhausted for options.v4.xml after 0 attempts"), 1u);
}

TEST(MirrorListTest, OptimizeWithOneMirrorNeitherTestsNorLogs) {
    Service s({"https://127.0.0.1:1"});
    s.service.OptimizeMirrorsAsync("test.bin");
    // A single mirror has nothing to be ranked against. The empty log also shows that the one DNS
    // question, counted below, passes silently.
    EXPECT_EQ(s.log.sink->Count(), 0u);
    EXPECT_EQ(s.dns->Calls(), 1);
}

}  // namespace
