/*
 * Replaces the connection supervisor in tests. A command first lands in the call log; connect and
 * disconnect then move one stored phase, and every real change of that phase is announced later
 * through the event loop. The connected checks read the same phase, so their answer follows the
 * last command or a direct setPhase call from the test.
 */
#pragma once

#include "core/network/connection_manager.h"
#include "core/time/clock.h"
#include "virtual_clock.h"

#include <QList>
#include <QMetaObject>
#include <QStringList>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

// Supervisor whose connect outcome the test chooses. Phase changes are
// delivered queued, like the real one's. waitUntilConnected answers whether
// the phase is connected, after `waitMs` on the process clock.
class FakeConnectionManager : public ConnectionManager
{
public:
    enum class ConnectOutcome { connected, notConnected, throws };

    ConnectOutcome outcome = ConnectOutcome::connected;
    // Must hold an exception before `outcome` is set to throws, since rethrowing a null
    // exception_ptr is undefined behaviour.
    std::exception_ptr connectError;
    std::exception_ptr disconnectThrows;
    std::optional<ConnectionFailureInfo> failure;
    qint64 waitMs = 0;

    // The commands (connect, disconnect, forceReconnect, retryConnection), in
    // order; also written to `journal` as "supervisor.<name>" when set.
    QStringList calls;
    std::shared_ptr<QStringList> journal;
    QStringList tokens;
    QList<int> scheduledLifetimes;
    SessionInvalidatedHandler handler;
    int waits = 0;
    std::chrono::milliseconds lastTimeout { 0 };

    int count(const QString &name) const { return static_cast<int>(calls.count(name)); }
    void record(const QString &name)
    {
        calls << name;
        if (journal)
            *journal << QStringLiteral("supervisor.") + name;
    }

    QCoro::Task<> connect(QString, QString accessToken) override
    {
        record(QStringLiteral("connect"));
        tokens << accessToken;
        setPhase(ConnectionPhase::connecting);
        co_await yieldOnce();
        // Read after the suspension above, so a test can still change `outcome` while the phase is
        // connecting.
        switch (outcome) {
        case ConnectOutcome::connected:
            setPhase(ConnectionPhase::connected);
            break;
        case ConnectOutcome::notConnected:
            setPhase(ConnectionPhase::reconnecting);
            break;
        case ConnectOutcome::throws:
            // Like the real one: the first reconnect is scheduled, then the failure surfaces.
            setPhase(ConnectionPhase::reconnecting);
            std::rethrow_exception(connectError);
        }
    }
    QCoro::Task<> disconnect() override
    {
        record(QStringLiteral("disconnect"));
        setPhase(ConnectionPhase::disconnected);
        // The phase is already disconnected here, so a disconnect that throws still leaves that
        // state behind and its signal queued.
        if (disconnectThrows)
            std::rethrow_exception(disconnectThrows);
        // Makes the body a coroutine, so the exception above ends up in the returned task instead
        // of leaving the call itself.
        co_return;
    }
    void forceReconnect() override { record(QStringLiteral("forceReconnect")); }
    void retryConnection() override { record(QStringLiteral("retryConnection")); }
    bool ensureConnected() override { return _phase == ConnectionPhase::connected; }
    QCoro::Task<bool> waitUntilConnected(std::chrono::milliseconds timeout) override
    {
        ++waits;
        lastTimeout = timeout;
        // The timeout is only recorded and does not limit this wait. The phase is read afterwards,
        // so a change during the wait decides the answer.
        if (waitMs > 0)
            co_await delay(waitMs);
        co_return _phase == ConnectionPhase::connected;
    }
    std::optional<ConnectionFailureInfo> failureInfo() const override { return failure; }
    ConnectionPhase phase() const override { return _phase; }
    void scheduleTokenRefresh(int lifetimeSeconds) override { scheduledLifetimes << lifetimeSeconds; }
    void updateToken(QString) override { }
    void setOnSessionInvalidated(SessionInvalidatedHandler h) override { handler = std::move(h); }

    void setPhase(ConnectionPhase phase)
    {
        // Setting the current phase again queues no signal.
        if (_phase == phase)
            return;
        _phase = phase;
        // The captured value keeps each step: connecting followed by connected arrives as two
        // signals in that order, even though `_phase` already holds connected when the first one
        // is delivered.
        QMetaObject::invokeMethod(
            this, [this, phase] { emit phaseChanged(phase); }, Qt::QueuedConnection);
    }

private:
    ConnectionPhase _phase = ConnectionPhase::idle;
};
