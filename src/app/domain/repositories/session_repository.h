#pragma once

#include "domain/entities/session.h"

#include <QCoro/QCoroTask>
#include <QList>

// The signed-in devices of the account. Failures are thrown as ApiException kinds.
class SessionRepository
{
public:
    virtual ~SessionRepository() = default;

    // "auth.sessions.list", in the server's order.
    [[nodiscard]] virtual QCoro::Task<QList<Session>> listSessions() = 0;
    // "auth.sessions.revoke": whether the server ended that session.
    [[nodiscard]] virtual QCoro::Task<bool> revokeSession(QString sessionId) = 0;
    // "auth.sessions.revoke_all_except_current": how many sessions ended.
    [[nodiscard]] virtual QCoro::Task<int> revokeAllExceptCurrent() = 0;
};
