/*
 * Exercises how a login server is picked from a list of "address:port" entries: an unexpired
 * earlier choice answers first, then the preferred index is probed, then the list in order. Most
 * tests run against a fake resolver, a fake connector and a hand-driven clock held by a shared
 * fixture, so probe order and expiry can be checked exactly; the last one uses real loopback
 * sockets. Expectations read the returned entry, the recorded attempts, the stored index and the
 * logged messages. Despite the Async suffix, the checker's results are compared directly, with no
 * waiting step.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/game/LoginServerChecker.h"
#include "launcher/platform/PosixTcpConnector.h"
#include "launcher/platform/SystemNameResolver.h"
#include "support/CapturedLog.h"
#include "support/LoopbackListener.h"
#include "support/TempDir.h"

namespace {

using launcher::core::CancellationToken;
using launcher::core::CancellationTokenSource;
using launcher::infrastructure::game::LoginServerChecker;
using launcher::infrastructure::logging::Logger;
using launcher::infrastructure::persistence::OptionsRepository;
using launcher::tests::LoopbackListener;
using namespace std::chrono_literals;

// Reachability by "address:port"; every attempt is recorded in order.
class FakeConnector : public launcher::platform::ITcpConnector {
public:
    // Keyed by the exact text built in ConnectAndClose. An entry missing here is refused, because
    // operator[] inserts false for it, so tests list just the ones that accept.
    std::map<std::string, bool> reachable;
    std::vector<std::string> attempts;

    void ConnectAndClose(const std::string& address, std::uint16_t port, const CancellationToken& token) override {
        // Cancellation comes before recording, so a cancelled probe leaves no trace in attempts.
        token.ThrowIfCancellationRequested();
        const std::string entry = address + ":" + std::to_string(port);
        // Recorded before the outcome is known, so refused attempts count too and the order of
        // failed probes can be checked.
        attempts.push_back(entry);
        if (!reachable[entry]) throw launcher::core::IoError("Connection refused", 111);
    }
};

// Names to addresses; a name it does not know has no address.
class FakeResolver : public launcher::platform::INameResolver {
public:
    std::map<std::string, std::vector<std::string>> names;
    // When set, Resolve throws instead of answering. That differs from an unknown name, which
    // gives an empty list and takes another path in the checker.
    bool fail = false;
    std::vector<std::string> Resolve(const std::string& host, const CancellationToken& token) override {
        token.ThrowIfCancellationRequested();
        if (fail) throw launcher::core::IoError("Temporary failure in name resolution");
        const auto it = names.find(host);
        return it == names.end() ? std::vector<std::string>{} : it->second;
    }
};

// Supplies the fakes, the settings and the clock. Tests set up reachability and stored values,
// build a checker, then inspect what it left behind.
class LoginServerCheckerTest : public testing::Test {
protected:
    // Each call makes a separate repository over the same file in the temporary directory. A
    // second one therefore stands for a restarted program that shares nothing with the first but
    // that file.
    std::shared_ptr<OptionsRepository> NewSettings() {
        return std::make_shared<OptionsRepository>(Logger::Null(), dir / "launcher-settings.json");
    }

    // Without an argument the checker shares the fixture's settings, so a test can read back the
    // index it stored. Each checker begins with no remembered choice of its own.
    std::unique_ptr<LoginServerChecker> NewChecker(std::shared_ptr<OptionsRepository> settings = nullptr) {
        LoginServerChecker::Options options;
        // Captures the fixture and reads now at every call, so advancing now moves time for
        // checkers already built. They must not outlive the fixture.
        options.Clock = [this] { return now; };
        return std::make_unique<LoginServerChecker>(log.logger, settings ? settings : this->settings,
                                                    resolver, connector, options);
    }

    // Must stay declared before settings, whose initializer calls NewSettings and needs this
    // directory to exist already.
    launcher::tests::TempDir dir;
    launcher::tests::CapturedLog log;
    std::shared_ptr<OptionsRepository> settings = NewSettings();
    std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
    std::shared_ptr<FakeConnector> connector = std::make_shared<FakeConnector>();
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

TEST_F(LoginServerCheckerTest, EmptyListGivesNoneAndASingleEntryIsTakenUnprobedAndUnremembered) {
    auto checker = NewChecker();
    EXPECT_EQ(checker->GetAvailableLoginServerAsync({}), std::nullopt);
    EXPECT_EQ(log.CountMessage("No login servers configured"), 1u);

    // Unreachable and without a port, yet chosen: a single entry is never probed.
    EXPECT_EQ(checker->GetAvailableLoginServerAsync({"login.example"}), "login.example");
    EXPECT_TRUE(connector->attempts.empty());
    EXPECT_FALSE(settings->ContainsAsync(OptionsRepository::LastLoginServerIndexKey));

    // Nor does it fill the memory that a later choice among several entries would use.
    connector->reachable["10.0.0.2:2106"] = true;
    // Had the single entry been remembered, the answer here would be login.example, since the
    // clock has not moved.
    EXPECT_EQ(checker->GetAvailableLoginServerAsync({"10.0.0.1:2106", "10.0.0.2:2106"}), "10.0.0.2:2106");
}

TEST_F(LoginServerCheckerTest, PreferredEntryFailingIsProbedAgainInListOrderAndTheChoiceIsStored) {
    settings->SetAsync(OptionsRepository::LastLoginServerIndexKey, 1);
    connector->reachable["10.0.0.3:2106"] = true;
    auto checker = NewChecker();

    EXPECT_EQ(checker->GetAvailableLoginServerAsync({"10.0.0.1:2106", "10.0.0.2:2106", "10.0.0.3:2106"}),
              "10.0.0.3:2106");
    EXPECT_EQ(connector->attempts,
              (std::vector<std::string>{"10.0.0.2:2106", "10.0.0.1:2106", "10.0.0.2:2106", "10.0.0.3:2106"}));
    EXPECT_EQ(settings->GetInt32Async(OptionsRepository::LastLoginServerIndexKey), 2);
    EXPECT_EQ(log.CountMessage("Checking 3 login servers for availability"), 1u);
    EXPECT_EQ(log.CountMessage("Selected login server: 10.0.0.3:2106 (index: 2)"), 1u);
}

TEST_F(LoginServerCheckerTest, ChoiceAnswersFromMemoryForThirtySecondsEvenForAnotherList) {
    connector->reachable["10.0.0.1:2106"] = true;
    connector->reachable["10.0.0.9:2106"] = true;
    auto checker = NewChecker();
    ASSERT_EQ(checker->GetAvailableLoginServerAsync({"10.0.0.1:2106", "10.0.0.2:2106"}), "10.0.0.1:2106");
    // Marks where the first choice's probes end, so that later ones can be checked separately.
    const auto probes = connector->attempts.size();

    now += 29999ms;
    // The remembered answer is returned although the new list does not contain it and has a
    // reachable entry of its own.
    EXPECT_EQ(checker->GetAvailableLoginServerAsync({"10.0.0.8:2106", "10.0.0.9:2106"}), "10.0.0.1:2106");
    EXPECT_EQ(connector->attempts.size(), probes);
    EXPECT_EQ(log.CountMessage("Using cached login server: 10.0.0.1:2106"), 1u);

    // At exactly 30 seconds the memory has run out: the preferred index 0 is probed first.
    now += 1ms;
    EXPECT_EQ(checker->GetAvailableLoginServerAsync({"10.0.0.8:2106", "10.0.0.9:2106"}), "10.0.0.9:2106");
    EXPECT_EQ(std::vector<std::string>(connector->attempts.begin() + static_cast<std::ptrdiff_t>(probes),
                                       connector->attempts.end()),
              (std::vector<std::string>{"10.0.0.8:2106", "10.0.0.8:2106", "10.0.0.9:2106"}));
}

TEST_F(LoginServerCheckerTest, RememberedIndexOutsideTheListMeansNoPreferredEntry) {
    // A list of two has indexes 0 and 1, so 2 is just past the end.
    settings->SetAsync(OptionsRepository::LastLoginServerIndexKey, 2);
    connector->reachable["10.0.0.2:2106"] = true;
    auto checker = NewChecker();
    EXPECT_EQ(checker->GetAvailableLoginServerAsync({"10.0.0.1:2106", "10.0.0.2:2106"}), "10.0.0.2:2106");
    EXPECT_EQ(connector->attempts, (std::vector<std::string>{"10.0.0.1:2106", "10.0.0.2:2106"}));

    // Replaces the index that the choice above stored, to cover the range below zero.
    settings->SetAsync(OptionsRepository::LastLoginServerIndexKey, -1);
    connector->attempts.clear();
    // A new checker is needed because the first would still answer from memory without probing.
    EXPECT_EQ(NewChecker()->GetAvailableLoginServerAsync({"10.0.0.1:2106", "10.0.0.2:2106"}), "10.0.0.2:2106");
    EXPECT_EQ(connector->attempts, (std::vector<std::string>{"10.0.0.1:2106", "10.0.0.2:2106"}));
}

TEST_F(LoginServerCheckerTest, StoredIndexIsPreferredAtTheNextStartOnceTheSettingsWereSaved) {
    connector->reachable["10.0.0.4:2106"] = true;
    const std::vector<std::string> list{"10.0.0.1:2106", "10.0.0.2:2106", "10.0.0.3:2106", "10.0.0.4:2106"};
    ASSERT_EQ(NewChecker()->GetAvailableLoginServerAsync(list), "10.0.0.4:2106");
    // The next checker gets its own repository, so index 3 can reach it only through the file
    // written here.
    settings->SaveAsync();

    connector->attempts.clear();
    auto nextStart = NewChecker(NewSettings());
    EXPECT_EQ(nextStart->GetAvailableLoginServerAsync(list), "10.0.0.4:2106");
    // One attempt shows that the stored index was used; a pass from the start would have tried
    // three refusing entries first.
    EXPECT_EQ(connector->attempts, (std::vector<std::string>{"10.0.0.4:2106"}));
}

TEST_F(LoginServerCheckerTest, UnreadableRememberedIndexCountsAsNone) {
    // Written before NewSettings builds the repository that reads it. The text value is valid JSON
    // but not a number, and the choice must go on without an error.
    launcher::tests::WriteText(dir / "launcher-settings.json", R"({"LastLoginServerIndex": "two"})");
    connector->reachable["10.0.0.1:2106"] = true;
    auto checker = NewChecker(NewSettings());
    EXPECT_EQ(checker->GetAvailableLoginServerAsync({"10.0.0.1:2106", "10.0.0.2:2106"}), "10.0.0.1:2106");
    EXPECT_EQ(connector->attempts, (std::vector<std::string>{"10.0.0.1:2106"}));
}

// One probe: the entry text as configured, the expected result, and the message that tells which
// check decided it.
struct EntryCase {
    std::string entry;
    bool available;
    std::string logged;  // the line the probe leaves
};

// Adds the parameter to the fixture, so every case starts with fresh fakes and an empty log.
class LoginServerEntryTest : public LoginServerCheckerTest, public testing::WithParamInterface<EntryCase> {};

TEST_P(LoginServerEntryTest, MalformedOrUnresolvableEntriesAreUnreachable) {
    // Both addresses are known but just the first accepts, so success depends on which one is
    // tried.
    resolver->names["login.example"] = {"10.1.1.1", "10.1.1.2"};
    connector->reachable["10.1.1.1:2106"] = true;
    // Port 65616 would become 80 if cut to 16 bits (65616 - 65536), so this reachable port would
    // expose a wrap as a false success.
    connector->reachable["127.0.0.1:80"] = true;
    connector->reachable["127.0.0.1:0"] = true;
    const auto& c = GetParam();
    EXPECT_EQ(NewChecker()->IsServerAvailableAsync(c.entry), c.available);
    // The message tells apart cases that share the result false. On failure the whole log is
    // printed.
    EXPECT_EQ(log.CountMessage(c.logged), 1u) << testing::PrintToString(log.sink->Messages());
}

// An entry must split at colons into exactly two parts, which rules out bracketed IPv6. The port
// text may carry spaces and a plus sign, while the log keeps the entry unchanged. Port 99999999999
// fails as a number, whereas 65616 parses and is refused later. Cases are named by index because
// entries hold characters that test names do not allow.
INSTANTIATE_TEST_SUITE_P(
    Entries, LoginServerEntryTest,
    testing::Values(
        EntryCase{"login.example", false, "Invalid server format: login.example"},
        EntryCase{"[::1]:2106", false, "Invalid server format: [::1]:2106"},
        EntryCase{"a:1:2", false, "Invalid server format: a:1:2"},
        EntryCase{"login.example:abc", false, "Invalid port in server: login.example:abc"},
        EntryCase{"login.example:", false, "Invalid port in server: login.example:"},
        EntryCase{"login.example:99999999999", false, "Invalid port in server: login.example:99999999999"},
        EntryCase{"127.0.0.1: +80 ", true, "Login server available: 127.0.0.1: +80 "},
        EntryCase{"127.0.0.1:0", true, "Login server available: 127.0.0.1:0"},
        // The first address of the answer is the one tried.
        EntryCase{"login.example:2106", true, "Login server available: login.example:2106"},
        EntryCase{"unknown.example:2106", false, "Could not resolve host: unknown.example"},
        // A port no connection can have is refused, not wrapped round to another port.
        EntryCase{"127.0.0.1:65616", false, "Failed to connect to server: 127.0.0.1:65616"},
        EntryCase{"127.0.0.1:-1", false, "Failed to connect to server: 127.0.0.1:-1"}),
    [](const testing::TestParamInfo<EntryCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(LoginServerCheckerTest, ResolverFailureAndCancellationAreUnreachableToo) {
    resolver->fail = true;
    auto checker = NewChecker();
    // The resolver's exception becomes false and is logged as a failed connection, not as "Could
    // not resolve host", which belongs to an empty answer.
    EXPECT_FALSE(checker->IsServerAvailableAsync("login.example:2106"));
    EXPECT_EQ(log.CountMessage("Failed to connect to server: login.example:2106"), 1u);

    CancellationTokenSource cancelled;
    cancelled.Cancel();
    // The first entry would accept, so cancellation alone explains the missing result, and it is
    // reported as nullopt rather than thrown.
    connector->reachable["10.0.0.1:2106"] = true;
    EXPECT_EQ(checker->GetAvailableLoginServerAsync({"10.0.0.1:2106", "10.0.0.2:2106"}, cancelled.Token()),
              std::nullopt);
    // Each probe fails at once and is logged: the preferred entry, then both in the loop.
    EXPECT_EQ(log.CountMessage("Connection timeout for server: 10.0.0.1:2106"), 2u);
    EXPECT_EQ(log.CountMessage("Connection timeout for server: 10.0.0.2:2106"), 1u);
    EXPECT_EQ(log.CountMessage("No available login servers found"), 1u);
}

// Against real loopback listeners with the real connector and resolver.
TEST(LoginServerCheckerLoopback, ChoosesTheListenerThatAcceptsPastOneRefusingAndOneSilent) {
    launcher::tests::TempDir dir;
    launcher::tests::CapturedLog log;
    auto settings = std::make_shared<OptionsRepository>(Logger::Null(), dir / "launcher-settings.json");
    LoginServerChecker::Options options;
    // Short enough to keep the test quick, yet long enough to measure the wait on the silent
    // listener.
    options.ConnectionTimeout = 300ms;
    LoginServerChecker checker(log.logger, settings, std::make_shared<launcher::platform::SystemNameResolver>(),
                               std::make_shared<launcher::platform::PosixTcpConnector>(), options);

    // The listeners are locals of the test, so they stay in place until the choice and the checks
    // on it are done.
    LoopbackListener refusing(LoopbackListener::Mode::Refusing);
    LoopbackListener silent(LoopbackListener::Mode::Silent);
    LoopbackListener accepting(LoopbackListener::Mode::Accepting, "127.0.0.2");

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(checker.GetAvailableLoginServerAsync({refusing.Entry(), silent.Entry(), accepting.Entry()}),
              accepting.Entry());
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, 300ms) << "the silent listener holds its probe for the time limit";
    // A generous ceiling: it shows that the time limit ended the silent probe, while leaving room
    // for a slow machine.
    EXPECT_LT(elapsed, 5s);
    // The stored index is the position in the list as passed, counting the two entries that
    // failed.
    EXPECT_EQ(settings->GetInt32Async(OptionsRepository::LastLoginServerIndexKey), 2);

    EXPECT_TRUE(log.HasMessage("Failed to connect to server: " + refusing.Entry()));
    EXPECT_TRUE(log.HasMessage("Connection timeout for server: " + silent.Entry()));
    EXPECT_TRUE(log.HasMessage("Login server available: " + accepting.Entry()));
}

}  // namespace
