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
