#pragma once

#include "core/events/app_event.h"
#include "domain/entities/user_presence.h"

#include <QList>

// A batch of presences arrived from the server.
class PresencesBatchLoadedEvent : public AppEvent
{
    QV_EVENT(PresencesBatchLoadedEvent)
public:
    explicit PresencesBatchLoadedEvent(QList<UserPresence> loaded)
        : presences(std::move(loaded))
    {
    }
    const QList<UserPresence> presences;
    QString toString() const override
    {
        return QStringLiteral("PresencesBatchLoadedEvent(count: %1)").arg(presences.size());
    }
};

// The application window gained or lost the focus.
class AppFocusChangedEvent : public AppEvent
{
    QV_EVENT(AppFocusChangedEvent)
public:
    explicit AppFocusChangedEvent(bool isFocused)
        : focused(isFocused)
    {
    }
    const bool focused;
    QString toString() const override
    {
        return QStringLiteral("AppFocusChangedEvent(focused: %1)")
            .arg(focused ? QStringLiteral("true") : QStringLiteral("false"));
    }
};
