#pragma once

#include "core/time/clock.h"
#include "domain/repositories/session_repository.h"

#include <QStringList>

#include <deque>
#include <exception>

// Signed-in devices for holder and use-case tests: records every call and
// answers from scripted outcomes, after `delayMs` on the process clock.
class FakeSessionRepository : public SessionRepository
{
public:
    QStringList calls;
    qint64 delayMs = 0;
    // Thrown by the next call when set.
    std::exception_ptr failure;
    // Each list answers one load; the last one stays for later loads.
    std::deque<QList<Session>> lists;
    bool revokeResult = true;
    int revokedCount = 1;

    QCoro::Task<QList<Session>> listSessions() override
    {
        calls << QStringLiteral("list");
        co_await pause();
        QList<Session> list = lists.empty() ? QList<Session>() : lists.front();
        if (lists.size() > 1)
            lists.pop_front();
        co_return list;
    }
    QCoro::Task<bool> revokeSession(QString sessionId) override
    {
        calls << QStringLiteral("revoke:") + sessionId;
        co_await pause();
        co_return revokeResult;
    }
    QCoro::Task<int> revokeAllExceptCurrent() override
    {
        calls << QStringLiteral("revokeAll");
        co_await pause();
        co_return revokedCount;
    }

private:
    QCoro::Task<> pause()
    {
        if (delayMs > 0)
            co_await delay(delayMs);
        if (failure) {
            auto error = std::exchange(failure, nullptr);
            std::rethrow_exception(error);
        }
    }
};
