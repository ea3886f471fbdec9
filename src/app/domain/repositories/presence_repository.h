#pragma once

#include "domain/entities/user_presence.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

// The presence requests. Failures are thrown as ApiException kinds.
class PresenceRepository
{
public:
    virtual ~PresenceRepository() = default;

    // "presence.get_multiple", 100 ids per request, one request after the
    // other; the presences in the order of the requests.
    [[nodiscard]] virtual QCoro::Task<QList<UserPresence>> getMultiplePresences(QStringList userIds) = 0;
    // "presence.update_last_seen", a frame without payload. Failures are
    // logged and swallowed.
    [[nodiscard]] virtual QCoro::Task<> updateLastSeen() = 0;
    // "user.focus.set": whether the window has the focus. Failures are logged
    // and swallowed: the next report says the same again.
    [[nodiscard]] virtual QCoro::Task<> setFocusState(bool focused) = 0;
};
