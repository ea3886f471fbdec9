#pragma once

#include "core/events/app_event.h"
#include "domain/entities/user_presence.h"

#include <QList>

// A batch of presences arrived from the server.
struct PresencesBatchLoadedEvent
{
    QList<UserPresence> presences;
};

inline QString textForm(const PresencesBatchLoadedEvent &event)
{
    return QStringLiteral("PresencesBatchLoadedEvent(count: %1)").arg(event.presences.size());
}

// The application window gained or lost the focus.
struct AppFocusChangedEvent
{
    bool focused = false;
};

inline QString textForm(const AppFocusChangedEvent &event)
{
    return QStringLiteral("AppFocusChangedEvent(focused: %1)")
        .arg(event.focused ? QStringLiteral("true") : QStringLiteral("false"));
}

// The server reported one user's presence.
struct UserPresenceChangedEvent
{
    UserPresence presence;
};

inline QString textForm(const UserPresenceChangedEvent &event)
{
    return QStringLiteral("UserPresenceChangedEvent(userId: %1, online: %2)")
        .arg(event.presence.userId(), event.presence.online() ? QStringLiteral("true") : QStringLiteral("false"));
}
