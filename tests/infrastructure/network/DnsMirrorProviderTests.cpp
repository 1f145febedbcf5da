/*
 * Checks how the mirror list is looked up through a chain of DNS resolvers. Fake resolvers with
 * prepared answers stand in for the network, and the tests look at the returned list, the number
 * of calls to each fake and the log lines. The provider asks the resolvers in list order, splits
 * their entries at semicolons and stops at the first one that yields a mirror; an empty answer or
 * an exception moves it on to the next. The last test builds the real resolvers instead, to check
 * their order.
 */
#include <gtest/gtest.h>

#include "NetworkTestSupport.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/infrastructure/network/dns/DnsMirrorProvider.h"

namespace {
using launcher::infrastructure::network::dns::DnsMirrorProvider;
using launcher::infrastructure::network::dns::IDnsProvider;
using launcher::tests::network::CapturedLog;
using launcher::tests::network::FakeDnsProvider;
using Texts = std::vector<std::string>;

// Both vectors point to the same objects: list is what the provider takes, and fakes keeps the
// concrete type so that a test can count calls or make one throw. Names are numbered from 1, so
// fakes[2] is Resolver3 in the log.
struct Resolvers {
    std::vector<std::shared_ptr<FakeDnsProvider>> fakes;
    std::vector<std::shared_ptr<IDnsProvider>> list;
    explicit Resolvers(std::vector<Texts> answers) {
        int i = 0;
        for (auto& a : answers) {
            fakes.push_back(std::make_shared<FakeDnsProvider>(a, "Resolver" + std::to_string(++i)));
            list.push_back(fakes.back());
        }
    }
};

// The last row separates two kinds of nothing. The first resolver does return entries, so no
// warning is logged, but they hold only separators and spaces, so the second resolver is asked all
// the same.
TEST(DnsMirrorProviderTest, FirstResolverWithEntriesWinsAndLaterOnesAreNotAsked) {
    struct Case {
        const char* name;
        std::vector<Texts> answers;
        Texts expected;
        // Expected calls for each resolver, by index; {1, 0} means that the second one was not
        // asked.
        std::vector<int> calls;
        size_t warnings;
    } cases[] = {
        {"split at semicolons", {{"a;b", "c"}, {"z"}}, {"a", "b", "c"}, {1, 0}, 0},
        {"empty pieces dropped", {{"a; ;b"}}, {"a", "b"}, {1}, 0},
        {"inner space kept", {{"a b"}}, {"a b"}, {1}, 0},
        {"first empty, second answers", {{}, {"m"}}, {"m"}, {1, 1}, 1},
        {"only separators count as nothing, silently", {{";", " ; "}, {"m"}}, {"m"}, {1, 1}, 0},
    };
    for (const auto& c : cases) {
        CapturedLog log;
        Resolvers resolvers(c.answers);
        DnsMirrorProvider provider(resolvers.list, log.logger);
        EXPECT_EQ(provider.GetMirrorsAsync("mirrors.test"), c.expected) << c.name;
        for (size_t i = 0; i < c.calls.size(); ++i) EXPECT_EQ(resolvers.fakes[i]->Calls(), c.calls[i]) << c.name;
        EXPECT_EQ(log.CountOf("returned no TXT records"), c.warnings) << c.name;
        EXPECT_EQ(log.CountOf("mirrors for mirrors.test"), 1u) << c.name;
    }
}

TEST(DnsMirrorProviderTest, AllResolversFailingGivesAnEmptyListAndOneErrorLine) {
    CapturedLog log;
    Resolvers resolvers({{}, {}, {}, {}});
    // One resolver throws and the other three return nothing, hence three warnings for empty
    // answers and a separate line for the failure. The exception must not stop the loop before the
    // fourth resolver.
    resolvers.fakes[2]->SetThrows(true);
    DnsMirrorProvider provider(resolvers.list, log.logger);
    EXPECT_TRUE(provider.GetMirrorsAsync("mirrors.test").empty());
    EXPECT_EQ(log.CountOf("returned no TXT records for mirrors.test"), 3u);
    EXPECT_TRUE(log.Has("DNS provider Resolver3 failed for mirrors.test, trying next"));
    EXPECT_EQ(log.CountOf("All DNS providers failed for mirrors.test"), 1u);
}

// A resolver with an answer is ready, so the empty list can only come from the check of the name.
TEST(DnsMirrorProviderTest, ABlankNameAsksNoResolver) {
    for (const char* name : {"", "  "}) {
        CapturedLog log;
        Resolvers resolvers({{"m"}});
        DnsMirrorProvider provider(resolvers.list, log.logger);
        EXPECT_TRUE(provider.GetMirrorsAsync(name).empty());
        EXPECT_EQ(resolvers.fakes[0]->Calls(), 0);
        EXPECT_TRUE(log.Has("No DNS name to look up: the installation setting is not set"));
    }
}

TEST(DnsMirrorProviderTest, WithoutALoggerTheResultIsTheSame) {
    Resolvers resolvers({{}, {"x;y"}});
    DnsMirrorProvider provider(resolvers.list);
    EXPECT_EQ(provider.GetMirrorsAsync("mirrors.test"), (Texts{"x", "y"}));
}

TEST(DnsMirrorProviderTest, BuiltInResolversAreInTheirFixedOrder) {
    // A cancelled call asks each built-in resolver, which gives nothing at once.
    CapturedLog log;
    launcher::infrastructure::network::dns::DohSettings settings;
    // Loopback addresses keep the test away from the public resolvers, even if a request were
    // sent.
    settings.GoogleUrl = settings.CloudflareUrl = settings.Quad9Url = settings.AdGuardUrl = "https://127.0.0.1:1";
    DnsMirrorProvider provider(log.logger, settings);
    launcher::core::CancellationTokenSource cancel;
    cancel.Cancel();
    EXPECT_TRUE(provider.GetMirrorsAsync("mirrors.test", cancel.Token()).empty());
    const auto messages = log.sink->Messages();
    // Four lines for the resolvers and one more after them. This is an assertion that stops the
    // test, because the lines below index into the vector.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0], "DNS provider GoogleDnsProvider returned no TXT records for mirrors.test");
    EXPECT_EQ(messages[1], "DNS provider CloudflareDnsProvider returned no TXT records for mirrors.test");
    EXPECT_EQ(messages[2], "DNS provider Quad9DnsProvider returned no TXT records for mirrors.test");
    EXPECT_EQ(messages[3], "DNS provider AdGuardDnsProvider returned no TXT records for mirrors.test");
}

}  // namespace
