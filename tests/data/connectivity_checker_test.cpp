/*
 * Checks how a failed connection is put down either to the server or to missing internet. The
 * checker first asks the platform for its networks; if that does not say offline, it looks up a
 * probe host and gives the lookup five seconds. A scripted resolver, a fake platform source and a
 * virtual clock let the tests pick the answer and its moment, and the last two tests use the real
 * system parts. diagnose() has to run before the resolver is told to answer, since the answer goes
 * to the callback which that lookup left behind.
 */
#include "data/network/connectivity_checker.h"
#include "fake_network_reachability.h"
#include "virtual_clock.h"
#include "wait.h"

#include <QHostAddress>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Resolver whose answers the test delivers when it wants.
struct ScriptedLookup
{
    QStringList hosts;
    // Callbacks stay here after use, so a test can still answer a lookup that was aborted.
    std::vector<std::function<void(const QHostInfo &)>> pending;
    QList<int> aborted;

    // The returned functions hold a pointer to this object, so it has to outlive the checker and
    // stay in place. An id is the number of lookups started so far, beginning at 1.
    ConnectivityCheckerImpl::HostLookup lookup()
    {
        ConnectivityCheckerImpl::HostLookup l;
        l.start = [this](const QString &host, std::function<void(const QHostInfo &)> done) {
            hosts << host;
            pending.push_back(std::move(done));
            return static_cast<int>(pending.size());
        };
        l.abort = [this](int id) { aborted << id; };
        return l;
    }

    // Answers the newest lookup. One must have been started, as back() on an empty vector is
    // undefined.
    void answer(QList<QHostAddress> addresses, QHostInfo::HostInfoError error = QHostInfo::NoError)
    {
        QHostInfo info;
        info.setAddresses(addresses);
        info.setError(error);
        pending.back()(info);
    }
};

class ConnectivityCheckerTest : public ::testing::Test
{
protected:
    // Starts a diagnosis; its answer lands in `result`.
    void diagnose(ConnectivityChecker &checker)
    {
        result.reset();
        auto task = [](ConnectivityChecker *c, std::optional<ConnectionFailureReason> *out) -> QCoro::Task<> {
            *out = co_await c->diagnoseFailure();
        }(&checker, &result);
        clock.clock.settle();
    }

    // Declared first, so the virtual clock is in place before the other members and outlives them.
    ScopedVirtualClock clock;
    ScriptedLookup resolver;
    FakeNetworkReachability network;
    std::optional<ConnectionFailureReason> result;
};

TEST_F(ConnectivityCheckerTest, ResolverAnswerTellsServerFromInternet)
{
    struct Case
    {
        const char *name;
        QList<QHostAddress> addresses;
        QHostInfo::HostInfoError error;
        ConnectionFailureReason expected;
    };
    // A found address means the internet works and the server is to blame. NoError alone is not
    // enough: an empty list or a null QHostAddress counts as no internet.
    const std::vector<Case> cases = {
        { "address found", { QHostAddress(QStringLiteral("1.1.1.1")) }, QHostInfo::NoError,
            ConnectionFailureReason::serverUnavailable },
        { "two addresses", { QHostAddress(QStringLiteral("::1")), QHostAddress(QStringLiteral("1.0.0.1")) },
            QHostInfo::NoError, ConnectionFailureReason::serverUnavailable },
        { "no address", {}, QHostInfo::NoError, ConnectionFailureReason::noInternet },
        { "only an empty address", { QHostAddress() }, QHostInfo::NoError, ConnectionFailureReason::noInternet },
        { "host not found", {}, QHostInfo::HostNotFound, ConnectionFailureReason::noInternet },
        { "resolver error", {}, QHostInfo::UnknownError, ConnectionFailureReason::noInternet },
    };
    ConnectivityCheckerImpl checker(&network, QStringLiteral("probe.example"), resolver.lookup());
    for (const auto &c : cases) {
        diagnose(checker);
        ASSERT_FALSE(result) << c.name << ": answered before the resolver";
        resolver.answer(c.addresses, c.error);
        clock.clock.settle();
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(*result, c.expected) << c.name;
    }
    // One lookup per diagnosis: no answer is reused from an earlier case.
    EXPECT_EQ(resolver.hosts.size(), static_cast<qsizetype>(cases.size()));
    EXPECT_EQ(resolver.hosts.first(), QStringLiteral("probe.example"));
}

TEST_F(ConnectivityCheckerTest, ResolverSlowerThanFiveSecondsMeansNoInternet)
{
    ConnectivityCheckerImpl checker(&network, QStringLiteral("probe.example"), resolver.lookup());
    diagnose(checker);
    clock.clock.advance(4999);
    EXPECT_FALSE(result);
    // The limit is reached at exactly 5000 ms, and the lookup is then aborted, not just ignored.
    clock.clock.advance(1);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, ConnectionFailureReason::noInternet);
    EXPECT_EQ(resolver.aborted.size(), 1);

    // The late answer changes nothing and does not crash.
    resolver.answer({ QHostAddress(QStringLiteral("1.1.1.1")) });
    clock.clock.settle();
    EXPECT_EQ(*result, ConnectionFailureReason::noInternet);
}

TEST_F(ConnectivityCheckerTest, AnswerJustBeforeTheLimitCounts)
{
    ConnectivityCheckerImpl checker(&network, QStringLiteral("probe.example"), resolver.lookup());
    diagnose(checker);
    clock.clock.advance(4900);
    resolver.answer({ QHostAddress(QStringLiteral("1.1.1.1")) });
    clock.clock.settle();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, ConnectionFailureReason::serverUnavailable);
    // No stray timer keeps the probe alive.
    clock.clock.advance(10000);
    EXPECT_EQ(*result, ConnectionFailureReason::serverUnavailable);
}

TEST_F(ConnectivityCheckerTest, PlatformOfflineSkipsTheResolver)
{
    ConnectivityCheckerImpl checker(&network, QStringLiteral("probe.example"), resolver.lookup());
    // An empty list means offline, while an empty optional, used further down, means that the
    // platform cannot tell.
    network.kinds = QList<NetworkKind> {};
    EXPECT_EQ(network.starts, 0) << "the platform is asked only when a failure is diagnosed";
    diagnose(checker);
    EXPECT_GE(network.starts, 1);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, ConnectionFailureReason::noInternet);
    EXPECT_TRUE(resolver.hosts.isEmpty());

    // Online, or a platform that cannot tell: the resolver decides.
    for (const std::optional<QList<NetworkKind>> &kinds :
        { std::optional<QList<NetworkKind>>(QList<NetworkKind> { NetworkKind::wifi }),
            std::optional<QList<NetworkKind>>() }) {
        network.kinds = kinds;
        diagnose(checker);
        ASSERT_FALSE(result);
        resolver.answer({ QHostAddress(QStringLiteral("1.1.1.1")) });
        clock.clock.settle();
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, ConnectionFailureReason::serverUnavailable);
    }
}

TEST_F(ConnectivityCheckerTest, FailingResolverCountsAsNoInternet)
{
    ConnectivityCheckerImpl::HostLookup throwing;
    // Throws from start itself, before a callback could be called. The exception has to become an
    // answer without waiting for the time-out, as the clock is not advanced here.
    throwing.start = [](const QString &, std::function<void(const QHostInfo &)>) -> int {
        throw std::runtime_error("resolver unavailable");
    };
    ConnectivityCheckerImpl checker(nullptr, QStringLiteral("probe.example"), throwing);
    diagnose(checker);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, ConnectionFailureReason::noInternet);
}

// The real resolver on the system clock: "localhost" always resolves.
TEST(ConnectivityCheckerSystemTest, SystemResolverFindsLocalhost)
{
    // With no lookup passed the checker uses the system resolver, and with no platform source the
    // lookup is the sole evidence.
    ConnectivityCheckerImpl checker(nullptr, QStringLiteral("localhost"));
    const auto reason = runTask(checker.diagnoseFailure(), 6000);
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, ConnectionFailureReason::serverUnavailable);
}

} // namespace

namespace {

// Without a platform backend the source never claims the machine is offline,
// so the probe falls back to the resolver.
TEST(ConnectivityPlatformSourceTest, SourceWithoutBackendLeavesTheDecisionToTheResolver)
{
    QtNetworkReachability source;
    if (source.hasBackend())
        GTEST_SKIP() << "this machine has a network information backend";
    // The value has to be missing and not an empty list, which would count as offline and skip the
    // lookup.
    EXPECT_FALSE(source.currentKinds().has_value());
}

} // namespace
