/*
 * Exercises the TCP connector and the name resolver against loopback only, so no outside network
 * is needed. Listeners in three modes give the connector a port that accepts, one that refuses and
 * one that stays silent. Cancellation tokens bound the waits, and both classes report a cancelled
 * token as OperationCanceled.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"
#include "launcher/platform/PosixTcpConnector.h"
#include "launcher/platform/SystemNameResolver.h"
#include "support/LoopbackListener.h"

namespace {

using launcher::core::CancellationTokenSource;
using launcher::platform::PosixTcpConnector;
using launcher::platform::SystemNameResolver;
using launcher::tests::LoopbackListener;
using namespace std::chrono_literals;

TEST(PlatformTcpConnector, ConnectsRefusesAndWaitsForTheTokenOnASilentPort) {
    PosixTcpConnector connector;
    LoopbackListener accepting(LoopbackListener::Mode::Accepting);
    EXPECT_NO_THROW(connector.ConnectAndClose("127.0.0.1", accepting.Port(), {}));

    LoopbackListener refusing(LoopbackListener::Mode::Refusing, "127.0.0.2");
    // Written as try and catch because the errno inside the exception is checked, not just its
    // type.
    try {
        connector.ConnectAndClose("127.0.0.2", refusing.Port(), {});
        ADD_FAILURE() << "connected to a port that does not listen";
    } catch (const launcher::core::IoError& error) {
        EXPECT_EQ(error.Errno(), ECONNREFUSED);
    }

    LoopbackListener silent(LoopbackListener::Mode::Silent);
    CancellationTokenSource limit;
    // The silent port never answers, so this token is what ends the attempt.
    limit.CancelAfter(200ms);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(connector.ConnectAndClose("127.0.0.1", silent.Port(), limit.Token()), launcher::core::OperationCanceled);
    const auto waited = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the connector really waited, with 10 ms of slack for timer
    // rounding; the upper one shows that it did not sit out the system's own connect timeout.
    EXPECT_GE(waited, 190ms);
    EXPECT_LT(waited, 5s);

    // The connector takes numeric addresses only; turning names into addresses is the resolver's
    // part.
    EXPECT_THROW(connector.ConnectAndClose("localhost", accepting.Port(), {}), launcher::core::ArgumentError);
    // The token was already cancelled by the wait above, so even a port that accepts must not be
    // reported as reached.
    EXPECT_THROW(connector.ConnectAndClose("127.0.0.1", accepting.Port(), limit.Token()),
                 launcher::core::OperationCanceled);
}

TEST(PlatformNameResolver, ResolvesLocalNamesAndStopsWaitingWhenCancelled) {
    SystemNameResolver resolver;
    const auto local = resolver.Resolve("localhost", {});
    ASSERT_FALSE(local.empty());
    // Which address family comes first depends on the machine's configuration.
    EXPECT_TRUE(local.front() == "127.0.0.1" || local.front() == "::1") << local.front();
    EXPECT_EQ(resolver.Resolve("127.0.0.2", {}), (std::vector<std::string>{"127.0.0.2"}));
    // An empty name gives an empty list, not an error.
    EXPECT_TRUE(resolver.Resolve("", {}).empty());

    CancellationTokenSource cancelled;
    // Cancelled before the call: the resolver must throw even for a name it could look up at once.
    cancelled.Cancel();
    EXPECT_THROW(resolver.Resolve("localhost", cancelled.Token()), launcher::core::OperationCanceled);
}

}  // namespace
