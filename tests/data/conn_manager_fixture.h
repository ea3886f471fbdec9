/*
 * Builds a ConnectionManagerImpl on fakes and virtual time and records what it emits. A test sets
 * up the fakes, starts a session, then advances the clock and checks the recorded phases, events,
 * log lines and client calls. Changes to config take effect through another build(), while the
 * fakes are shared by pointer and can be changed at any moment. Delays are exact because the
 * random source is scripted too.
 */
#pragma once

#include "core/config/api_config.h"
#include "core/events/connection_events.h"
#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "core/services/device_info_service.h"
#include "data/network/connection_manager_impl.h"
#include "domain/use_cases/auth/refresh_token_use_case.h"
#include "event_recorder.h"
#include "fake_auth_repository.h"
#include "fake_connectivity_checker.h"
#include "fake_network_reachability.h"
#include "fake_web_socket_client.h"
#include "virtual_clock.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The supervisor wired to scripted fakes on a virtual clock, with its phase
// stream, bus events and console lines recorded.
class ConnManagerFixture : public ::testing::Test
{
protected:
    static constexpr const char *url = "ws://server.test/ws";

    ConnManagerFixture()
    {
        // The hook captures this fixture, so the destructor has to remove it.
        setConsolePrintHook([this](const QString &line) {
            logLines << line;
            // Setting the CONN_TEST_LOG environment variable, to any value, also prints the lines
            // as the test runs.
            if (qEnvironmentVariableIsSet("CONN_TEST_LOG"))
                consolePrintPlain(line);
        });
        // A stored session with a live access token; refreshes fail until scripted.
        repository = std::make_shared<FakeAuthRepository>();
        repository->accessToken = QStringLiteral("access-1");
        repository->refreshToken = QStringLiteral("refresh-1");
        repository->sessionId = QStringLiteral("session-1");
        repository->expired = false;
        repository->refreshResult = AuthResult::failure(
            QStringLiteral("Token refresh failed after 3 attempts: NetworkException: Connection lost"));
        refreshUseCase = std::make_unique<RefreshTokenUseCase>(repository);
        config.wsUrl = QString::fromLatin1(url);
        network.kinds = QList<NetworkKind> { NetworkKind::wifi };
        // Comes last because the supervisor is given the config, use case and repository prepared
        // above.
        build();
    }

    ~ConnManagerFixture() override
    {
        // The supervisor must go before the members it reports to. Left to the default order,
        // phases, invalidations and logLines, declared after it, would be destroyed first. The
        // hook stays until then, so lines logged during teardown still have a place to go.
        manager.reset();
        setConsolePrintHook({});
    }

    // (Re)builds the supervisor with the current config.
    void build()
    {
        // Destroys the old supervisor first; assignment alone would build the new one while the
        // old was still attached to the same client and bus.
        manager.reset();
        manager = std::make_unique<ConnectionManagerImpl>(&client, &bus, config, &checker, refreshUseCase.get(),
            repository.get(), &device, &network, [this] { return nextRandom(); });
        // With the manager as context object, the connection ends together with it, so a rebuild
        // does not record phases twice.
        QObject::connect(manager.get(), &ConnectionManager::phaseChanged, manager.get(),
            [this](ConnectionPhase phase) { phases.push_back(phase); });
        manager->setOnSessionInvalidated([this](std::optional<QString> banner) -> QCoro::Task<> {
            invalidations.push_back(banner);
            co_return;
        });
    }

    double nextRandom()
    {
        // A value of 0.5 is the middle of the jitter range and leaves a delay unchanged, so the
        // first retry comes after exactly 1000 ms. Queued values are used oldest first.
        if (randoms.empty())
            return 0.5;
        const double r = randoms.front();
        randoms.erase(randoms.begin());
        return r;
    }

    // Starts a session; the client connects as scripted.
    void startSession(const QString &token = QStringLiteral("access-1"))
    {
        connectError.reset();
        // The lambda captures nothing and takes its data as parameters: those are copied into the
        // coroutine frame, while captures would die with the temporary lambda if connect suspends.
        auto task = [](ConnManagerFixture *self, QString t) -> QCoro::Task<> {
            try {
                co_await self->manager->connect(QString::fromLatin1(url), t);
            } catch (const ApiException &e) {
                self->connectError = e.message();
            }
        }(this, token);
        clock.clock.settle();
    }

    void startConnectedSession()
    {
        client.connectSucceeds = true;
        startSession();
        // A failed assertion here leaves only this helper; the calling test carries on.
        ASSERT_EQ(manager->phase(), ConnectionPhase::connected);
    }

    // Ends the session and forgets what was recorded so far.
    void endSession()
    {
        // Disconnects before clearing, so the phases, events and lines caused by the disconnect
        // are forgotten too. Client call counts and invalidations are kept.
        runTask(manager->disconnect());
        clock.clock.settle();
        phases.clear();
        recorder.clear();
        logLines.clear();
    }

    // Moves time to just before `ms` and checks nothing was attempted, then to
    // `ms` and checks exactly one attempt ran.
    void expectAttemptAfter(qint64 ms, const std::string &where = {})
    {
        // Works with the difference, so attempts from earlier steps do not matter. For 1000 ms the
        // clock moves 999 and then 1.
        const int before = client.count("tryConnect");
        clock.clock.advance(ms - 1);
        EXPECT_EQ(client.count("tryConnect"), before) << "attempt too early " << where;
        clock.clock.advance(1);
        EXPECT_EQ(client.count("tryConnect"), before + 1) << "attempt missing after " << ms << "ms " << where;
    }

    // Lets a whole cycle of failing attempts run (the first is scheduled).
    void runFailedCycle()
    {
        // Ten attempts, doubling from 1 s up to the 32 s cap, 191 s in total. The numbers hold
        // only while randoms is empty, so that each delay uses 0.5.
        const std::vector<qint64> delays = { 1000, 2000, 4000, 8000, 16000, 32000, 32000, 32000, 32000, 32000 };
        for (size_t i = 0; i < delays.size(); ++i)
            expectAttemptAfter(delays[i], "in cycle, attempt " + std::to_string(i + 1));
    }

    int logCount(const QString &fragment) const
    {
        // Counts matching lines, so a fragment found twice in one line adds one.
        int n = 0;
        for (const QString &line : logLines)
            n += line.contains(fragment) ? 1 : 0;
        return n;
    }

    // Negative when the time has already passed.
    qint64 msUntil(const QDateTime &when) const { return clock.clock.now().msecsTo(when); }

    // Members up to the use case are declared before the manager, which receives pointers to
    // several of them and so must be built after them.
    ScopedVirtualClock clock;
    EventBus bus;
    EventRecorder recorder { bus };
    ApiConfig config;
    FakeWebSocketClient client;
    FakeConnectivityChecker checker;
    FakeNetworkReachability network;
    DeviceInfoService device;
    std::shared_ptr<FakeAuthRepository> repository;
    std::unique_ptr<RefreshTokenUseCase> refreshUseCase;
    std::unique_ptr<ConnectionManagerImpl> manager;

    std::vector<double> randoms;
    std::vector<ConnectionPhase> phases;
    std::vector<std::optional<QString>> invalidations;
    QStringList logLines;
    std::optional<QString> connectError;
};

// Lets failed assertions print a phase by name.
inline std::ostream &operator<<(std::ostream &os, ConnectionPhase phase)
{
    return os << toString(phase).toStdString();
}
