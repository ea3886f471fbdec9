#pragma once

#include "core/events/app_event.h"

#include <QString>

// The joiner's invite events. The decision events come from the server's
// "space.join_approved" / "space.join_rejected" frames, which the spaces store
// announces, and from the pushes of the same kinds.

struct SpaceJoinApprovedEvent
{
    QString spaceId;
    QString requestId;
};

inline QString textForm(const SpaceJoinApprovedEvent &event)
{
    return QStringLiteral("SpaceJoinApprovedEvent(spaceId: %1, requestId: %2)").arg(event.spaceId, event.requestId);
}

struct SpaceJoinRejectedEvent
{
    QString spaceId;
    QString requestId;
    QString reason;
    QString reasonCode;
};

// The reason is left out.
inline QString textForm(const SpaceJoinRejectedEvent &event)
{
    return QStringLiteral("SpaceJoinRejectedEvent(spaceId: %1, requestId: %2, reasonCode: %3)")
        .arg(event.spaceId, event.requestId, event.reasonCode);
}

// An invite link reached the application (launch argument, the host's
// initial link or a later one); the invite flow opens its token.
struct SpaceInviteDeepLinkReceivedEvent
{
    QString token;
    bool isInitial = false;
};

inline QString textForm(const SpaceInviteDeepLinkReceivedEvent &event)
{
    // The token admits to a space: never in a log line.
    return QStringLiteral("SpaceInviteDeepLinkReceivedEvent(token: %1, isInitial: %2)")
        .arg(event.token.isEmpty() ? QString() : QStringLiteral("***"),
            event.isInitial ? QStringLiteral("true") : QStringLiteral("false"));
}
