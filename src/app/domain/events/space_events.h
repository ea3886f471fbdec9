#pragma once

#include "core/events/app_event.h"
#include "domain/entities/space.h"
#include "domain/entities/space_activity_summary.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The application's own events about spaces. What the server says about a
// space ("space." frames) reaches its listeners as the records of
// space_server_events.h, not through the bus.

// The current space changed; no id when there is none any more.
struct CurrentSpaceChangedEvent
{
    std::optional<QString> spaceId;
};

inline QString textForm(const CurrentSpaceChangedEvent &event)
{
    return QStringLiteral("CurrentSpaceChangedEvent(spaceId: %1)").arg(event.spaceId.value_or(QStringLiteral("null")));
}

// A fresh list of the user's spaces.
struct SpacesLoadedEvent
{
    QList<Space> spaces;
};

inline QString textForm(const SpacesLoadedEvent &event)
{
    return QStringLiteral("SpacesLoadedEvent(count: %1)").arg(event.spaces.size());
}

// The catch-up after the first connection could not load the spaces; the
// spaces store leaves its first-connection loading state on it.
struct SpacesLoadFailedEvent
{
    QString message;
};

inline QString textForm(const SpacesLoadFailedEvent &event)
{
    return QStringLiteral("SpacesLoadFailedEvent(message: %1)").arg(event.message);
}

// The space editor saved a space; the spaces store applies it like a
// "space.updated" frame.
struct SpaceUpdatedEvent
{
    Space space;
};

inline QString textForm(const SpaceUpdatedEvent &event)
{
    return QStringLiteral("SpaceUpdatedEvent(spaceId: %1, name: %2)").arg(event.space.spaceId(), event.space.name());
}

// E-mail invitations became memberships: announced by the server, found by
// the wait after a registration, or inferred by the signed-in gate.
struct InvitationsActivatedEvent
{
    int acceptedCount = 0;
    QStringList spaceIds;
};

inline QString textForm(const InvitationsActivatedEvent &event)
{
    return QStringLiteral("InvitationsActivatedEvent(acceptedCount: %1, spaceIds: %2)")
        .arg(event.acceptedCount)
        .arg(event.spaceIds.size());
}

struct SpaceActivityUpdatedEvent
{
    QList<SpaceActivitySummary> summaries;
};

inline QString textForm(const SpaceActivityUpdatedEvent &event)
{
    return QStringLiteral("SpaceActivityUpdatedEvent(count: %1)").arg(event.summaries.size());
}
