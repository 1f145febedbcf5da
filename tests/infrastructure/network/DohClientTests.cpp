/*
 * Runs the real DNS-over-HTTPS clients against a local test server and checks both what they send
 * and what they make of the replies. The fixture registers one name with two TXT records and
 * points every resolver address at that server. Some clients read JSON and others the binary DNS
 * message, so the same records can come back in two shapes. Server faults, redirects, cancellation
 * and certificates are then varied one at a time; a failed lookup shows as an empty list, not as
 * an exception.
 */
#include <gtest/gtest.h>

#include "NetworkTestSupport.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/infrastructure/network/dns/AdGuardDnsProvider.h"
#include "launcher/infrastructure/network/dns/CloudflareDnsProvider.h"
#include "launcher/infrastructure/network/dns/DnsMirrorProvider.h"
#include "launcher/infrastructure/network/dns/GoogleDnsProvider.h"
#include "launcher/infrastructure/network/dns/Quad9DnsProvider.h"
#include "mirror/TestMirror.h"

namespace launcher::tests::network {
namespace {
using namespace std::chrono_literals;
using infrastructure::network::dns::AdGuardDnsProvider;
using infrastructure::network::dns::CloudflareDnsProvider;
using infrastructure::network::dns::DnsMirrorProvider;
using infrastructure::network::dns::DohSettings;
using infrastructure::network::dns::GoogleDnsProvider;
using infrastructure::network::dns::IDnsProvider;
using infrastructure::network::dns::Quad9DnsProvider;
using mirror::DohFault;
using mirror::TestMirror;
using Texts = std::vector<std::string>;

class DohClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The first record is one string holding two addresses, the second is made of two strings.
        // The second one is where the JSON and binary forms differ.
        resolver.SetTxtRecords("mirrors.test", {{"https://a.test;https://b.test"}, {"x=1", "y=2"}});
    }
    DohSettings Settings() const {
        DohSettings s;
        // The trailing slash is deliberate: the first test expects the path /resolve, so joining
        // must not produce a double slash.
        s.GoogleUrl = s.CloudflareUrl = s.AdGuardUrl = s.Quad9Url = resolver.BaseUrl(0) + "/";
        s.ExtraCaFile = TestMirror::CaFile();
        // Short enough that the 3 s delay used below ends as a timeout, and longer than the 600 ms
        // bound of the cancellation test.
        s.Timeout = 800ms;
        return s;
    }
    // The order matters, as tests use the index: 0 and 1 read JSON, 2 reads the binary message.
    // Quad9 is left out because its client does not accept this server's HTTP/1.1 answers, which
    // has a test of its own.
    std::vector<std::unique_ptr<IDnsProvider>> Clients() const {
        std::vector<std::unique_ptr<IDnsProvider>> clients;
        clients.push_back(std::make_unique<GoogleDnsProvider>(Settings()));
        clients.push_back(std::make_unique<CloudflareDnsProvider>(Settings()));
        clients.push_back(std::make_unique<AdGuardDnsProvider>(Settings()));
        return clients;
    }
    TestMirror resolver;
};

TEST_F(DohClientTest, EachFormAsksItsFixedAddress) {
    const auto clients = Clients();
    // JSON keeps a record's strings in one entry; the wire format gives one entry per string.
    EXPECT_EQ(clients[0]->GetTxtRecordsAsync("mirrors.test"), (Texts{"https://a.test;https://b.test", "x=1\" \"y=2"}));
    EXPECT_EQ(clients[1]->GetTxtRecordsAsync("mirrors.test"), (Texts{"https://a.test;https://b.test", "x=1\" \"y=2"}));
    EXPECT_EQ(clients[2]->GetTxtRecordsAsync("mirrors.test"), (Texts{"https://a.test;https://b.test", "x=1", "y=2"}));
    const auto requests = resolver.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Path, "/resolve");
    EXPECT_EQ(requests[0].Query, "type=TXT&name=mirrors.test");
    EXPECT_EQ(requests[1].Path, "/dns-query");
    EXPECT_EQ(requests[1].Query, "type=16&name=mirrors.test");
    EXPECT_EQ(requests[2].Path, "/dns-query");
    EXPECT_EQ(requests[2].Query.rfind("dns=", 0), 0u);
    // The first and last equals sign are the same one, the one after dns, so the encoded value
    // carries no padding.
    EXPECT_EQ(requests[2].Query.find('='), requests[2].Query.rfind('=')) << "no padding";
    EXPECT_EQ(requests[2].Accept, "application/dns-message");
    for (const auto& r : requests) EXPECT_FALSE(r.HasAccessKey) << "resolvers never get the mirror key";
}

TEST_F(DohClientTest, OddAnswersStillGiveWhatTheyHold) {
    // Each fault is served to one JSON client and one binary client, with a separate expectation
    // for each. A truncated binary answer keeps the records that are still whole, while broken
    // JSON gives nothing. A wrong member type exists only in JSON, so the binary client still
    // reads all three strings.
    struct Case {
        const char* name;
        DohFault fault;
        Texts json;
        Texts wire;
    } cases[] = {
        {"CNAME first", {.CnameFirst = true}, {"https://a.test;https://b.test", "x=1\" \"y=2"}, {"https://a.test;https://b.test", "x=1", "y=2"}},
        {"other id", {.WrongId = true}, {"https://a.test;https://b.test", "x=1\" \"y=2"}, {"https://a.test;https://b.test", "x=1", "y=2"}},
        {"truncated", {.Truncate = true}, {"https://a.test;https://b.test", "x=1\" \"y=2"}, {"https://a.test;https://b.test"}},
        {"server error", {.Status = 500}, {}, {}},
        {"too slow", {.Delay = 3s}, {}, {}},
        {"malformed", {.RawBody = std::string("{\"Answer\":[")}, {}, {}},
        {"wrong member type", {.WrongMemberType = true}, {}, {"https://a.test;https://b.test", "x=1", "y=2"}},
    };
    for (const auto& c : cases) {
        resolver.SetDohFault(c.fault);
        const auto clients = Clients();
        EXPECT_EQ(clients[0]->GetTxtRecordsAsync("mirrors.test"), c.json) << c.name;
        EXPECT_EQ(clients[2]->GetTxtRecordsAsync("mirrors.test"), c.wire) << c.name;
    }
}

// Five redirects need six requests: the first one and one for each hop. With six redirects the
// count is also six, because the sixth reply is again a redirect and is not followed. A redirect
// to plain http is refused at once, so the first request stays the only one.
TEST_F(DohClientTest, RedirectsAreFollowedOverHttpsAtMostFiveTimes) {
    struct Case {
        const char* name;
        DohFault fault;
        bool answered;
        size_t requests;  // per client
    } cases[] = {
        {"five hops", {.Redirects = 5}, true, 6},
        {"six hops", {.Redirects = 6}, false, 6},
        {"to http", {.Redirects = 1, .RedirectTo = "http://127.0.0.1:" + std::to_string(resolver.Port(0))}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& client : Clients()) {
            resolver.SetDohFault(c.fault);
            // Requests are cleared for each client, since the expected count is per client.
            resolver.ClearRequests();
            EXPECT_EQ(!client->GetTxtRecordsAsync("mirrors.test").empty(), c.answered) << client->Name();
            EXPECT_EQ(resolver.Requests().size(), c.requests) << client->Name();
        }
    }
}

TEST_F(DohClientTest, CancelledLookupGivesAnEmptyListAtOnce) {
    resolver.SetDohFault({.Delay = 3s});
    core::CancellationTokenSource cancel;
    cancel.CancelAfter(100ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(GoogleDnsProvider(Settings()).GetTxtRecordsAsync("mirrors.test", cancel.Token()).empty());
    // The bound lies below both the 800 ms timeout and the 3 s delay, so only the cancellation at
    // 100 ms can end the call in time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 600ms);
}

TEST_F(DohClientTest, WireAnswerOverHttp11IsNotTakenByTheHttp2Client) {
    EXPECT_TRUE(Quad9DnsProvider(Settings()).GetTxtRecordsAsync("mirrors.test").empty());
    // The request did reach the server; it is the answer that is not accepted.
    EXPECT_EQ(resolver.Requests().size(), 1u);
}

TEST_F(DohClientTest, UntrustedCertificateGivesNothing) {
    DohSettings settings = Settings();
    // Without the extra CA file the server's certificate has no known issuer, so the TLS handshake
    // fails and the lookup yields nothing.
    settings.ExtraCaFile.reset();
    EXPECT_TRUE(GoogleDnsProvider(settings).GetTxtRecordsAsync("mirrors.test").empty());
}

TEST_F(DohClientTest, DiscoveryTakesTheFirstResolverThatAnswers) {
    TestMirror empty;  // knows no name
    DohSettings settings = Settings();
    settings.GoogleUrl = empty.BaseUrl(0);
    // Host 1 is used for Cloudflare alone; AdGuard and Quad9 stay on host 0. The Host check below
    // can therefore tell whether a later resolver was asked.
    settings.CloudflareUrl = resolver.BaseUrl(1);
    settings.AdGuardUrl = resolver.BaseUrl(0);
    CapturedLog log;
    DnsMirrorProvider provider(log.logger, settings);
    // The first record splits at its semicolon into two mirrors and the second stays one entry,
    // which makes the 3 in the log line.
    EXPECT_EQ(provider.GetMirrorsAsync("mirrors.test"), (Texts{"https://a.test", "https://b.test", "x=1\" \"y=2"}));
    EXPECT_EQ(empty.Requests().size(), 1u);
    for (const auto& r : resolver.Requests()) EXPECT_EQ(r.Host, 1) << "later resolvers are not asked";
    EXPECT_TRUE(log.Has("DNS provider GoogleDnsProvider returned no TXT records for mirrors.test"));
    EXPECT_TRUE(log.Has("DNS provider CloudflareDnsProvider returned 3 mirrors for mirrors.test"));
}

}  // namespace
}  // namespace launcher::tests::network
