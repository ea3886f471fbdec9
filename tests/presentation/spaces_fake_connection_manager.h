/*
 * Lets a test decide through plain fields how a wait for the connection ends and how long it
 * takes, and records the waits it receives. The remaining overrides do nothing or give a fixed
 * answer, so connecting or disconnecting never changes the state.
 */
#pragma once

#include "core/network/connection_manager.h"
#include "core/time/clock.h"

// Supervisor stand-in for the spaces store: answers waitUntilConnected after
// an optional delay on the process clock.
class SpacesFakeConnectionManager final : public ConnectionManager
{
public:
    bool connectedAnswer = true;
    qint64 waitMs = 0;
    int waits = 0;
    std::chrono::milliseconds lastTimeout { 0 };

    QCoro::Task<> connect(QString, QString) override { co_return; }
    QCoro::Task<> disconnect() override { co_return; }
    void forceReconnect() override { }
    void retryConnection() override { }
    bool ensureConnected() override { return connectedAnswer; }
    QCoro::Task<bool> waitUntilConnected(std::chrono::milliseconds timeout) override
    {
        ++waits;
        // Recorded but not applied: a waitMs longer than the timeout is still waited out in full.
        lastTimeout = timeout;
        if (waitMs > 0)
            co_await delay(waitMs);
        // Read after the delay, so a test can change the answer while a wait is pending.
        co_return connectedAnswer;
    }
    std::optional<ConnectionFailureInfo> failureInfo() const override { return std::nullopt; }
    ConnectionPhase phase() const override { return ConnectionPhase::connected; }
    void scheduleTokenRefresh(int) override { }
    void updateToken(QString) override { }
    void setOnSessionInvalidated(SessionInvalidatedHandler) override { }
};
